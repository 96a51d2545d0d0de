// The commands of the tagtext tool. Every job runs through the module's six
// entry points with the reference host, so what the tool shows is what a
// host would get.
#include "cli/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/check.h"
#include "cli/document_json.h"
#include "cli/document_model.h"
#include "cli/host_profile.h"
#include "cli/host_text.h"
#include "cli/html_preview.h"
#include "cli/import_process.h"
#include "cli/json_layout.h"
#include "cli/json_stream.h"
#include "cli/output.h"
#include "cli/pandoc_writer.h"
#include "host/notation.h"
#include "host/reference_host.h"

#ifndef TAGTEXT_VERSION
// Used when the build defines no version. It must be a string literal, because RunCommandLine
// joins it to "tagtext " by literal concatenation.
#define TAGTEXT_VERSION "0"
#endif

namespace tagtext::tool {

namespace {

// Exit codes of import, export and convert. RoundTripCommand declares its own set, in which 1
// means different and 2 means trouble.
constexpr int kDone = 0, kFailed = 1, kUsage = 2;

// Messages go to standard error, so they stay out of a document that is being written to standard
// output.
void Complain(const std::string& file, const std::string& what) {
  std::cerr << "tagtext: " << file << ": " << what << "\n";
}

std::string ShownName(const std::string& path) { return path == "-" ? "standard input" : path; }

// Call this straight after the call that failed: a later library call may overwrite errno.
std::string Errno() { return std::strerror(errno); }

// Whether a named input can be read as a file; "-" (standard input) always
// may, whatever it is.
bool CheckInput(const std::string& name, std::string* error) {
  if (name == "-") return true;
  // stat follows symbolic links, so a link to a directory or a device is judged by its target.
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) {
    *error = Errno();
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    *error = "is a directory";
    return false;
  }
  // A device such as /dev/zero or /dev/urandom never ends.
  if (S_ISCHR(info.st_mode)) {
    *error =
        "is a character device, not a file (to read one anyway, give it on standard input: - < " +
        name + ")";
    return false;
  }
  // Regular files pass, and so do named pipes, which come to an end when their writers close them.
  return true;
}

// The path the module opens for an input.
std::string ModulePath(const std::string& name) { return name == "-" ? "/dev/stdin" : name; }

// Reads a whole small input (a host profile); false with a message.
bool ReadInput(const std::string& name, std::string& bytes, std::string* error) {
  // Checked first so that a missing file or a directory gets its own message instead of a general
  // read failure.
  if (!CheckInput(name, error)) return false;
  if (!host::ReadWholeFile(ModulePath(name), bytes)) {
    *error = "cannot read the file: " + Errno();
    return false;
  }
  return true;
}

// One instance is bound by reference to the options of every subcommand, so it must outlive the
// parse. Exactly one subcommand runs, so their values cannot mix.
struct HostOptions {
  InputOptionText input;
  TellOptions tell;
  bool plain = false;
  bool doubledBrackets = false;
  std::string defaultTag;
  // Set when the option is seen. Testing defaultTag for emptiness could not tell an empty value
  // from an option that was not given.
  bool defaultTagGiven = false;
  std::string profile;
};

void AddHostOptions(CLI::App* app, HostOptions& o) {
  app->add_flag("--plain", o.plain,
                "plain mode: codes are neither read on import nor written on export");
  app->add_flag("--doubled-brackets", o.doubledBrackets,
                "export writes literal < and > doubled (the default but with --host exact)");
  app->add_option("--default-tag", o.defaultTag,
                  "the host's default tag name, whose paragraphs the import skips (none by "
                  "default; \"Body Text\" with --host exact)")
      ->each([&o](const std::string&) { o.defaultTagGiven = true; });
  app->add_option("--host", o.profile,
                  "a JSON host profile, or exact for the host's own behaviour (see "
                  "docs/host-profile.md)");
}

// Builds the profile in layers: "exact" or a JSON file first, then the command-line options on
// top, so that these win. On failure the message has already been printed, and callers only return
// their exit code.
bool BuildProfile(const HostOptions& o, ToolProfile& profile) {
  if (o.profile == "exact") {
    profile = ExactHostProfile();  // the host's own behaviour; a file of that name is ./exact
  } else if (!o.profile.empty()) {
    std::string text, error;
    nlohmann::json j;
    // The chain stops at the first step that fails, so `error` holds the message of that step:
    // reading, parsing or applying.
    if (!ReadInput(o.profile, text, &error) || !ParseJsonText(text, j, &error) ||
        !ApplyHostProfile(j, profile, &error)) {
      Complain(o.profile, error);
      return false;
    }
  }
  // The two flags only add bits. An option bit that the profile set cannot be cleared from the
  // command line.
  if (o.plain) profile.host.options |= TAGTEXT_OPTION_PLAIN;
  if (o.doubledBrackets) profile.host.options |= TAGTEXT_OPTION_DOUBLED_BRACKETS;
  if (o.defaultTagGiven) {
    std::string bytes, what;
    // The command line is taken as UTF-8, while the profile holds the name in the host's own
    // bytes. A name that cannot be converted ends the command.
    if (!HostFromUtf8(o.defaultTag, bytes, &what)) {
      Complain("--default-tag", what);
      return false;
    }
    profile.host.defaultTagName = bytes;
  }
  return true;
}

// What an import job's end says: false when the file could not be opened;
// otherwise its findings, and what part of it did not arrive, go to
// standard error (TellImport).
bool ImportEnded(const std::string& name, const ModuleInput& input,
                 const std::vector<RawFinding>& findings, const host::ImportRecord& record,
                 const HostOptions& o, const ToolProfile& profile, ImportVerdict& verdict) {
  // On this path `verdict` is not filled in, so callers must return without using it.
  if (record.initResult == 0) {
    Complain(ShownName(name), "cannot open the file");
    return false;
  }
  TellImport(name, input, findings, record, profile.host, o.tell, verdict);
  return true;
}

// An export job fed a paragraph at a time, into `output`.
class ExportJob {
 public:
  // Keeps a reference to `output`, so the Output must be declared before the job and outlive it.
  // The order of calls is Begin, Paragraph for each paragraph, then End once.
  ExportJob(Output& output, const ToolProfile& profile, const TellOptions& tell)
      : output_(output), host_(profile.host), tell_(tell) {}

