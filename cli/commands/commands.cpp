// The commands of the tagtext tool. Every job runs through the module's six
// entry points with the reference host, so what the tool shows is what a
// host would get.
#include "cli/commands/commands.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/findings/loss_report.h"
#include "cli/formats/format_table.h"
#include "cli/formats/html_preview.h"
#include "cli/formats/json_text_writer.h"
#include "cli/formats/pandoc_writer.h"
#include "cli/lsp/language_server.h"
#include "cli/model/document_json.h"
#include "cli/model/document_model.h"
#include "cli/model/host_profile.h"
#include "cli/model/json_layout.h"
#include "cli/model/json_stream.h"
#include "cli/pandoc/pandoc_process.h"
#include "cli/pandoc/pandoc_reader.h"
#include "cli/pandoc/style_map.h"
#include "cli/run/batch.h"
#include "cli/run/check.h"
#include "cli/run/digest.h"
#include "cli/run/paragraph_diff.h"
#include "cli/run/paragraph_pipeline.h"
#include "cli/support/host_text.h"
#include "cli/support/output.h"
#include "cli/support/progress.h"
#include "host/notation.h"
#include "host/reference_host.h"
#include "platform/platform.h"
#include "tagtext_build_version.h"

namespace tagtext::tool {

namespace {

constexpr int kDone = 0, kFailed = 1, kUsage = 2;

void Complain(const std::string& file, const std::string& what) {
  std::cerr << "tagtext: " << file << ": " << what << "\n";
}

std::string ShownName(const std::string& path) { return path == "-" ? "standard input" : path; }

// An output that is the input would be destroyed as it is read: refused
// before anything is opened, as a usage error, as the batch refuses it.
bool RefusesOwnInput(const std::string& in, const std::string& out, int& rc) {
  if (!WritesOverInput(in, out)) return false;
  Complain(out == "-" ? "standard output" : out,
           "is the input file itself (" + ShownName(in) +
               "): writing it would destroy what is read; give another output");
  rc = 2;
  return true;
}

std::string Errno() { return std::strerror(errno); }

bool gProgress = false;  // --progress

uint64_t InputSize(const std::string& name) {
  struct stat info {};
  return name != "-" && ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)
             ? static_cast<uint64_t>(info.st_size)
             : 0;
}

// Whether a named input can be read as a file; "-" (standard input) always
// may, whatever it is.
bool CheckInput(const std::string& name, std::string* error) {
  if (name == "-") return true;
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
  return true;
}

// Reads a whole small input (a host profile); false with a message.
// Standard input is read as it is: a socket has no name to open it by.
bool ReadInput(const std::string& name, std::string& bytes, std::string* error) {
  if (!CheckInput(name, error)) return false;
  if (name == "-") {
    char chunk[1 << 16];
    for (ssize_t n; (n = ::read(STDIN_FILENO, chunk, sizeof chunk)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = "cannot read: " + Errno();
        return false;
      }
      bytes.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }
  if (!host::ReadWholeFile(name, bytes)) {
    *error = "cannot read the file: " + Errno();
    return false;
  }
  return true;
}

// Reads a small JSON settings file (a host profile, a style list or map)
// and hands it to `apply`; false, said with the file's name, when it cannot
// be read, is no JSON or `apply` refuses it.
template <class Apply>
bool LoadSettings(const std::string& name, Apply&& apply) {
  std::string text, error;
  nlohmann::json j;
  if (!ReadInput(name, text, &error) || !ParseJsonText(text, j, &error) || !apply(j, &error)) {
    Complain(name, error);
    return false;
  }
  return true;
}

struct HostOptions {
  InputOptionText input;
  TellOptions tell;
  bool plain = false;
  bool doubledBrackets = false;
  std::string defaultTag;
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

bool BuildProfile(const HostOptions& o, ToolProfile& profile) {
  if (o.profile == "exact") {
    profile = ExactHostProfile();  // the host's own behaviour; a file of that name is ./exact
  } else if (!o.profile.empty()) {
    if (!LoadSettings(o.profile, [&](const nlohmann::json& j, std::string* error) {
          return ApplyHostProfile(j, profile, error);
        }))
      return false;
  }
  if (o.plain) profile.host.options |= TAGTEXT_OPTION_PLAIN;
  if (o.doubledBrackets) profile.host.options |= TAGTEXT_OPTION_DOUBLED_BRACKETS;
  if (o.defaultTagGiven) {
    std::string bytes, what;
    if (!HostFromUtf8(o.defaultTag, bytes, &what)) {
      Complain("--default-tag", what);
      return false;
    }
    profile.host.defaultTagName = bytes;
  }
  return true;
}

bool LoadStyleList(const std::string& name, StyleList& list) {
  if (name.empty()) return true;
  return LoadSettings(name, [&](const nlohmann::json& j, std::string* error) {
    return ApplyStyleList(j, list, error);
  });
}

// The options of the commands that read or write documents through pandoc.
struct BridgeOptions {
  std::string styleMap;
  std::string from;  // convert: pandoc's reader, or "tagtext"
  std::string to;    // convert: pandoc's writer, or "tagtext"
  std::string findingsFormat = "text";
  ReportOptions report;
};

void AddBridgeOptions(CLI::App* app, BridgeOptions& o) {
  app->add_option("--style-map", o.styleMap,
                  "a JSON style map: pandoc's structure and tag names (see docs/pandoc.md)");
  app->add_flag("--strict", o.report.strict,
                "fail (exit 1, nothing written) when the document holds anything the tagged text "
                "cannot carry, or the import or the export has findings");
  app->add_flag("-q,--quiet", o.report.quiet,
                "do not print what the tagged text cannot carry, nor the findings");
  app->add_option("--format", o.findingsFormat,
                  "how losses are printed: text (the default) or json (one object a line)")
      ->check(CLI::IsMember({"text", "json"}));
}

bool LoadStyleMap(const BridgeOptions& o, StyleMap& map) {
  if (o.styleMap.empty()) return true;
  return LoadSettings(o.styleMap, [&](const nlohmann::json& j, std::string* error) {
    return ApplyStyleMap(j, map, error);
  });
}

// Usage: a format value pandoc does not know, whole: its name and each of
// its extensions. False (with the exit code in `rc`) when any part is not
// in pandoc's lists of what it reads (writes, with `output`); so no value
// reaches pandoc that it would take for a file or a script to run.
bool CheckPandocFormat(const std::string& option, const std::string& format, bool output, int& rc) {
  std::string problem, error;
  if (!CheckPandocFormatValue(format, output, problem, &error)) {
    Complain(option, error);
    rc = kFailed;
    return false;
  }
  if (!problem.empty()) {
    std::cerr << "tagtext: " << option << " " << format << ": " << problem << "\n";
    rc = kUsage;
    return false;
  }
  return true;
}

// The format a file's name says, or "" (tagged text, or a name the format
// table does not know).
std::string NameForPath(const std::string& path) {
  const OutputFormat* format = FormatForPath(path);
  return format == nullptr ? std::string() : std::string(format->name);
}

// Usage: an output named for a document nothing here writes (a .pdf), or
// --to naming one; the message says why.
bool RefusesUnwritten(const std::string& out, const std::string& to, int& rc) {
  const std::string_view why = NoWriterFor(out, to);
  if (why.empty()) return false;
  std::cerr << "tagtext: " << (to.empty() ? ShownName(out) : "--to " + to) << ": " << why << "\n";
  rc = kUsage;
  return true;
}

// What pandoc's own reader of `from` drops before the tool sees the
// document, said once a file (a note, which --strict does not fail on),
// with the reader that keeps it. Known of pandoc 2.17: the ODT reader.
void TellReaderGaps(const std::string& shown, const std::string& from, const BridgeOptions& o) {
  if (o.report.quiet || from.substr(0, from.find_first_of("+-")) != "odt") return;
  const std::string message =
      "pandoc's ODT reader drops the paragraph styles (the tags), table header text, the title "
      "and author styles and small caps before tagtext sees them; a .docx of the document keeps "
      "them";
  if (o.findingsFormat == "json")
    std::cerr << nlohmann::json{{"type", "note"}, {"file", shown}, {"message", message}}.dump()
              << "\n";
  else
    std::cerr << shown << ": note: " << message << "\n";
}

// The pandoc reader for an input: docx is read with its paragraph and
// character styles, since they are what become tag names; the CommonMark
// readers with source positions (unless the value says otherwise), so that
// a loss is placed at its line and column.
std::string ReaderFor(const std::string& format) {
  if (format == "docx") return "docx+styles";
  const std::string base = format.substr(0, format.find_first_of("+-"));
  if ((base == "commonmark" || base == "commonmark_x" || base == "gfm") &&
      format.find("sourcepos") == std::string::npos)
    return format + "+sourcepos";
  return format;
}

// What an import job's end says: false when the file could not be opened;
// otherwise its findings, and what part of it did not arrive, go to
// standard error (TellImport).
bool ImportEnded(const std::string& name, const ModuleInput& input, FindingCollector& findings,
                 const host::ImportRecord& record, const HostOptions& o, const ToolProfile& profile,
                 ImportVerdict& verdict) {
  if (record.initResult == 0) {
    Complain(ShownName(name), "cannot open the file");
    return false;
  }
  TellImport(name, input, findings, record, profile.host, o.tell, verdict);
  return true;
}

// The import of `in` in this process: `ready` gets the prepared file before
// the job, `each` every paragraph as it arrives, `done` runs right after the
// job. Then its findings are said, and under --strict a finding stops the
// command before anything is written. kDone to go on, else the exit code.
int ImportInProcess(const std::string& in, const HostOptions& o, const ToolProfile& profile,
                    ImportVerdict& verdict, host::ImportRecord& record,
                    const std::function<void(const std::string&)>& ready,
                    const std::function<void(host::DeliveredParagraph&)>& each,
                    const std::function<void()>& done) {
  std::string error;
  ModuleInput input(ToInputOptions(o.input, o.plain));
  input.ShowProgress(gProgress);
  input.KeepLost(HeldOfACode(o.tell));
  if (!input.Open(in, &error)) {
    Complain(ShownName(in), error);
    return kFailed;
  }
  ready(input.path());
  host::ReferenceHost h(profile.host, host::OwnJobs());
  FindingCollector collector(h);
  HoldWhatIsTold(collector, o.tell);
  record = h.Import(input.path(), each);
  done();
  if (!ImportEnded(in, input, collector, record, o, profile, verdict)) return kFailed;
  if (o.tell.strict && verdict.findings > 0) {
    Complain(ShownName(in), "--strict: the import has findings; nothing was written");
    return Conclude(verdict, o.tell, kFailed);
  }
  return kDone;
}

// Why the module's export could not write `path`, as far as can be seen
// (the module says only that a write failed): the file reached the limit on
// a file's size (ulimit -f), or else the system's reason for its last failed write.
std::string WriteFault(const std::string& path) {
  struct rlimit limit {};
  struct stat info {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      ::stat(path.c_str(), &info) == 0 && static_cast<rlim_t>(info.st_size) >= limit.rlim_cur)
    return std::string("cannot write the file: ") + std::strerror(EFBIG) +
           " (the limit on a file's size, ulimit -f, is " + std::to_string(limit.rlim_cur) +
           " bytes)";
  const int error = platform::LastWriteError();
  if (error == 0) return "cannot write the file";
  return std::string("cannot write the file: ") + std::strerror(error) +
         (error == ENOSPC ? " (is the disk full?)" : "");
}

// An export job fed a paragraph at a time, into `output`.
class ExportJob {
 public:
  // `source`: the document the paragraphs come from, which its findings name.
  ExportJob(Output& output, const ToolProfile& profile, const TellOptions& tell, std::string source)
      : output_(output),
        host_(profile.host, host::OwnJobs()),
        tell_(tell),
        source_(std::move(source)),
        listener_(host_) {}

  bool Begin() {
    std::string error;
    if (!output_.Prepare(Output::Writer::kModule, &error)) {
      Complain(output_.shown(), error);
      return false;
    }
    begun_ = true;
    if (!host_.BeginExport(output_.path())) {
      Complain(output_.shown(), "cannot create the file");
      return false;
    }
    return true;
  }
  // False once a write failed (nothing more need be given), or with a
  // message naming `path` for a paragraph the export cannot write whole.
  bool Paragraph(const ModelParagraph& p, const std::string& path, std::string* error) {
    // One encoding serves the check and the export (as ExportInputFor makes it).
    host::ExportInput e;
    e.stream = EncodeContent(p.content, false);
    if (!CheckExportable(p, e.stream, path, error)) return false;
    WarnOfCut(p, path);
    ++paragraphs_;
    e.stream.push_back(stream::kEndOfParagraph);
    host::PadStreamEnd(e.stream);
    e.tagName = p.tag;
    e.labelText = p.label;
    e.tableFlags = p.tableFlags;
    return Export(e);
  }
  // The paragraph `count` of an import: its stream straight to the export,
  // unless the export would not take it whole; then through the model,
  // whose check words the fault (the plain way, for every paragraph, in a
  // build without the fast paths).
  bool Imported(host::DeliveredParagraph& d, size_t count, std::string* error) {
#if TAGTEXT_FAST_PATHS
    host::ExportInput e;
    if (ExportInputFromImport(d, e)) return Export(e);
#endif
    return Paragraph(ParagraphFromImport(d), "paragraph " + std::to_string(count), error);
  }
  // Ends the job; `commit`: put the file in place (not under --strict when
  // the export had findings, which go to standard error).
  bool End(bool commit) {
    if (!begun_) return false;
    begun_ = false;
    host::ExportRecord r = host_.EndExport();
    findings_ = listener_.Tell(source_, tell_) + cuts_;
    if (commit && tell_.strict && findings_ > 0) {
      Complain(output_.shown(), "--strict: the export has findings; nothing was written");
      return false;
    }
    if (r.initResult == 0) return false;
    if (failed_ || r.statusAtExit == TAGTEXT_STATUS_WRITE_FAILED) {
      Complain(output_.shown(), WriteFault(output_.path()));
      return false;
    }
    std::string error;
    if (commit && !output_.Commit(&error)) {
      Complain(output_.shown(), error);
      return false;
    }
    return commit;
  }
  ~ExportJob() {
    if (begun_) host_.EndExport();
  }
  size_t findings() const { return findings_; }

 private:
  // The bytes of text in `content`, items' included.
  static size_t TextBytes(const std::vector<Element>& content) {
    size_t n = 0;
    for (const Element& e : content) {
      if (e.kind == Element::Kind::kText) n += e.bytes.size();
      for (const Item& item : e.item) n += TextBytes(item.content) + TextBytes(item.after);
    }
    return n;
  }
  static std::string Grouped(size_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
      out += digits[i];
    }
    return out;
  }
  // A paragraph with more text than the import takes into one is still
  // written whole (nothing is lost in this file), but the import of it will
  // cut it: said as a warning with the paragraph's place, and counted as a
  // finding, so that --strict refuses the output.
  void WarnOfCut(const ModelParagraph& p, const std::string& path) {
    const size_t text = TextBytes(p.content);
    if (text <= stream::kParagraphBound) return;
    ++cuts_;
    Complain(source_,
             "warning: " + (path.empty() ? "paragraph " + std::to_string(paragraphs_ + 1) : path) +
                 ": the paragraph holds " + Grouped(text) +
                 " bytes of text and is written whole, but the import reads back only the "
                 "first " +
                 Grouped(stream::kParagraphBound) + " bytes of a paragraph and cuts it there");
  }
  bool Export(const host::ExportInput& e) {
    if (host_.ExportParagraph(e) == TAGTEXT_STATUS_WRITE_FAILED) failed_ = true;
    return !failed_;
  }
  Output& output_;
  host::ReferenceHost host_;
  TellOptions tell_;
  std::string source_;
  ExportListener listener_;
  size_t findings_ = 0;
  size_t cuts_ = 0;  // paragraphs the import will cut, warned of
  size_t paragraphs_ = 0;
  bool begun_ = false;
  bool failed_ = false;
};

// pandoc's JSON into an export job, a block's paragraphs at a time, with
// its losses reported; --strict fails before anything is put in place.
bool PandocIntoExport(const std::string& shown, const nlohmann::json& ast, Output& output,
                      const ToolProfile& profile, const BridgeOptions& o, const TellOptions& tell) {
  StyleMap map;
  if (!LoadStyleMap(o, map)) return false;
  ExportJob job(output, profile, tell, shown);
  if (!job.Begin()) return false;
  std::vector<Loss> losses;
  std::string error;
  bool writing = true;
  size_t count = 0;
  std::string refused;
  bool read = ReadPandoc(
      ast, map, profile,
      [&](const ModelParagraph& p) {
        // The losses placed in this paragraph, all recorded by now, quote its first words.
        for (size_t i = losses.size(); i > 0 && losses[i - 1].paragraph >= count + 1; --i)
          if (losses[i - 1].paragraph == count + 1) losses[i - 1].words = FirstWords(p);
        if (writing && ++count)
          writing = job.Paragraph(p, "paragraph " + std::to_string(count), &refused);
      },
      losses, &error);
  if (!read || !refused.empty()) {
    job.End(false);
    Complain(shown, read ? refused : error);
    return false;
  }
  ReportOptions report = o.report;
  report.json = o.findingsFormat == "json";
  if (!ReportLosses(shown, losses, report)) {
    job.End(false);
    return false;
  }
  return job.End(true);
}

// The import of `in` as pandoc's JSON for its writer `to`, into `json` as
// the paragraphs arrive; what `to` cannot carry is added to `losses`.
// kDone, or the exit code.
int ImportAsPandocJson(const std::string& in, const std::string& to, const std::string& fileTitle,
                       const ToolProfile& profile, const StyleMap& map, const HostOptions& ho,
                       ImportVerdict& verdict, PandocInput& json, std::vector<Loss>& losses) {
  std::string error;
  PandocWriter pandoc(profile, map);
  pandoc.SetCarrier(CarrierOf(to));
  // pandoc's HTML writers want a page title, and EPUB's a title; the
  // others do not take one.
  const std::string base = to.substr(0, to.find_first_of("+-"));
  if (CarrierOf(to) == Carrier::kHtml) pandoc.SetPageTitle(fileTitle, base.rfind("epub", 0) == 0);
  std::string buffer;
  PandocWriter::Begin(buffer);
  host::ImportRecord record;
  size_t count = 0;
  bool written = true;
  const int rc = ImportInProcess(
      in, ho, profile, verdict, record, [](const std::string&) {},
      [&](host::DeliveredParagraph& d) {
        const ModelParagraph p = ParagraphFromImport(d);
        WayOutLosses(to, profile, map, p, ++count, losses);
        pandoc.Paragraph(p, buffer);
        if (buffer.size() >= (1 << 18) && written) {
          written = json.Write(buffer, &error);
          buffer.clear();
        }
      },
      [] {});
  if (rc != kDone) return rc;
  pandoc.End(buffer);
  WayOutTitleLoss(to, pandoc, fileTitle, profile.titleTag, losses);
  if (!written || !json.Write(buffer, &error)) {
    Complain(ShownName(in), error);
    return kFailed;
  }
  return kDone;
}

// The paragraphs of a tagged-text import through pandoc's writer `to`: the
// pandoc document is written as they arrive into a temporary file with no
// name, which pandoc then reads as its standard input.
int ImportThroughPandoc(const std::string& in, const std::string& to, const std::string& out,
                        const ToolProfile& profile, const BridgeOptions& o, const HostOptions& ho) {
  StyleMap map;
  if (!LoadStyleMap(o, map)) return kFailed;
  std::string error;
  ImportVerdict verdict;
  std::vector<Loss> losses;
  const std::string fileTitle =
      in == "-" ? "standard input" : std::filesystem::path(in).stem().string();
  PandocInput json;
  if (!json.Open(&error)) {
    Complain(ShownName(in), error);
    return kFailed;
  }
  if (const int rc = ImportAsPandocJson(in, to, fileTitle, profile, map, ho, verdict, json, losses);
      rc != kDone)
    return rc;
  // What the target cannot carry, before anything is written: --strict
  // fails with the old output as it was.
  ReportOptions report = o.report;
  report.json = o.findingsFormat == "json";
  report.carrier = to.substr(0, to.find_first_of("+-"));
  if (!ReportLosses(ShownName(in), losses, report)) return kFailed;
  // pandoc writes into the file made for the output (unnamed until it is
  // put in place, where the system allows) through its standard output.
  Output output(out);
  if (!output.Prepare(Output::Writer::kTool, &error) || !output.Open(&error) ||
      !PandocFromJson(json, to, output.descriptor(), &error) || !output.Finish(&error) ||
      !output.Commit(&error)) {
    Complain(output.shown(), error);
    return kFailed;
  }
  return Conclude(verdict, ho.tell, kDone);
}

// What a command that reads `in` and writes `out` checks first: that the
// output is not the input, the host profile, and that the input can be
// read. False, with the exit code in `rc`, when the command ends there.
bool StartCommand(const std::string& in, const std::string& out, const HostOptions& o,
                  ToolProfile& profile, int& rc) {
  if (RefusesOwnInput(in, out, rc)) return false;
  rc = kFailed;
  if (!BuildProfile(o, profile)) return false;
  std::string error;
  if (!CheckInput(in, &error)) {
    Complain(ShownName(in), error);
    return false;
  }
  rc = kDone;
  return true;
}

// The format an import writes: --to, else the one the output's name
// shows. "html" names the preview, so a .html file is pandoc's html5; a
// name no row has, or a .txt, is the listing (tagged text is what import
// reads).
std::string ImportFormatFor(const std::string& to, const std::string& out) {
  if (!to.empty()) return to;
  const OutputFormat* byName = FormatForPath(out);
  if (byName == nullptr || byName->kind == FormatKind::kTaggedText) return "listing";
  return std::string(byName->name == "html" ? "html5" : byName->name);
}

// The import of `in` into `writer`, which takes the paragraphs as they
// arrive (only the pandoc writer holds anything: a table, up to its
// bound), its text into `output`'s buffer. kDone, or the exit code.
int ImportIntoWriter(const std::string& in, const OutputFormat& format, FormatWriter& writer,
                     Output& output, const HostOptions& o, const ToolProfile& profile,
                     ImportVerdict& verdict) {
  std::string& buffer = output.buffer();
  std::optional<Progress> progress;
  std::optional<ReadOffset> offset;
  size_t tick = 0;
  auto ready = [&](const std::string& path) {
    progress.emplace(ShownName(in), InputSize(path), gProgress);
    offset.emplace(::getpid(), path);
  };
  // Each step on a thread of its own, where threads may be made: the
  // module imports; a second thread builds the model paragraphs (or the
  // listing); a third writes them as text; a fourth writes the bytes.
  output.WriteInBackground();
  auto write = [&](const ModelParagraph& p) {
    writer.Paragraph(p, buffer);
    output.Drain();
  };
  Pipeline<ModelParagraph> models(write);
  // A format that reads the streams (the listing; JSON and JSON Lines with
  // the fast paths) is written straight from each on the second thread,
  // through the model only for a paragraph its writer refuses (JSON's with
  // an item frame); the others build the model there and write it on the
  // third.
  Pipeline<host::DeliveredParagraph> delivered([&](host::DeliveredParagraph& d) {
    if (!format.fromStream) {
      ModelParagraph p = ParagraphFromImport(d);
      models.Put(p, d.stream.size());
    } else if (writer.FromStream(d, buffer)) {
      output.Drain();
    } else {
      write(ParagraphFromImport(d));
    }
  });
  auto each = [&](host::DeliveredParagraph& d) {
    if (progress->shown() && (++tick & 63) == 0) progress->Update(offset->Get());
    delivered.Put(d, d.stream.size());
  };
  host::ImportRecord record;
  const int rc =
      ImportInProcess(in, o, profile, verdict, record, ready, each, [&] { progress->Done(); });
  if (rc != kDone) return rc;
  delivered.Finish();
  models.Finish();
  CurrentJobStats().paragraphs = record.delivered;
  writer.End(record, buffer);
  if (const std::string warning = writer.Warning(); !warning.empty())
    Complain(ShownName(in), "warning: " + warning);
  return kDone;
}

int ImportCommand(const std::string& in, const std::string& to, const std::string& out,
                  const HostOptions& o, const BridgeOptions& bridge) {
  ToolProfile profile;
  if (int rc = kDone; !StartCommand(in, out, o, profile, rc)) return rc;
  int rc = kDone;
  if (RefusesUnwritten(out, to, rc)) return rc;
  const std::string name = ImportFormatFor(to, out);
  const OutputFormat* format = FindFormat(name);
  if (format == nullptr || format->kind != FormatKind::kOwn)
    return CheckPandocFormat("--to", name, true, rc)
               ? ImportThroughPandoc(in, name, out, profile, bridge, o)
               : rc;
  StyleMap map;
  if (!LoadStyleMap(bridge, map)) return kFailed;
  std::string error;
  Output output(out);
  if (!output.Prepare(Output::Writer::kTool, &error) || !output.Open(&error)) {
    Complain(output.shown(), error);
    return kFailed;
  }
  const std::unique_ptr<FormatWriter> writer = format->make(WriterSetup{
      profile, map, in == "-" ? "standard input" : std::filesystem::path(in).filename().string()});
  writer->Begin(output.buffer());
  ImportVerdict verdict;
  rc = ImportIntoWriter(in, *format, *writer, output, o, profile, verdict);
  if (rc != kDone) return rc;
  if (!output.Finish(&error) || !output.Commit(&error)) {
    Complain(output.shown(), error);
    return kFailed;
  }
  return Conclude(verdict, o.tell, kDone);
}

// Whether the JSON that `fd` holds is pandoc's: its first key is one of
// pandoc's document keys (a model document's keys are other, and it allows
// no unknown one). The bytes read to see are handed back in `prefix`.
bool LooksLikePandoc(int fd, std::string& prefix) {
  char c = 0;
  size_t quotes = 0;
  std::string key;
  while (prefix.size() < 4096 && ::read(fd, &c, 1) == 1) {
    prefix += c;
    if (c == '"' && ++quotes == 2) break;
    if (quotes == 1 && c != '"') key += c;
  }
  return key == "pandoc-api-version" || key == "blocks" || key == "meta";
}

// What export reads from: the input's descriptor (closed at the end, but
// standard input), or the temporary copy a pipe's bytes were put into
// (closed and removed at the end).
struct ExportSource {
  int fd = -1;
  int input = -1;
  std::string spoolPath;
  int spoolFd = -1;
  ExportSource() = default;
  ExportSource(const ExportSource&) = delete;
  ExportSource& operator=(const ExportSource&) = delete;
  ~ExportSource() {
    if (spoolFd >= 0) ::close(spoolFd);
    RemoveTemporary(spoolPath);
    if (input >= 0 && input != STDIN_FILENO) ::close(input);
  }
};

// Opens `in` ("-": standard input) for export; false with a message.
bool OpenExportInput(const std::string& in, ExportSource& source) {
  source.input = in == "-" ? STDIN_FILENO : ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
  if (source.input < 0) {
    Complain(ShownName(in), Errno());
    return false;
  }
  source.fd = source.input;
  return true;
}

// The rest of pandoc's JSON after the `prefix` already read, parsed whole,
// into the export of `out`.
int ExportPandocJson(const std::string& in, int fd, std::string text, const std::string& out,
                     const ToolProfile& profile, const BridgeOptions& bridge,
                     const TellOptions& tell) {
  char chunk[1 << 16];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Complain(ShownName(in), "cannot read: " + Errno());
      return kFailed;
    }
    text.append(chunk, static_cast<size_t>(n));
  }
  nlohmann::json ast;
  std::string error;
  if (!ParseJsonText(text, ast, &error)) {
    Complain(ShownName(in), error);
    return kFailed;
  }
  Output output(out);
  return PandocIntoExport(ShownName(in), ast, output, profile, bridge, tell) ? kDone : kFailed;
}

