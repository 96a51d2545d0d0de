// The check core and the check command.
#include "cli/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "cli/host_text.h"

namespace tagtext::tool {

namespace {

// A private temporary file holding `bytes`; "" when it cannot be made.
std::string TempFileWith(const std::string& bytes) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/.tagtext-input-XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable buffer ending in a null
  // byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return "";
  ::close(fd);
  // The file already exists at this point, so a failed write has to remove it before giving up.
  if (!host::WriteWholeFile(name.data(), bytes)) {
    std::remove(name.data());
    return "";
  }
  return name.data();
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// Imports bytes held in memory and places the findings in the original bytes, not the prepared
// ones. A nonempty unchangedPath must name a file that holds exactly these original bytes: nothing
// here compares the two.
ImportOutcome ImportBytes(const std::string& original, const host::HostSettings& host,
                          const InputOptions& input, const std::string& unchangedPath) {
  ImportOutcome out;
  PreparedInput prepared = PrepareInput(original, input);
  const InputLooks looks = LookAt(original);
  std::string path = unchangedPath, temp;
  // Import takes a path, so the caller's file can serve only if preparation changed neither
  // positions nor bytes. Otherwise the prepared bytes go to a temporary file.
  if (path.empty() || !prepared.map.identity() || prepared.bytes != original) {
    temp = TempFileWith(prepared.bytes);
    if (temp.empty()) {
      out.error = std::string("cannot make a temporary file: ") + std::strerror(errno);
      return out;
    }
    path = temp;
  }
  std::vector<RawFinding> raw;
  {
    // The collector has to exist before Import runs and be emptied before this block ends; raw
    // outlives both.
    host::ReferenceHost h(host);
    FindingCollector collector;
    out.record = h.Import(path);
    raw = collector.Take();
  }
  // Comes before the result is looked at, so that a failed import leaves no temporary file either.
  if (!temp.empty()) std::remove(temp.c_str());
  if (out.record.initResult == 0) {
    out.error = "cannot open the file";
    return out;
  }
  out.ran = true;
  out.reports = ImportReports(raw, ImportContext{original, prepared, input, looks});
  // Either sign is enough: the status word, or a finding that by itself means the rest of the file
  // was not read.
  out.unread = out.record.status == TAGTEXT_STATUS_CUT;
  for (const Report& r : out.reports) out.unread = out.unread || LeftFileUnread(r);
  return out;
}

// Returns the full number of findings whatever was printed, so quiet, the cap and folding do not
// change the count.
size_t TellFindings(const std::string& file, const std::vector<Report>& reports,
                    const TellOptions& tell) {
  if (tell.quiet || reports.empty()) return reports.size();
  if (tell.json) {  // a program reading them wants them all
    for (const Report& r : reports) std::cerr << JsonFinding(file, r).dump() << "\n";
    return reports.size();
  }
  // Folds a copy, as the caller's list must stay whole.
  std::vector<Report> folded = reports;
  FoldAlike(folded, 3);
  size_t shown = 0, rest = 0;
  for (const Report& r : folded) {
    // The cap counts printed lines, while rest counts findings. With a cap of 2 and three folded
    // reports whose alike is 0, 4 and 2, two lines are printed and rest is 1 + 2 = 3.
    if (shown < tell.cap) {
      std::cerr << GnuLine(file, r) << "\n";
      ++shown;
    } else {
      rest += 1 + r.alike;
    }
  }
  // Where to see them all: check for an import's findings, --format json
  // for the losses of a document read.
  const Report& first = reports.front();
  if (rest > 0)
    std::cerr << "tagtext: " << file << ": " << Plural(rest, "more finding", "more findings")
              << " not shown"
              << (!first.lossCode.empty() ? " (--format json lists them all)"
                  : first.inFile          ? " (tagtext check lists them all)"
                                          : "")
              << "\n";
  return reports.size();
}

void AddTellOptions(CLI::App* app, TellOptions& tell) {
  app->add_flag("-q,--quiet", tell.quiet, "say nothing of the findings");
  app->add_flag("--strict", tell.strict,
                "fail (exit 1, nothing written) when the import or the export has any finding");
}

// Prints the findings with their places and fills the verdict that Conclude turns into an exit
// status. The status and flags words are consulted afterwards, to add what no finding has
// reported.
void TellImport(const std::string& name, const ModuleInput& input,
                const std::vector<RawFinding>& raw, const host::ImportRecord& record,
                const host::HostSettings& host, const TellOptions& tell, ImportVerdict& verdict) {
  // Sentences say "standard input", while finding lines carry "<stdin>" in the place of a file
  // name.
  const std::string shown = name == "-" ? "standard input" : name;
  std::vector<Report> reports = input.Place(raw);
  verdict.unread = record.status == TAGTEXT_STATUS_CUT;
  for (const Report& r : reports) verdict.unread = verdict.unread || LeftFileUnread(r);
  verdict.findings = reports.size();
  TellFindings(name == "-" ? "<stdin>" : name, reports, tell);
  // What the status words say, when no finding has said it with its place.
  bool cutTold = false, defaultTold = false;
  for (const Report& r : reports) {
    cutTold = cutTold || r.code == static_cast<uint16_t>(FindingCode::kParagraphCut);
    defaultTold = defaultTold || r.code == static_cast<uint16_t>(FindingCode::kDefaultTagSkipped);
  }
  if (!cutTold && record.status == TAGTEXT_STATUS_CUT) {
    // Counted even when quiet, so that --strict still fails. An import with no findings but a cut
    // status ends with findings 1 and unread true.
    ++verdict.findings;
    if (!tell.quiet)
      std::cerr << "tagtext: " << shown
                << ": warning: the import stopped early: a paragraph reached the paragraph "
                   "buffer's bound and was cut, and the rest of the file was not read\n";
  }
  // The lowest bit of the flags word stands for paragraphs skipped because of the default tag
  // name.
  if (!defaultTold && (record.flags & 1u) != 0) {
    ++verdict.findings;
    if (!tell.quiet)
      std::cerr << "tagtext: " << shown
                << ": warning: paragraphs tagged with the default tag name \""
                << Utf8FromHost(host.defaultTagName) << "\" were not delivered\n";
  }
}

// An unread file outranks the rest: it gives kExitUnread with or without --strict. Otherwise
// findings fail the run only under --strict, and done is passed through.
int Conclude(const ImportVerdict& verdict, const TellOptions& tell, int done) {
  if (verdict.unread) return kExitUnread;
  if (tell.strict && verdict.findings > 0) return kExitFailed;
  return done;
}

// The IsMember checks reject unknown words while the command line is parsed, which is why
// ToInputOptions can ignore the results of its Parse calls.
void AddInputOptions(CLI::App* app, InputOptionText& text) {
  app->add_option("--input-encoding", text.encoding,
                  "the file's encoding: its bytes 128 and above become the format's character "
                  "codes (utf-8, windows-1252, mac-roman, cp437, cp850, latin-1)")
      ->check(CLI::IsMember(EncodingNames()));
  app->add_option("--line-ends", text.lineEnds,
                  "the file's line ends, made CR LF before the import: crlf (the default: as the "
                  "format reads them), lf, cr, auto (any of the three)")
      ->check(CLI::IsMember({"crlf", "lf", "cr", "auto"}));
  app->add_option("--eof-mark", text.eofMark,
                  "the byte 26: ends (the default: it ends the file, as the format says) or drop "
                  "(taken out, so that the rest is read)")
      ->check(CLI::IsMember({"ends", "drop"}));
}

InputOptions ToInputOptions(const InputOptionText& text, bool plain) {
  InputOptions o;
  // No encoding given leaves the default of InputOptions in place.
  if (!text.encoding.empty()) ParseEncoding(text.encoding, o.encoding);
  ParseLineEnds(text.lineEnds, o.lineEnds);
  ParseEndOfFileMark(text.eofMark, o.endOfFileMark);
  o.plain = plain;
  return o;
}

// Checks the files one after another. One that cannot be read is reported on standard error and
// counted, and the loop goes on; findings and the summary go to standard output.
int RunCheck(const CheckCommand& command, const host::HostSettings& host,
             const InputOptions& input) {
  const bool json = command.format == "json";
  uint64_t total = 0, shown = 0, filesWithFindings = 0, unreadFiles = 0, failed = 0;
  for (const std::string& name : command.files) {
    const std::string shownName = name == "-" ? "<stdin>" : name;
    ModuleInput source(input);
    std::string error;
    struct stat info {};
    // Looked at before Open so that folders and devices get a message of their own; a device such
    // as /dev/zero would never come to an end. stat follows links, so a link to a folder is
    // refused as well.
    if (name != "-" && ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      error = "is a directory";
    } else if (name != "-" && ::stat(name.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
      error =
          "is a character device, not a file (to read one anyway, give it on standard input: - "
          "< " +
          name + ")";
    } else if (!source.Open(name, &error)) {
      if (error.empty()) error = "cannot read the file";
    }
    host::ImportRecord record;
    std::vector<RawFinding> raw;
    if (error.empty()) {
      host::ReferenceHost h(host);
      FindingCollector collector;
      // The paragraphs are not kept: a check holds the findings only.
      record = h.Import(source.path(), [](host::DeliveredParagraph&) {});
      raw = collector.Take();
      if (record.initResult == 0) error = "cannot open the file";
    }
    if (!error.empty()) {
      std::cerr << "tagtext: " << (name == "-" ? "standard input" : name) << ": " << error << "\n";
      ++failed;
      continue;
    }
    ImportOutcome outcome;
    outcome.reports = source.Place(raw);
    outcome.unread = record.status == TAGTEXT_STATUS_CUT;
    // Worked out before the folding below, while each finding is still a report of its own.
    for (const Report& r : outcome.reports) outcome.unread = outcome.unread || LeftFileUnread(r);
    std::vector<Report> reports = std::move(outcome.reports);
    if (!command.all) FoldAlike(reports, 3);
    if (!reports.empty()) ++filesWithFindings;
    if (outcome.unread) ++unreadFiles;
    for (const Report& r : reports) {
      // Counted before the limit is tested, so the summary gives the full number even when fewer
      // are printed.
      total += 1 + r.alike;
      // A negative max means no limit. The limit counts findings, but a folded report is printed
      // whole: with max 5 and 4 shown, a report with alike 3 still appears and brings shown to 8.
      if (command.max >= 0 && shown >= static_cast<uint64_t>(command.max)) continue;
      shown += 1 + r.alike;
      if (json)
        std::cout << JsonFinding(shownName, r).dump() << "\n";
      else
        std::cout << GnuLine(shownName, r) << "\n";
    }
  }
  const uint64_t files = command.files.size();
  if (json) {
    nlohmann::json summary = {{"type", "summary"},
                              {"files", files},
                              {"failed", failed},
                              {"filesWithFindings", filesWithFindings},
                              {"findings", total},
                              {"shown", shown},
                              {"filesNotReadToTheEnd", unreadFiles}};
    std::cout << summary.dump() << "\n";
  } else {
    // The text summary leaves failed files out of its file count, whereas the JSON one gives all
    // files and the failed ones apart. Of 5 files with 1 failed and 2 with findings, it says "in 2
    // of 4 files".
    std::string line = "tagtext check: ";
    if (total == 0)
      line += "no findings in " + Plural(files - failed, "file", "files");
    else
      line += Plural(total, "finding", "findings") + " in " + std::to_string(filesWithFindings) +
              " of " + Plural(files - failed, "file", "files");
    // Folded findings are part of shown, so the two differ only when max held some back.
    if (shown < total) line += " (" + std::to_string(shown) + " shown)";
    if (unreadFiles > 0)
      line += "; " + Plural(unreadFiles, "file was", "files were") + " not read to the end";
    if (failed > 0) line += "; " + Plural(failed, "file", "files") + " could not be checked";
    std::cout << line << "\n";
  }
  // A file that could not be checked fails the command even without --strict; findings do so only
  // with it. Files not read to the end appear in the summary but do not by themselves change the
  // exit status.
  if (failed > 0) return kExitFailed;
  return command.strict && total > 0 ? kExitFailed : kExitDone;
}

}  // namespace tagtext::tool