  bool Begin() {
    std::string error;
    // Here the module writes to output_.path() itself, so the job never calls Open or uses the
    // output's buffer. ImportCommand, which writes its own text, passes false instead.
    if (!output_.Prepare(true, &error)) {
      Complain(output_.shown(), error);
      return false;
    }
    // Set before BeginExport, so that End or the destructor also calls EndExport for a job whose
    // file could not be created.
    begun_ = true;
    if (!host_.BeginExport(output_.path())) {
      Complain(output_.shown(), "cannot create the file");
      return false;
    }
    return true;
  }
  // False once a write failed: nothing more need be given.
  bool Paragraph(const ModelParagraph& p) {
    // The failure is kept: a later paragraph that succeeds does not clear failed_, and End then
    // refuses to commit.
    if (host_.ExportParagraph(ExportInputFor(p)) == TAGTEXT_STATUS_WRITE_FAILED) failed_ = true;
    return !failed_;
  }
  // Ends the job; `commit`: put the file in place (not under --strict when
  // the export had findings, which go to standard error).
  bool End(bool commit) {
    // A second call, or a call after Prepare failed, does nothing and returns false. Clearing
    // begun_ also keeps the destructor from ending the job again.
    if (!begun_) return false;
    begun_ = false;
    // The job ends before anything is committed, so the file put in place is one the module has
    // finished with.
    host::ExportRecord r = host_.EndExport();
    findings_ = listener_.Tell(output_.shown(), tell_);
    // Skipped when `commit` is false: the caller is giving up for a reason of its own and prints
    // its own message.
    if (commit && tell_.strict && findings_ > 0) {
      Complain(output_.shown(), "--strict: the export has findings; nothing was written");
      return false;
    }
    if (r.initResult == 0) return false;
    // statusAtExit catches a write failure that no ExportParagraph call returned, such as one that
    // first shows when the job ends.
    if (failed_ || r.statusAtExit == TAGTEXT_STATUS_WRITE_FAILED) {
      Complain(output_.shown(), "cannot write the file (is the disk full?)");
      return false;
    }
    std::string error;
    if (commit && !output_.Commit(&error)) {
      Complain(output_.shown(), error);
      return false;
    }
    // End(false) returns false even when the job ended cleanly, so true means that the file is in
    // place. Callers that abandon a job ignore the result.
    return commit;
  }
  // Covers the early returns of the commands: the module's job is ended, but no findings are told
  // and nothing is committed.
  ~ExportJob() {
    if (begun_) host_.EndExport();
  }
  // Zero until End has run, since the findings are counted there.
  size_t findings() const { return findings_; }