// An input that cannot be read again from its start (a pipe): the `prefix`
// already read, then the rest, into a temporary file that `source` then
// reads from. False with a message.
bool SpoolUnseekable(const std::string& in, const std::string& prefix, ExportSource& source) {
  if (::lseek(source.fd, 0, SEEK_SET) == 0) return true;
  std::string error;
  source.spoolPath = MakeTemporary(TemporaryFolder(), "stdin", 0600);
  Output copy(source.spoolPath);
  bool ok =
      !source.spoolPath.empty() && copy.Prepare(Output::Writer::kTool, &error) && copy.Open(&error);
  copy.buffer() += prefix;
  char chunk[1 << 16];
  for (ssize_t n; ok && (n = ::read(source.fd, chunk, sizeof chunk)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read: " + Errno();
      ok = false;
      break;
    }
    copy.buffer().append(chunk, static_cast<size_t>(n));
    copy.Drain();
  }
  if (!ok || !copy.Finish(&error) || !copy.Commit(&error) ||
      (source.spoolFd = ::open(source.spoolPath.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
    Complain(ShownName(in), error.empty() ? "cannot make a temporary file: " + Errno() : error);
    return false;
  }
  source.fd = source.spoolFd;
  return true;
}

// A model document's JSON from `fd`, a paragraph at a time, into the
// export of `out`.
int ExportModelJson(const std::string& in, int fd, const std::string& out,
                    const ToolProfile& profile, const TellOptions& tell) {
  Output output(out);
  ExportJob job(output, profile, tell, ShownName(in));
  if (!job.Begin()) return kFailed;
  JsonInput input(fd);
  Progress progress(ShownName(in), InputSize(in), gProgress);
  std::string error;
  bool read = ReadDocument(
      input, profile.host,
      [&](ModelParagraph& p, const std::string& path, std::string* message) {
        progress.Update(input.offset());
        return job.Paragraph(p, path, message);
      },
      &error);
  progress.Done();
  if (!read && !error.empty()) {
    job.End(false);
    Complain(ShownName(in), error);
    return kFailed;
  }
  return job.End(true) ? kDone : kFailed;
}

int ExportCommand(const std::string& in, const std::string& out, const HostOptions& o,
                  const BridgeOptions& bridge) {
  ToolProfile profile;
  if (int rc = kDone; !StartCommand(in, out, o, profile, rc)) return rc;
  ExportSource source;
  if (!OpenExportInput(in, source)) return kFailed;
  // A seekable input is looked at and read again from its start; a pipe's
  // first bytes go before the rest into a temporary file.
  std::string prefix;
  if (LooksLikePandoc(source.fd, prefix))
    return ExportPandocJson(in, source.fd, std::move(prefix), out, profile, bridge, o.tell);
  if (!SpoolUnseekable(in, prefix, source)) return kFailed;
  return ExportModelJson(in, source.fd, out, profile, o.tell);
}

// A document pandoc reads as `from`, into the export of `out`. pandoc's
// JSON is one object: it is read whole, as pandoc itself holds the whole
// document; the paragraphs go to the export block by block.
int ConvertThroughPandoc(const std::string& in, const std::string& from, const std::string& out,
                         const ToolProfile& profile, const BridgeOptions& bridge,
                         const TellOptions& tell) {
  std::string text;
  std::string error;
  nlohmann::json ast;
  TellReaderGaps(ShownName(in), from, bridge);
  if (!PandocToJson(in, ReaderFor(from), text, &error) || !ParseJsonText(text, ast, &error)) {
    Complain(ShownName(in), error);
    return kFailed;
  }
  text.clear();
  text.shrink_to_fit();
  Output output(out);
  return PandocIntoExport(ShownName(in), ast, output, profile, bridge, tell) ? kDone : kFailed;
}

// Tagged text to tagged text: the import and the export run in this
// process, side by side on this thread: each paragraph the import delivers
// is exported before the next is read, so that nothing is held but the
// paragraph.
int ConvertTaggedText(const std::string& in, const std::string& out, const HostOptions& o,
                      const ToolProfile& profile) {
  std::string error;
  ModuleInput input(ToInputOptions(o.input, o.plain));
  input.ShowProgress(gProgress);
  input.KeepLost(HeldOfACode(o.tell));
  if (!input.Open(in, &error)) {
    Complain(ShownName(in), error);
    return kFailed;
  }
  Output output(out);
  ExportJob job(output, profile, o.tell, ShownName(in));
  if (!job.Begin()) return kFailed;
  bool writing = true;
  size_t count = 0;
  std::string refused;
  Progress progress(ShownName(in), InputSize(in), gProgress);
  ReadOffset offset(::getpid(), in == "-" ? "" : input.path());
  host::ReferenceHost reader(profile.host, host::OwnJobs());
  FindingCollector collector(reader);
  HoldWhatIsTold(collector, o.tell);
  host::ImportRecord record = reader.Import(input.path(), [&](host::DeliveredParagraph& d) {
    if (progress.shown() && (count & 63) == 0) progress.Update(offset.Get());
    if (writing && ++count) writing = job.Imported(d, count, &refused);
  });
  progress.Done();
  if (!error.empty() || !refused.empty()) {
    job.End(false);
    Complain(ShownName(in), error.empty() ? refused : error);
    return kFailed;
  }
  ImportVerdict verdict;
  if (!ImportEnded(in, input, collector, record, o, profile, verdict)) {
    job.End(false);
    return kFailed;
  }
  if (o.tell.strict && verdict.findings > 0) {
    job.End(false);
    Complain(ShownName(in), "--strict: the import has findings; nothing was written");
    return Conclude(verdict, o.tell, kFailed);
  }
  CurrentJobStats().paragraphs = count;
  return job.End(true) ? Conclude(verdict, o.tell, kDone) : kFailed;
}

int ConvertCommand(const std::string& in, const std::string& out, const HostOptions& o,
                   const BridgeOptions& bridge) {
  ToolProfile profile;
  if (int rc = kDone; !StartCommand(in, out, o, profile, rc)) return rc;
  // Each side is tagged text unless --from/--to or its extension names a
  // format pandoc knows; "-" is tagged text.
  std::string from = bridge.from.empty() ? NameForPath(in) : bridge.from;
  std::string to = bridge.to.empty() ? NameForPath(out) : bridge.to;
  if (from == "tagtext") from.clear();
  if (to == "tagtext") to.clear();
  if (!from.empty() && !to.empty()) {
    Complain(ShownName(in), "one side of convert is tagged text: convert " + from + " to " + to +
                                " in two steps, through a tagged-text file");
    return kFailed;
  }
  int rc = kDone;
  if (RefusesUnwritten(out, bridge.to, rc)) return rc;
  // The tool's own formats on either side: the JSON of the document model
  // or of pandoc is what export reads, the listing, JSON, JSON Lines, the
  // preview and pandoc's JSON what import writes.
  const OutputFormat* own = bridge.to.empty() ? FormatForPath(out) : FindFormat(to);
  if (own != nullptr && own->kind == FormatKind::kOwn) return ImportCommand(in, to, out, o, bridge);
  if (from == "json" || from == "pandoc") return ExportCommand(in, out, o, bridge);
  if (from == "listing" || from == "jsonl") {
    std::cerr << "tagtext: " << ShownName(in) << ": convert reads no " << from
              << " (it reads tagged text, JSON and the documents pandoc reads)\n";
    return kUsage;
  }
  if (!bridge.from.empty() && !from.empty() && !CheckPandocFormat("--from", from, false, rc))
    return rc;
  if (!bridge.to.empty() && !to.empty() && !CheckPandocFormat("--to", to, true, rc)) return rc;
  if (!to.empty()) return ImportThroughPandoc(in, to, out, profile, bridge, o);
  if (!from.empty()) return ConvertThroughPandoc(in, from, out, profile, bridge, o.tell);
  return ConvertTaggedText(in, out, o, profile);
}

void AddBatchOptions(CLI::App* app, BatchOptions& o) {
  app->add_flag("-r,--recursive", o.recursive, "take the files in the folders given, and below");
  app->add_option("-j,--jobs", o.jobs, "run up to N files at once, in worker processes")
      ->check(CLI::Range(1, 4096));
  app->add_option("--report", o.report,
                  "write one JSON Lines record per file (status, findings, paragraphs, bytes)");
  app->add_option_function<std::string>(
         "--shard",
         [&o](const std::string& text) {
           std::string error;
           if (!ParseShard(text, o, &error)) throw CLI::ValidationError(error);
         },
         "take only part I (from 0) of N of the files, by a hash of each path: the N parts of "
         "a folder cover each file once")
      ->type_name("I/N");
  app->add_option("--timeout", o.timeout,
                  "stop a file's job after SECONDS: its worker is killed, the file recorded as "
                  "\"timeout\", the next one taken")
      ->check(CLI::Range(0.001, 1e7))
      ->type_name("SECONDS");
  app->add_option("--max-memory", o.maxMemoryMB,
                  "stop a file's job once its worker holds more than MB megabytes resident: the "
                  "file is recorded as \"memory\"")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 30))
      ->type_name("MB");
  app->add_option("--resume", o.resume,
                  "run again only the files that REPORT does not record as done with the same "
                  "input, version and options; the new report holds every file")
      ->type_name("REPORT");
}