 private:
  Output& output_;
  host::ReferenceHost host_;
  TellOptions tell_;
  ExportListener listener_;
  size_t findings_ = 0;
  bool begun_ = false;
  bool failed_ = false;
};

int ImportCommand(const std::string& in, const std::string& to, const std::string& out,
                  const HostOptions& o) {
  ToolProfile profile;
  if (!BuildProfile(o, profile)) return kFailed;
  std::string error;
  if (!CheckInput(in, &error)) {
    Complain(ShownName(in), error);
    return kFailed;
  }
  Output output(out);
  // The output is opened before the import starts, so an output that cannot be written is reported
  // before the input is read.
  if (!output.Prepare(false, &error) || !output.Open(&error)) {
    Complain(output.shown(), error);
    return kFailed;
  }
  // The writers append their text to this one buffer, and Drain is called on it after each
  // paragraph. A listing has no opening text, so it has no branch below.
  std::string& buffer = output.buffer();
  // Each writer takes the paragraphs as they arrive; only the pandoc writer
  // holds anything (a table, up to its bound).
  JsonDocumentText jsonText;
  HtmlWriter html(profile);
  PandocWriter pandoc(profile);
  size_t count = 0;
  if (to == "json") {
    jsonText.Begin(DocumentHeaderJson(), buffer);
  } else if (to == "jsonl") {
    buffer += DocumentHeaderJson().dump() + "\n";
  } else if (to == "html") {
    // The title is the last part of the path only: "texts/book.txt" gives "book.txt".
    html.Begin(in == "-" ? "standard input" : std::filesystem::path(in).filename().string(),
               buffer);
  } else if (to == "pandoc") {
    pandoc.Begin(buffer);
  }
  ModuleInput input(ToInputOptions(o.input, o.plain));
  if (!input.Open(in, &error)) {
    Complain(ShownName(in), error);
    return kFailed;
  }
  host::ReferenceHost h(profile.host);
  FindingCollector collector;
  // Import calls this lambda for each paragraph it delivers, and returns the record when the job
  // is over. The paragraph must therefore be used up inside the lambda.
  host::ImportRecord record = h.Import(input.path(), [&](host::DeliveredParagraph& d) {
    if (to == "listing") {
      // The listing is made straight from the delivered paragraph; the other formats go through
      // ModelParagraph. `count` starts at 0, so the first paragraph is numbered 1.
      buffer += host::FormatListingParagraph(++count, d);
    } else {
      ModelParagraph p = ParagraphFromImport(d);
      if (to == "json") {
        jsonText.Paragraph(ParagraphToJson(p, profile.host), buffer);
      } else if (to == "jsonl") {
        // An indent of -1 puts the whole object on one line, as JSON Lines needs. The strict
        // handler throws on text that is not valid UTF-8 instead of replacing it.
        buffer += ParagraphToJson(p, profile.host)
                      .dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        buffer += '\n';
      } else if (to == "html") {
        html.Paragraph(p, buffer);
      } else {
        pandoc.Paragraph(p, buffer);
      }
    }
    output.Drain();
  });
  ImportVerdict verdict;
  // Findings are complete only after the job, so they are told here. Returning before Commit
  // leaves the output uncommitted.
  if (!ImportEnded(in, input, collector.Take(), record, o, profile, verdict)) return kFailed;
  // This must stay ahead of Finish and Commit, as paragraphs may already have been drained by now.
  if (o.tell.strict && verdict.findings > 0) {
    Complain(ShownName(in), "--strict: the import has findings; nothing was written");
    return Conclude(verdict, o.tell, kFailed);
  }
  // JSON Lines has no branch here: its last paragraph's line already ends the document.
  if (to == "listing") {
    buffer += host::FormatListingEnd(record);
  } else if (to == "json") {
    jsonText.End(buffer);
  } else if (to == "html") {
    html.End(buffer);
  } else if (to == "pandoc") {
    pandoc.End(buffer);
    // Asked after End, when the writer has been given everything, including a table that closes
    // the document. It is only a warning and leaves the exit code alone.
    if (pandoc.splitTables() > 0)
      Complain(ShownName(in), "warning: " + std::to_string(pandoc.splitTables()) +
                                  " long table(s) went into the pandoc document in parts of 4 MB "
                                  "(pandoc's table form needs a table whole in memory)");
  }
  // Commit is not tried when Finish fails, so an output with an unfinished tail is not put in
  // place.
  if (!output.Finish(&error) || !output.Commit(&error)) {
    Complain(output.shown(), error);
    return kFailed;
  }
  return Conclude(verdict, o.tell, kDone);
}

int ExportCommand(const std::string& in, const std::string& out, const HostOptions& o) {
  ToolProfile profile;
  if (!BuildProfile(o, profile)) return kFailed;
  std::string error;
  if (!CheckInput(in, &error)) {
    Complain(ShownName(in), error);
    return kFailed;
  }
  int fd = in == "-" ? STDIN_FILENO : ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Complain(ShownName(in), Errno());
    return kFailed;
  }
  // Closes the descriptor on every return below, but leaves standard input open, since this
  // command did not open it.
  struct Close {
    int fd;
    ~Close() {
      if (fd != STDIN_FILENO) ::close(fd);
    }
  } closeInput{fd};
  Output output(out);
  ExportJob job(output, profile, o.tell);
  if (!job.Begin()) return kFailed;
  JsonInput input(fd);
  // The document is read as a stream, and each paragraph goes to the export as soon as it is
  // parsed. The callback returns false once a write has failed, which ends the reading.
  bool read = ReadDocument(
      input, profile.host, [&](ModelParagraph& p, std::string*) { return job.Paragraph(p); },
      &error);
  // Two cases make `read` false. With a message, the document is at fault and the job is
  // abandoned. With no message, the callback stopped the reading, and End(true) below reports the
  // write failure.
  if (!read && !error.empty()) {
    job.End(false);
    Complain(ShownName(in), error);
    return kFailed;
  }
  return job.End(true) ? kDone : kFailed;
}

// Import and export run side by side: ImportProcess is asked for one paragraph at a time through
// Next, and each is exported before the next is taken.
int ConvertCommand(const std::string& in, const std::string& out, const HostOptions& o) {
  ToolProfile profile;
  if (!BuildProfile(o, profile)) return kFailed;
  std::string error;
  if (!CheckInput(in, &error)) {
    Complain(ShownName(in), error);
    return kFailed;
  }
  ModuleInput input(ToInputOptions(o.input, o.plain));
  if (!input.Open(in, &error)) {
    Complain(ShownName(in), error);
    return kFailed;
  }
  ImportProcess import;
  if (!import.Start(input.path(), profile.host, &error)) {
    Complain(ShownName(in), error);
    return kFailed;
  }
  Output output(out);
  ExportJob job(output, profile, o.tell);
  if (!job.Begin()) return kFailed;
  host::DeliveredParagraph d;
  bool writing = true;
  // After a failed write the loop goes on taking paragraphs but drops them, so the import still
  // reaches its end and its findings and result are complete.
  while (import.Next(d, &error))
    if (writing) writing = job.Paragraph(ParagraphFromImport(d));
  // Next returns false both at the end and on a fault; only the message tells them apart.
  if (!error.empty()) {
    job.End(false);
    Complain(ShownName(in), error);
    return kFailed;
  }
  ImportVerdict verdict;
  if (!ImportEnded(in, input, import.findings(), import.result(), o, profile, verdict)) {
    job.End(false);
    return kFailed;
  }
  // The import's findings are checked before End(true), while the output can still be abandoned.
  // Findings of the export itself are checked inside End.
  if (o.tell.strict && verdict.findings > 0) {
    job.End(false);
    Complain(ShownName(in), "--strict: the import has findings; nothing was written");
    return Conclude(verdict, o.tell, kFailed);
  }
  // Conclude is reached only once the file is in place. A failed export has printed its own
  // message and gives kFailed.
  return job.End(true) ? Conclude(verdict, o.tell, kDone) : kFailed;
}