// What names the batch's results in each record: the tool's version, and
// the SHA-256 of what shapes the outputs. That is the command and every
// option given to it, but the files and the batch's own options (where the
// outputs go, how many jobs, the report, the caps), in the order the
// command defines them, so that the same options in another order give the
// same digest; a file an option names counts by its bytes as well.
void NameTheResults(const CLI::App* command, BatchOptions& o) {
  static const std::set<std::string> kBatchOwn = {
      "--output",   "--jobs",    "--report",     "--resume",    "--shard",
      "--progress", "--timeout", "--max-memory", "--recursive", "--help"};
  o.version = TAGTEXT_RELEASE_VERSION " (commit " TAGTEXT_BUILD_COMMIT ")";
  std::string text = command->get_name() + "\n";
  for (const CLI::Option* option : command->get_options()) {
    if (option->count() == 0 || !option->nonpositional()) continue;
    const std::string name = option->get_lnames().empty() ? "-" + option->get_snames().front()
                                                          : "--" + option->get_lnames().front();
    if (kBatchOwn.contains(name)) continue;
    text += name;
    for (const std::string& value : option->results()) {
      text += '\0' + value;
      struct stat info {};
      if (::stat(value.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        text += '\0' + Sha256OfFile(value);
    }
    text += '\n';
  }
  o.optionsDigest = Sha256Of(text);
}

size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

std::string Notation(const host::DeliveredParagraph& p) {
  return p.textPut ? host::FormatStream(p.stream) : std::string("(no text)");
}

// What differs between a paragraph before and after, or "".
std::string Difference(const host::DeliveredParagraph& a, const host::DeliveredParagraph& b) {
  if (a.tagName != b.tagName)
    return "its tag name differs: " + host::QuoteText(a.tagName) + " became " +
           host::QuoteText(b.tagName);
  if (a.labelText != b.labelText)
    return "its label differs: " + host::QuoteText(a.labelText) + " became " +
           host::QuoteText(b.labelText);
  if (a.tableFlag != b.tableFlag)
    return "its table flag differs: " + std::to_string(a.tableFlag) + " became " +
           std::to_string(b.tableFlag);
  if (a.stream != b.stream || a.textPut != b.textPut)
    return "its stream differs at byte " + std::to_string(FirstDifference(a.stream, b.stream));
  return "";
}

// An import on a thread of its own, its paragraphs taken one at a time, so
// that the round trip compares the original's paragraphs with the exported
// file's as the second import delivers them, holding a few at most. Both
// jobs run in this process (each job an object of its own); a thread is
// used whatever TAGTEXT_THREADS says, as the two imports must run at once.
class ImportOnThread {
 public:
  ImportOnThread(const std::string& path, const host::HostSettings& settings)
      : thread_([this, path, settings] { Run(path, settings); }) {}
  ~ImportOnThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      abandoned_ = true;
      changed_.notify_all();
    }
    thread_.join();
  }
  ImportOnThread(const ImportOnThread&) = delete;
  ImportOnThread& operator=(const ImportOnThread&) = delete;

  // The next paragraph; false at the end, with `error` set when the file
  // could not be opened.
  bool Next(host::DeliveredParagraph& p, std::string* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_.empty() || ended_; });
    if (waiting_.empty()) {
      if (!opened_) *error = "cannot open the file";
      return false;
    }
    p = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    return true;
  }

 private:
  static constexpr size_t kHeld = 64;

  void Run(const std::string& path, const host::HostSettings& settings) {
    host::ReferenceHost h(settings, host::OwnJobs());
    host::ImportRecord r = h.Import(path, [this](host::DeliveredParagraph& p) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return waiting_.size() < kHeld || abandoned_; });
      if (abandoned_) return;  // the comparison is over: the rest is read and dropped
      waiting_.push_back(std::move(p));
      changed_.notify_all();
    });
    std::lock_guard<std::mutex> lock(mutex_);
    opened_ = r.initResult != 0;
    ended_ = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<host::DeliveredParagraph> waiting_;
  bool ended_ = false, opened_ = false, abandoned_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

constexpr int kSame = 0, kDifferent = 1, kTrouble = 2;  // roundtrip's exit codes, and 3 unread

// The first pass of a round trip: the original imported and exported to
// `exportedPath`. -1 when it went through, with the findings that already
// make the trip differ added to `lost`; otherwise the exit code.
int ExportForRoundTrip(const std::string& in, ModuleInput& input, const HostOptions& o,
                       const ToolProfile& profile, const std::string& exportedPath,
                       Progress& progress, size_t& lost) {
  const std::string shown = ShownName(in);
  const std::string& original = input.path();
  TellOptions tell = o.tell;
  tell.strict = false;  // every finding already makes the round trip differ
  Output output(exportedPath);
  ExportJob job(output, profile, tell, shown);
  if (!job.Begin()) return kTrouble;
  bool writing = true;
  size_t count = 0;
  std::string refused;
  host::ReferenceHost reader(profile.host, host::OwnJobs());
  FindingCollector collector(reader);
  HoldWhatIsTold(collector, tell);
  ReadOffset offset(::getpid(), original);
  host::ImportRecord first = reader.Import(original, [&](host::DeliveredParagraph& d) {
    if (progress.shown() && (count & 63) == 0) progress.Update(offset.Get());
    if (writing && ++count)
      writing =
          job.Paragraph(ParagraphFromImport(d), "paragraph " + std::to_string(count), &refused);
  });
  if (!refused.empty()) {
    Complain(shown, refused);
    return kTrouble;
  }
  ImportVerdict verdict;
  HostOptions lenient = o;
  lenient.tell = tell;
  if (!ImportEnded(in, input, collector, first, lenient, profile, verdict)) return kTrouble;
  if (verdict.unread) {
    // What was not read cannot be said to survive.
    std::cout << shown
              << ": not compared: the import did not read the file to its end, so what was not "
                 "read cannot be said to survive\n";
    return kExitUnread;
  }
  if (!job.End(true)) return kTrouble;
  lost += verdict.findings + job.findings();
  return -1;
}