// The index of the first byte that differs: {1,2,3} and {1,2,4,5} give 2. When one is the start of
// the other, it is the shorter length: {1,2} and {1,2,3} also give 2.
size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// Keeps a paragraph whose text was never put apart from one that was given an empty stream.
std::string Notation(const host::DeliveredParagraph& p) {
  return p.textPut ? host::FormatStream(p.stream) : std::string("(no text)");
}

// What differs between a paragraph before and after, or "".
std::string Difference(const host::DeliveredParagraph& a, const host::DeliveredParagraph& b) {
  // Checked in the order tag, label, table flag, stream. Only the first difference is named, even
  // when several hold.
  if (a.tagName != b.tagName)
    return "its tag name differs: " + host::QuoteText(a.tagName) + " became " +
           host::QuoteText(b.tagName);
  if (a.labelText != b.labelText)
    return "its label differs: " + host::QuoteText(a.labelText) + " became " +
           host::QuoteText(b.labelText);
  if (a.tableFlag != b.tableFlag)
    return "its table flag differs: " + std::to_string(a.tableFlag) + " became " +
           std::to_string(b.tableFlag);
  // textPut can differ while the streams are equal. The position given is then the stream's
  // length, for example byte 0 for two empty streams.
  if (a.stream != b.stream || a.textPut != b.textPut)
    return "its stream differs at byte " + std::to_string(FirstDifference(a.stream, b.stream));
  return "";
}