// What the second pass of a round trip found.
struct ComparedBack {
  bool readBack = false;  // the exported file could be read
  size_t number = 0;      // the paragraphs it gave
  std::string report;     // the first paragraph that did not survive, or ""
  std::string error;      // why the original could not be read again, or ""
};

// The second pass: the original imported again, on a thread, beside the
// exported file, paragraph by paragraph; --progress counts the exported
// file as the original's size again, after the first pass's `size`.
ComparedBack CompareBack(const std::string& shown, const std::string& original,
                         const std::string& exportedPath, const host::HostSettings& settings,
                         Progress& progress, uint64_t size) {
  ComparedBack c;
  ImportOnThread before(original, settings);
  bool beforeEnded = false;
  host::DeliveredParagraph a;
  host::ReferenceHost h(settings, host::OwnJobs());
  const uint64_t exportedSize = InputSize(exportedPath);
  ReadOffset readBack(::getpid(), exportedPath);
  host::ImportRecord again = h.Import(exportedPath, [&](host::DeliveredParagraph& b) {
    if (progress.shown() && (c.number & 63) == 0 && exportedSize > 0)
      progress.Update(size + readBack.Get() * size / exportedSize);
    ++c.number;
    if (!c.report.empty() || beforeEnded) return;
    std::string n = std::to_string(c.number);
    if (!before.Next(a, &c.error)) {
      beforeEnded = true;
      if (c.error.empty())
        c.report =
            shown + ": paragraph " + n +
            " did not survive: it came back and was not there before\n  after:  " + Notation(b) +
            "\n";
      return;
    }
    std::string what = Difference(a, b);
    if (!what.empty())
      c.report = shown + ": paragraph " + n + " did not survive: " + what +
                 "\n  before: " + Notation(a) + "\n  after:  " + Notation(b) + "\n";
  });
  progress.Done();
  c.readBack = again.initResult != 0;
  if (c.readBack && c.report.empty() && !beforeEnded && before.Next(a, &c.error))
    c.report = shown + ": paragraph " + std::to_string(c.number + 1) +
               " did not survive: it did not come back\n  before: " + Notation(a) + "\n";
  return c;
}

// The verdict of a round trip whose two passes went through.
int SayRoundTrip(const std::string& shown, const ComparedBack& c, size_t lost) {
  if (!c.readBack) {
    Complain(shown, "cannot read back the exported file");
    return kTrouble;
  }
  if (!c.error.empty()) {
    Complain(shown, c.error);
    return kTrouble;
  }
  if (!c.report.empty()) {
    std::cout << c.report;
    return kDifferent;
  }
  const size_t number = c.number;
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

int RoundTripCommand(const std::string& in, const HostOptions& o) {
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
    std::string path;
    ~Temporary() { RemoveTemporary(path); }
  } exported;
  ModuleInput input(ToInputOptions(o.input, o.plain));
  input.ShowProgress(gProgress);
  input.KeepLost(HeldOfACode(o.tell));
  if (!input.Open(in, &error)) {
    Complain(shown, error);
    return kTrouble;
  }
  // --progress over both passes: the file imported and exported, then the
  // exported file imported again (counted as the same size again).
  const uint64_t size = InputSize(input.path());
  Progress progress(shown, 2 * size, gProgress);
  exported.path = MakeTemporary(TemporaryFolder(), "roundtrip", 0600);
  if (exported.path.empty()) {
    Complain(shown, "cannot make a temporary file: " + Errno());
    return kTrouble;
  }
  size_t lost = 0;
  const int rc = ExportForRoundTrip(in, input, o, profile, exported.path, progress, lost);
  if (rc >= 0) return rc;
  return SayRoundTrip(
      shown, CompareBack(shown, input.path(), exported.path, profile.host, progress, size), lost);
}