// Works in two passes. The first imports the original and exports it to a temporary file. The
// second imports both files and compares them pairwise, stopping the comparison at the first
// difference.
int RoundTripCommand(const std::string& in, const HostOptions& o) {
  constexpr int kSame = 0, kDifferent = 1, kTrouble = 2;
  ToolProfile profile;
  if (!BuildProfile(o, profile)) return kTrouble;
  const std::string shown = ShownName(in);
  std::string error;
  if (!CheckInput(in, &error)) {
    Complain(shown, error);
    return kTrouble;
  }
  // The file is read twice: standard input is kept in a temporary file,
  // and the input options prepare it once for both imports.
  struct Temporary {
    // Removes the exported file on every return. It is declared outside the first pass because the
    // second pass still reads the file.
    std::string path;
    ~Temporary() { RemoveTemporary(path); }
  } exported;
  ModuleInput input(ToInputOptions(o.input, o.plain));
  if (!input.Open(in, &error)) {
    Complain(shown, error);
    return kTrouble;
  }
  // The prepared input, not the name the user gave. `input` must stay alive until the second pass
  // has read this path again.
  const std::string original = input.path();
  TellOptions tell = o.tell;
  tell.strict = false;  // every finding already makes the round trip differ
  size_t lost = 0;
  // Mode 0600 lets only the user read the copy, as it holds the document's text.
  exported.path = MakeTemporary(TemporaryFolder(), "roundtrip", 0600);
  if (exported.path.empty()) {
    Complain(shown, "cannot make a temporary file: " + Errno());
    return kTrouble;
  }
  {
    // The inner block ends the first import and destroys the export job and its output before the
    // exported file is read back.
    ImportProcess first;
    if (!first.Start(original, profile.host, &error)) {
      Complain(shown, error);
      return kTrouble;
    }
    Output output(exported.path);
    ExportJob job(output, profile, tell);
    if (!job.Begin()) return kTrouble;
    host::DeliveredParagraph d;
    bool writing = true;
    while (first.Next(d, &error))
      if (writing) writing = job.Paragraph(ParagraphFromImport(d));
    // No End is needed here or on the returns below: the job's destructor ends it without
    // committing.
    if (!error.empty()) {
      Complain(shown, error);
      return kTrouble;
    }
    ImportVerdict verdict;
    // ImportEnded takes its tell options from HostOptions, so a copy carries the setting with
    // strict turned off.
    HostOptions lenient = o;
    lenient.tell = tell;
    if (!ImportEnded(in, input, first.findings(), first.result(), lenient, profile, verdict))
      return kTrouble;
    // Checked before End(true), so a comparison that would cover only part of the file is never
    // started.
    if (verdict.unread) {
      // What was not read cannot be said to survive.
      std::cout << shown
                << ": not compared: the import did not read the file to its end, so what was not "
                   "read cannot be said to survive\n";
      return kExitUnread;
    }
    if (!job.End(true)) return kTrouble;
    // Two import findings and one export finding give 3. Any number above 0 makes the result
    // "different", even when all paragraphs compare equal.
    lost = verdict.findings + job.findings();
  }
  // The original again, beside the exported file, paragraph by paragraph.
  ImportProcess before;
  // The exported file drives the comparison through its callback, so the original has to be one
  // that can be asked for its next paragraph.
  if (!before.Start(original, profile.host, &error)) {
    Complain(shown, error);
    return kTrouble;
  }
  std::string report;
  size_t number = 0;
  bool beforeEnded = false;
  host::DeliveredParagraph a;
  host::ReferenceHost h(profile.host);
  host::ImportRecord again = h.Import(exported.path, [&](host::DeliveredParagraph& b) {
    ++number;
    // Once there is a report, or the original has ended or failed, the rest of the exported file
    // is read but not compared. `number` still counts it.
    if (!report.empty() || beforeEnded) return;
    std::string n = std::to_string(number);
    if (!before.Next(a, &error)) {
      // Set both when the original has run out and when reading it failed, so Next is not called
      // again. A failure leaves `report` empty and is handled after the import.
      beforeEnded = true;
      if (error.empty())
        report =
            shown + ": paragraph " + n +
            " did not survive: it came back and was not there before\n  after:  " + Notation(b) +
            "\n";
      return;
    }
    std::string what = Difference(a, b);
    if (!what.empty())
      report = shown + ": paragraph " + n + " did not survive: " + what +
               "\n  before: " + Notation(a) + "\n  after:  " + Notation(b) + "\n";
  });
  if (again.initResult == 0) {
    Complain(shown, "cannot read back the exported file");
    return kTrouble;
  }
  // Looks for a paragraph that only the original has. If 4 came back and the original holds 5,
  // `number` is 4 and paragraph 5 is reported.
  if (report.empty() && !beforeEnded && before.Next(a, &error))
    report = shown + ": paragraph " + std::to_string(number + 1) +
             " did not survive: it did not come back\n  before: " + Notation(a) + "\n";
  // Comes before the report: trouble in reading the original outranks a verdict on the paragraphs.
  if (!error.empty()) {
    Complain(shown, error);
    return kTrouble;
  }
  if (!report.empty()) {
    std::cout << report;
    return kDifferent;
  }
  // The paragraphs compare equal here, but both sides are imports, so what the import drops is
  // missing from both. Only the findings of the first pass show it.
  if (lost > 0) {
    // Text that never arrived cannot be said to survive.
    std::cout << shown << ": the " << number << " paragraph" << (number == 1 ? "" : "s")
              << " read came back the same, but the file did not survive whole: " << lost
              << " finding" << (lost == 1 ? "" : "s")
              << " (on standard error; tagtext check lists them)\n";
    return kDifferent;
  }
  std::cout << shown << ": every paragraph survived (" << number << " paragraph"
            << (number == 1 ? "" : "s") << ")\n";
  return kSame;
}

}  // namespace