// --to's help: the tool's own formats, from the format table, then pandoc's.
std::string ToHelp() {
  std::string help;
  for (const OutputFormat& f : OutputFormats())
    if (f.kind == FormatKind::kOwn)
      help +=
          std::string(f.name) + (f.helpNote.empty() ? "" : " ") + std::string(f.helpNote) + ", ";
  return help +
         "or any format pandoc writes (docx, odt, markdown, html5, latex, ...); without it, an "
         "output named .docx, .odt, .md, .html or .tex is written in that format through pandoc";
}

// Every option's value, as the command line gives it, and the commands, to
// see which one was given. Several commands share a field: -o, the batch's
// options, --styles, the host's options.
struct CommandLine {
  HostOptions host;
  BridgeOptions bridge;
  std::string in, out = "-", to;
  CheckCommand check;
  DiffCommand diff;
  BatchOptions batch;
  std::string styleList;
  std::string convertOut;
  std::vector<std::string> convertPaths;
  CLI::App* checkCommand = nullptr;
  CLI::App* diffCommand = nullptr;
  CLI::App* lspCommand = nullptr;
  CLI::App* importCommand = nullptr;
  CLI::App* exportCommand = nullptr;
  CLI::App* convertCommand = nullptr;
};

void AddCheckCommand(CLI::App& app, CommandLine& c) {
  CLI::App* check = c.checkCommand = app.add_subcommand(
      "check",
      "import each file and list every place where the import drops, cuts or changes "
      "what it says, as FILE:LINE:COLUMN: warning: message [CODE] (docs/findings.md)");
  check->add_option("FILE", c.check.files, "the tagged-text files, or - for standard input")
      ->required();
  check
      ->add_option("--format", c.check.format,
                   "text (the default), json (one object a line), sarif (a SARIF 2.1.0 log) or "
                   "github (workflow annotations)")
      ->check(CLI::IsMember({"text", "json", "sarif", "github"}));
  check->add_flag("--strict", c.check.strict, "exit 1 when there is any finding");
  check->add_option("--max", c.check.max, "list at most N findings")->check(CLI::NonNegativeNumber);
  check->add_flag(
      "--all", c.check.all,
      "list every place, up to 10,000 of a code in a file, the rest counted on the last "
      "(otherwise a code's places after its third are counted on the third)");
  AddInputOptions(check, c.host.input);
  AddHostOptions(check, c.host);
  AddBatchOptions(check, c.check.batch);
  check->add_flag("--progress", c.check.batch.progress,
                  "show bytes done, the rate and the time left");
  check->add_option("--styles", c.styleList,
                    "a JSON style list: the target document's paragraph styles, fonts and "
                    "colours; every other one used is a finding (docs/style-list.md)");
}

void AddDiffCommand(CLI::App& app, CommandLine& c) {
  CLI::App* diff = c.diffCommand = app.add_subcommand(
      "diff",
      "compare two tagged-text files paragraph by paragraph (tag, label, table flag, text and "
      "formatting); exit 0 the same, 1 they differ, 2 trouble");
  diff->add_option("FILE", c.diff.files, "the files A and B (with --git, git's seven arguments)")
      ->required();
  diff->add_option("--format", c.diff.format, "text (the default) or json (one object a line)")
      ->check(CLI::IsMember({"text", "json"}));
  diff->add_flag("--git", c.diff.git,
                 "as git's external diff driver: PATH OLD HEX MODE NEW HEX MODE, exit 0");
  AddInputOptions(diff, c.host.input);
  AddHostOptions(diff, c.host);
}

void AddLspCommand(CLI::App& app, CommandLine& c) {
  CLI::App* lsp = c.lspCommand = app.add_subcommand(
      "lsp",
      "a language server for tagged text on standard input and output: check's findings as "
      "diagnostics, hover, outline, completion and quick fixes (docs/editors.md)");
  AddInputOptions(lsp, c.host.input);
  AddHostOptions(lsp, c.host);
  lsp->add_option("--styles", c.styleList,
                  "a JSON style list: its styles, fonts and colours are checked and offered");
}