// Binds the options to local variables, parses once and then runs the one command that was named.
// The variables are filled by reference, so they must be declared before the options that use
// them.
int RunCommandLine(int argc, char** argv) {
  CLI::App app{
      "Reads and writes tagged-text files through the tagtext filter module, as a host would.",
      "tagtext"};
  app.set_version_flag("--version", "tagtext " TAGTEXT_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit codes: 0 done, 1 failure (or a finding under --strict), 2 usage errors, 3 the import "
      "did not read the file to its end (roundtrip: 0 same, 1 different, 2 trouble, 3 not read "
      "to the end).");

  HostOptions hostOptions;
  // The commands share these variables. The initial values are the defaults that hold when -o or
  // --to is not given.
  std::string in, out = "-", to = "listing";

  CheckCommand check;
  CLI::App* checkCommand = app.add_subcommand(
      "check",
      "import each file and list every place where the import drops, cuts or changes "
      "what it says, as FILE:LINE:COLUMN: warning: message [CODE] (docs/findings.md)");
  checkCommand->add_option("FILE", check.files, "the tagged-text files, or - for standard input")
      ->required();
  checkCommand
      ->add_option("--format", check.format, "text (the default) or json (one object a line)")
      ->check(CLI::IsMember({"text", "json"}));
  checkCommand->add_flag("--strict", check.strict, "exit 1 when there is any finding");
  checkCommand->add_option("--max", check.max, "list at most N findings")
      ->check(CLI::NonNegativeNumber);
  checkCommand->add_flag(
      "--all", check.all,
      "list every place (otherwise a code's places after its third are counted on the third)");
  AddInputOptions(checkCommand, hostOptions.input);
  AddHostOptions(checkCommand, hostOptions);

  CLI::App* import =
      app.add_subcommand("import", "import a tagged-text file and show or convert what it holds");
  import->add_option("FILE", in, "the tagged-text file, or - for standard input")->required();
  import->add_option("--to", to, "listing (the default), json, jsonl, html or pandoc")
      ->check(CLI::IsMember({"listing", "json", "jsonl", "html", "pandoc"}));
  import->add_option("-o,--output", out, "where to write (- for standard output, the default)");
  AddHostOptions(import, hostOptions);
  AddInputOptions(import, hostOptions.input);
  AddTellOptions(import, hostOptions.tell);

  // This command gets no input options, since it reads JSON and not tagged text.
  CLI::App* exportCommand =
      app.add_subcommand("export", "write a tagged-text file from a JSON document");
  exportCommand->add_option("DOC", in, "the JSON or JSON Lines document, or - for standard input")
      ->required();
  exportCommand->add_option("-o,--output", out,
                            "where to write (- for standard output, the default)");
  AddHostOptions(exportCommand, hostOptions);
  AddTellOptions(exportCommand, hostOptions.tell);

  // A separate variable from `out`, because here the output is a required positional with no
  // default.
  std::string convertOut;
  CLI::App* convert = app.add_subcommand("convert", "import IN and export its paragraphs to OUT");
  convert->add_option("IN", in, "the tagged-text file, or - for standard input")->required();
  convert->add_option("OUT", convertOut, "the tagged-text file to write, or - for standard output")
      ->required();
  AddHostOptions(convert, hostOptions);
  AddInputOptions(convert, hostOptions.input);
  AddTellOptions(convert, hostOptions.tell);

  CLI::App* roundtrip = app.add_subcommand("roundtrip",
                                           "import, export and import again; say whether every "
                                           "paragraph survived (0 same, 1 different, 2 trouble, 3 "
                                           "not read to the end)");
  roundtrip->add_option("FILE", in, "the tagged-text file, or - for standard input")->required();
  AddHostOptions(roundtrip, hostOptions);
  AddInputOptions(roundtrip, hostOptions.input);
  AddTellOptions(roundtrip, hostOptions.tell);

  // Installed before the parse, and so before any command creates a temporary file or an output.
  InstallInterruptCleanup();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version, with exit code 0; app.exit prints their text.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::cerr << "tagtext: " << e.what() << "\n"
              << "Run 'tagtext --help' for the commands.\n";
    // Replaces CLI11's own error codes with the single documented one.
    return kUsage;
  }
  if (checkCommand->parsed()) {
    ToolProfile profile;
    if (!BuildProfile(hostOptions, profile)) return kFailed;
    return RunCheck(check, profile.host, ToInputOptions(hostOptions.input, hostOptions.plain));
  }
  if (import->parsed()) return ImportCommand(in, to, out, hostOptions);
  if (exportCommand->parsed()) return ExportCommand(in, out, hostOptions);
  if (convert->parsed()) return ConvertCommand(in, convertOut, hostOptions);
  // Exactly one subcommand is required, so with the other four ruled out this is roundtrip.
  return RoundTripCommand(in, hostOptions);
}

}  // namespace tagtext::tool