void AddImportCommand(CLI::App& app, CommandLine& c) {
  CLI::App* import = c.importCommand =
      app.add_subcommand("import", "import a tagged-text file and show or convert what it holds");
  import
      ->add_option("FILE", c.batch.inputs,
                   "the tagged-text file, or - for standard input; several files or folders "
                   "(with -r) each give an output, named by -o DIR/ or a pattern such as "
                   "'out/{stem}.json' ({stem}, {name}, {ext}, {dir})")
      ->required();
  import->add_option("--to", c.to, ToHelp());
  import->add_option("-o,--output", c.out, "where to write (- for standard output, the default)");
  AddBatchOptions(import, c.batch);
  import->add_flag("--progress", gProgress, "show bytes done, the rate and the time left");
  import->add_option("--style-map", c.bridge.styleMap,
                     "a JSON style map: which tags become which structure (see docs/pandoc.md)");
  AddHostOptions(import, c.host);
  AddInputOptions(import, c.host.input);
  AddTellOptions(import, c.host.tell);
}

void AddExportCommand(CLI::App& app, CommandLine& c) {
  CLI::App* exportCommand = c.exportCommand =
      app.add_subcommand("export", "write a tagged-text file from a JSON document");
  exportCommand
      ->add_option("DOC", c.in,
                   "the JSON or JSON Lines document (the model, or pandoc's JSON), or - for "
                   "standard input")
      ->required();
  exportCommand->add_option("-o,--output", c.out,
                            "where to write (- for standard output, the default)");
  exportCommand->add_flag("--progress", gProgress, "show bytes done, the rate and the time left");
  AddHostOptions(exportCommand, c.host);
  AddBridgeOptions(exportCommand, c.bridge);
}

void AddConvertCommand(CLI::App& app, CommandLine& c) {
  CLI::App* convert = c.convertCommand = app.add_subcommand(
      "convert",
      "convert IN to OUT: tagged text to tagged text, a document (.md, .docx, .odt, .html, .rtf, "
      ".tex, ...) to tagged text through pandoc, or tagged text to a document");
  convert
      ->add_option("IN OUT", c.convertPaths,
                   "the file to read (- for standard input, tagged text) and the file to write "
                   "(- for standard output); with -o, every path is an input")
      ->required();
  convert->add_option("-o,--output", c.convertOut,
                      "the output folder (DIR/) or pattern ('{stem}.txt') of several inputs");
  AddBatchOptions(convert, c.batch);
  convert->add_flag("--progress", gProgress, "show bytes done, the rate and the time left");
  convert->add_option("--from", c.bridge.from,
                      "the format of IN: tagtext, or any format pandoc reads (by default from "
                      "the extension; tagged text otherwise)");
  convert->add_option("--to", c.bridge.to,
                      "the format of OUT: tagtext, or any format pandoc writes (by default from "
                      "the extension; tagged text otherwise)");
  AddHostOptions(convert, c.host);
  AddInputOptions(convert, c.host.input);  // -q and --strict come with the bridge's options
  AddBridgeOptions(convert, c.bridge);
}

void AddRoundTripCommand(CLI::App& app, CommandLine& c) {
  CLI::App* roundtrip = app.add_subcommand("roundtrip",
                                           "import, export and import again; say whether every "
                                           "paragraph survived (0 same, 1 different, 2 trouble, 3 "
                                           "not read to the end)");
  roundtrip->add_option("FILE", c.in, "the tagged-text file, or - for standard input")->required();
  AddHostOptions(roundtrip, c.host);
  AddInputOptions(roundtrip, c.host.input);
  AddTellOptions(roundtrip, c.host.tell);
  roundtrip->add_flag("--progress", gProgress, "show bytes done, the rate and the time left");
}

int RunImport(CommandLine& c) {
  BatchOptions asked = c.batch;
  asked.output = c.out;
  if (!IsBatch(asked)) return ImportCommand(c.batch.inputs[0], c.to, c.out, c.host, c.bridge);
  c.batch.output = c.out;
  c.batch.progress = gProgress;
  NameTheResults(c.importCommand, c.batch);
  std::string ext = ExtensionFor(c.to.empty() ? "listing" : c.to);
  return RunBatch(c.batch, ext, [&](const std::string& file, const std::string& output) {
    return ImportCommand(file, c.to, output, c.host, c.bridge);
  });
}

int RunConvert(CommandLine& c) {
  if (c.convertOut.empty() && c.batch.report.empty() && !c.batch.recursive &&
      !RunsAsBatch(c.batch)) {
    if (c.convertPaths.size() != 2) {
      std::cerr << "tagtext: convert takes IN and OUT, or several inputs with -o DIR/ or -o "
                   "PATTERN\nRun 'tagtext --help' for the commands.\n";
      return kUsage;
    }
    return ConvertCommand(c.convertPaths[0], c.convertPaths[1], c.host, c.bridge);
  }
  c.batch.inputs = c.convertPaths;
  c.batch.output = c.convertOut;
  c.batch.progress = gProgress;
  NameTheResults(c.convertCommand, c.batch);
  return RunBatch(c.batch, ExtensionFor(c.bridge.to),
                  [&](const std::string& file, const std::string& output) {
                    return ConvertCommand(file, output, c.host, c.bridge);
                  });
}

// The command the line named, its options parsed.
int RunParsed(CommandLine& c) {
  HostOptions& host = c.host;
  host.tell.strict = host.tell.strict || c.bridge.report.strict;
  host.tell.quiet = host.tell.quiet || c.bridge.report.quiet;
  host.tell.json = c.bridge.findingsFormat == "json";  // the findings in the losses' form
  if (c.checkCommand->parsed()) {
    NameTheResults(c.checkCommand, c.check.batch);
    ToolProfile profile;
    if (!BuildProfile(host, profile)) return kFailed;
    if (!LoadStyleList(c.styleList, c.check.styles)) return kFailed;
    return RunCheck(c.check, profile.host, ToInputOptions(host.input, host.plain));
  }
  if (c.diffCommand->parsed()) {
    ToolProfile profile;
    if (!BuildProfile(host, profile)) return kExitUsage;
    return RunDiff(c.diff, profile.host, ToInputOptions(host.input, host.plain));
  }
  if (c.lspCommand->parsed()) {
    lsp::ServerSettings settings;
    if (!BuildProfile(host, settings.profile)) return kFailed;
    settings.input = ToInputOptions(host.input, host.plain);
    if (!LoadStyleList(c.styleList, settings.styles)) return kFailed;
    return lsp::RunLanguageServer(std::cin, std::cout, settings);
  }
  if (c.importCommand->parsed()) return RunImport(c);
  if (c.exportCommand->parsed()) return ExportCommand(c.in, c.out, host, c.bridge);
  if (c.convertCommand->parsed()) return RunConvert(c);
  return RoundTripCommand(c.in, host);
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  CLI::App app{
      "Reads and writes tagged-text files through the tagtext filter module, as a host would.",
      "tagtext"};
  app.set_version_flag("--version",
                       "tagtext " TAGTEXT_RELEASE_VERSION " (commit " TAGTEXT_BUILD_COMMIT ")");
  app.require_subcommand(1);
  app.footer(
      "Exit codes: 0 done, 1 failure (or a finding under --strict), 2 usage errors, 3 the import "
      "did not read the file to its end (roundtrip: 0 same, 1 different, 2 trouble, 3 not read "
      "to the end).");
  CommandLine c;
  AddCheckCommand(app, c);
  AddDiffCommand(app, c);
  AddLspCommand(app, c);
  AddImportCommand(app, c);
  AddExportCommand(app, c);
  AddConvertCommand(app, c);
  AddRoundTripCommand(app, c);
  InstallInterruptCleanup();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::cerr << "tagtext: " << e.what() << "\n"
              << "Run 'tagtext --help' for the commands.\n";
    return kUsage;
  }
  return RunParsed(c);
}

}  // namespace tagtext::tool
