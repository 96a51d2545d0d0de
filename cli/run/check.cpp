// The check core and the check command.
#include "cli/run/check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>

#include "cli/findings/sarif_log.h"
#include "cli/support/host_text.h"
#include "cli/support/output.h"
#include "cli/support/progress.h"

#ifndef TAGTEXT_VERSION
// The build may define the version; this fallback keeps the file compiling without it. Here it
// goes into the SARIF log.
#define TAGTEXT_VERSION "0"
#endif

namespace tagtext::tool {

namespace {

// How many findings of a code are listed before the rest fold into the
// last: three, or with --all (and import's --format json) ten thousand.
// Past that even --all counts them rather than lists them, so that memory
// stays flat in their number.
constexpr size_t kFoldKeep = 3, kAllKeep = 10000;

// Those left out as they came (`passed`, by code) are the last kept one's like.
void AddPassed(std::vector<Report>& reports, std::map<uint16_t, uint64_t> passed) {
  // The walk goes from the end so that the count lands on the last report of its code, and erasing
  // the entry keeps an earlier report of that code from getting it again. With three reports of
  // code 7 and 40 passed, the third gains 40 in `alike` and the first two stay as they were. A
  // report with a `lossCode` is stepped over.
  for (auto it = reports.rbegin(); it != reports.rend() && !passed.empty(); ++it) {
    auto p = passed.find(it->code);
    if (p == passed.end() || !it->lossCode.empty()) continue;
    it->alike += p->second;
    passed.erase(p);
  }
}

// A private temporary file holding `bytes`; "" when it cannot be made.
std::string TempFileWith(const std::string& bytes) {
  // Mode 0600 keeps the user's text from other accounts while it lies in the temporary folder. An
  // empty name falls straight through to the return, with errno as MakeTemporary left it.
  std::string name = MakeTemporary(TemporaryFolder(), "input", 0600);
  if (name.empty() || host::WriteWholeFile(name, bytes)) return name;
  const int saved = errno;  // the caller says why
  // Removing the half-written file may itself change errno, hence the copy taken before and put
  // back after.
  RemoveTemporary(name);
  errno = saved;
  return "";
}

}  // namespace

// Imports bytes already in memory. The module reads from a path, so the prepared bytes go to a
// temporary file unless `unchangedPath` can stand for them. The raw findings are then turned into
// reports against both the original and the prepared bytes. `unchangedPath`, when given, must name
// a file that holds `original`, since nothing here compares the two.
ImportOutcome ImportBytes(const std::string& original, const host::HostSettings& host,
                          const InputOptions& input, const std::string& unchangedPath,
                          const host::ReferenceHost::ParagraphSink* each) {
  ImportOutcome out;
  PreparedInput prepared = PrepareInput(original, input);
  const InputLooks looks = LookAt(original);
  NoteAutoChoices(input, prepared.used, looks.lineEndsFound());
  std::string path = unchangedPath, temp;
  // An identity map alone is not enough: swapping one byte for another leaves each offset in place
  // yet changes the content, so the bytes are compared too.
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
    // The inner block ends the collector and then the host before the temporary file is removed,
    // so neither outlives the file it worked on. The findings must be taken inside it, while the
    // collector still exists.
    host::ReferenceHost h(host, host::OwnJobs());
    FindingCollector collector(h);
    out.record = each != nullptr ? h.Import(path, *each) : h.Import(path);
    raw = collector.Take();
  }
  RemoveTemporary(temp);
  // The temporary file is already gone here, so this early return leaves nothing behind. `ran` is
  // set below, which lets a caller tell a file that would not open from one imported without
  // findings.
  if (out.record.initResult == 0) {
    out.error = "cannot open the file";
    return out;
  }
  out.ran = true;
  out.reports = ImportReports(raw, ImportContext{original, prepared, input, looks});
  // Two signs count as unread: the module's own cut status, or a report that by itself means the
  // rest of the file was left.
  out.unread = out.record.status == TAGTEXT_STATUS_CUT;
  for (const Report& r : out.reports) out.unread = out.unread || LeftFileUnread(r);
  return out;
}

// The flags are bound by reference: `tell` must live until the command line has been parsed, and
// holds the values only after that.
void AddTellOptions(CLI::App* app, TellOptions& tell) {
  app->add_flag("-q,--quiet", tell.quiet, "say nothing of the findings");
  app->add_flag("--strict", tell.strict,
                "fail (exit 1, nothing written) when the import or the export has any finding");
}

// One bound for two places, what the collector holds and where the reports fold, so that the two
// cannot drift apart.
size_t HeldOfACode(const TellOptions& tell) { return tell.json ? kAllKeep : kFoldKeep; }

// To be called before the import starts, since the bound works on findings as they arrive.
// TellImport later asks the same collector for the counts of those it did not hold.
void HoldWhatIsTold(FindingCollector& collector, const TellOptions& tell) {
  collector.KeepFirstAndLast(HeldOfACode(tell),
                             {static_cast<uint16_t>(FindingCode::kEarlyEndOfFileMark),
                              static_cast<uint16_t>(FindingCode::kParagraphCut)});
}

// Places the held findings, folds them, adds the counts of those never held, and only then counts
// and prints. The verdict is filled even under --quiet, because Conclude takes the exit status
// from it.
void TellImport(const std::string& name, const ModuleInput& input, FindingCollector& collector,
                const host::ImportRecord& record, const host::HostSettings& host,
                const TellOptions& tell, ImportVerdict& verdict) {
  const std::string shown = name == "-" ? "standard input" : name;
  std::vector<Report> reports = input.Place(collector.Take());
  verdict.unread = record.status == TAGTEXT_STATUS_CUT;
  for (const Report& r : reports) verdict.unread = verdict.unread || LeftFileUnread(r);
  std::map<uint16_t, uint64_t> passed = collector.Passed();
  if (input.lostPassed() > 0)
    passed[static_cast<uint16_t>(ToolFindingCode::kCharacterWithoutHostByte)] += input.lostPassed();
  // Folding comes first, so that the passed counts are added to a report that stays in the list.
  FoldAlike(reports, HeldOfACode(tell));
  AddPassed(reports, std::move(passed));
  verdict.findings = 0;
  // Each report stands for itself and those folded into it. Three reports of a code with 47 folded
  // into the last give 1 + 1 + 48 = 50 findings; a note adds nothing.
  for (const Report& r : reports) verdict.findings += IsNote(r.code) ? 0 : 1 + r.alike;
  TellFindings(name == "-" ? "<stdin>" : name, reports, tell);
  // What the status words say, when no finding has said it with its place.
  bool cutTold = false, defaultTold = false;
  for (const Report& r : reports) {
    cutTold = cutTold || r.code == static_cast<uint16_t>(FindingCode::kParagraphCut);
    defaultTold = defaultTold || r.code == static_cast<uint16_t>(FindingCode::kDefaultTagSkipped);
  }
  // Skipped when a report already told of the cut, which would otherwise be counted twice. The
  // count goes up before --quiet is looked at, so --strict still fails a silent run.
  if (!cutTold && record.status == TAGTEXT_STATUS_CUT) {
    ++verdict.findings;
    if (!tell.quiet)
      std::cerr << "tagtext: " << shown
                << ": warning: the import stopped early: a paragraph reached the paragraph "
                   "buffer's bound and was cut, and the rest of the file was not read\n";
  }
  if (!defaultTold && (record.flags & 1u) != 0) {
    ++verdict.findings;
    if (!tell.quiet)
      std::cerr << "tagtext: " << shown
                << ": warning: paragraphs tagged with the default tag name \""
                << Utf8FromHost(host.defaultTagName) << "\" were not delivered\n";
  }
}

// An unread file outranks the rest: its status is returned with or without --strict. Otherwise
// `done` passes through unless --strict met a finding.
int Conclude(const ImportVerdict& verdict, const TellOptions& tell, int done) {
  if (verdict.unread) return kExitUnread;
  if (tell.strict && verdict.findings > 0) return kExitFailed;
  return done;
}

void AddInputOptions(CLI::App* app, InputOptionText& text) {
  // IsMember refuses any other value while the command line is parsed, which is why ToInputOptions
  // does not look at what its parsers return.
  app->add_option("--input-encoding", text.encoding,
                  "the file's encoding: its bytes 128 and above become the format's character "
                  "codes (utf-8, windows-1252, mac-roman, cp437, cp850, latin-1), or auto: each "
                  "file as UTF-8 when it is valid UTF-8, else as Windows-1252")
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
  // An encoding that was not given leaves the default of InputOptions in place.
  if (!text.encoding.empty()) ParseEncoding(text.encoding, o.encoding);
  ParseLineEnds(text.lineEnds, o.lineEnds);
  ParseEndOfFileMark(text.eofMark, o.endOfFileMark);
  o.plain = plain;
  return o;
}

namespace {

// One file's check; `error` set when it could not be checked.
struct FileCheck {
  // Empty means the check was made; callers test this first and drop the other fields when it is
  // set.
  std::string error;
  // Even --all folds, at ten thousand reports of a code instead of three.
  std::vector<Report> reports;  // in file order, folded unless --all
  bool unread = false;
  uint64_t paragraphs = 0;
};

// Opens and prepares the file, imports it for its findings alone, adds the style findings from a
// second reading, then sorts and folds the lot. Both the batch workers and the in-process run come
// through here.
FileCheck CheckFile(const std::string& name, const host::HostSettings& host,
                    const InputOptions& input, bool all, const StyleList& styles,
                    bool showProgress = false) {
  FileCheck out;
  // The same bound serves the lost characters, the collector, the style check and the final fold.
  const size_t keep = all ? kAllKeep : kFoldKeep;
  ModuleInput source(input);
  source.KeepLost(keep);
  source.ShowProgress(showProgress);
  struct stat info {};
  // A failed stat is no error yet: it falls through to Open, which gives the reason. Standard
  // input skips both tests, which is what makes the advice in the device message work.
  if (name != "-" && ::stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    out.error = "is a directory";
  } else if (name != "-" && ::stat(name.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
    out.error =
        "is a character device, not a file (to read one anyway, give it on standard input: - "
        "< " +
        name + ")";
  } else if (!source.Open(name, &out.error)) {
    // Without some text here a failed open would pass for a checked file, as an empty `error`
    // means success.
    if (out.error.empty()) out.error = "cannot read the file";
  }
  if (!out.error.empty()) return out;
  host::ImportRecord record;
  std::vector<RawFinding> raw;
  std::map<uint16_t, uint64_t> passed;  // left out as they came, by code
  {
    host::ReferenceHost h(host);
    FindingCollector collector;
    // Folded alike below: only the findings that stay are held, the rest
    // counted, so that memory is flat in their number, whatever the options.
    collector.KeepFirstAndLast(keep, {static_cast<uint16_t>(FindingCode::kEarlyEndOfFileMark),
                                      static_cast<uint16_t>(FindingCode::kParagraphCut)});
    // The paragraphs are not kept: a check holds the findings only.
    // --progress: how far the module has read the file, as import shows it.
    struct stat read {};
    // Taken from the path the module reads, since the offsets shown against it are offsets in that
    // file. What is not a regular file has no size to measure, and gets 0.
    const uint64_t size = ::stat(source.path().c_str(), &read) == 0 && S_ISREG(read.st_mode)
                              ? static_cast<uint64_t>(read.st_size)
                              : 0;
    Progress progress(name == "-" ? "standard input" : name, size, showProgress);
    ReadOffset offset(::getpid(), source.path());
    uint64_t count = 0;
    record = h.Import(source.path(), [&](host::DeliveredParagraph&) {
      // Updates come at paragraphs 1, 65, 129 and so on, so the read offset is not asked for at
      // each one. With progress off the counter does not even move.
      if (progress.shown() && (count++ & 63) == 0) progress.Update(offset.Get());
    });
    progress.Done();
    raw = collector.Take();
    passed = collector.Passed();
  }
  if (source.lostPassed() > 0)
    passed[static_cast<uint16_t>(ToolFindingCode::kCharacterWithoutHostByte)] +=
        source.lostPassed();
  if (record.initResult == 0) {
    out.error = "cannot open the file";
    return out;
  }
  out.paragraphs = record.delivered;
  out.reports = source.Place(raw);
  if (styles.given) {
    std::vector<Report> more;
    // This reads the user's own file again, not the prepared one. Style findings beyond the bound
    // are added to the same `passed` counts as the import's.
    if (!CheckStylesInFile(source.originalPath(), styles, host, input, more, keep, &passed)) {
      out.error = "cannot read the file again for the style list";
      return out;
    }
    out.reports.insert(out.reports.end(), more.begin(), more.end());
    // Stable, so that at equal offsets the import's findings stay ahead of the style ones appended
    // after them. It must come before the fold, which then meets the reports in file order.
    std::stable_sort(out.reports.begin(), out.reports.end(),
                     [](const Report& a, const Report& b) { return a.offset < b.offset; });
  }
  out.unread = record.status == TAGTEXT_STATUS_CUT;
  for (const Report& r : out.reports) out.unread = out.unread || LeftFileUnread(r);
  FoldAlike(out.reports, keep);
  AddPassed(out.reports, std::move(passed));
  return out;
}

// One finding as the format lists it; a SARIF log's findings go out as
// JSON lines, gathered into the log at the end.
std::string Listed(const std::string& shownName, const Report& r, const std::string& format) {
  // dump() without an indent gives one line, with line breaks inside strings escaped. The batch
  // relies on that when it splits a worker's output at line ends.
  if (format == "json" || format == "sarif") return JsonFinding(shownName, r).dump();
  if (format == "github") return GithubLine(JsonFinding(shownName, r));
  return GnuLine(shownName, r);
}

struct CheckTotals {
  // `total` and `shown` count findings, not lines, so a folded line adds its whole weight. `files`
  // includes the failed ones, which the summary takes off again.
  uint64_t files = 0, total = 0, shown = 0, filesWithFindings = 0, unreadFiles = 0, failed = 0;
};

void PrintSummary(const CheckTotals& t, bool json) {
  if (json) {
    nlohmann::json summary = {{"type", "summary"},
                              {"files", t.files},
                              {"failed", t.failed},
                              {"filesWithFindings", t.filesWithFindings},
                              {"findings", t.total},
                              {"shown", t.shown},
                              {"filesNotReadToTheEnd", t.unreadFiles}};
    std::cout << summary.dump() << "\n";
    return;
  }
  // With 5 files, 1 failed, 12 findings in 2 files and 9 shown, the line tells of 12 findings in 2
  // of 4 files, 9 shown, and 1 file that could not be checked.
  std::string line = "tagtext check: ";
  if (t.total == 0)
    line += "no findings in " + Plural(t.files - t.failed, "file", "files");
  else
    line += Plural(t.total, "finding", "findings") + " in " + std::to_string(t.filesWithFindings) +
            " of " + Plural(t.files - t.failed, "file", "files");
  if (t.shown < t.total) line += " (" + std::to_string(t.shown) + " shown)";
  if (t.unreadFiles > 0)
    line += "; " + Plural(t.unreadFiles, "file was", "files were") + " not read to the end";
  if (t.failed > 0) line += "; " + Plural(t.failed, "file", "files") + " could not be checked";
  // On standard error, as compilers put theirs: standard output then holds
  // the findings alone, for a quickfix list or grep.
  std::cout << std::flush;
  std::cerr << line << "\n";
}

// Whether --max leaves room for a line that stands for `weight` findings.
bool Room(const CheckCommand& command, CheckTotals& t, uint64_t weight) {
  // The total grows even when the line is refused, so call this once for each line. The cap is
  // tested before the weight is added and may be overshot: with --max 4 and weights 1, 1, 5, 1,
  // the first three lines are listed (7 shown) and the fourth is only counted (total 8). A
  // negative max means no cap.
  t.total += weight;
  if (command.max >= 0 && t.shown >= static_cast<uint64_t>(command.max)) return false;
  t.shown += weight;
  return true;
}

// Several files and folders in worker processes, with a record for each:
// every worker lists all of its file's findings, and the cap of --max is
// kept here, as the files end.
int RunCheckBatch(const CheckCommand& command, const host::HostSettings& host,
                  const InputOptions& input) {
  const bool json = command.format == "json";
  const bool sarif = command.format == "sarif";
  std::vector<nlohmann::json> gathered;
  BatchOptions batch = command.batch;
  batch.inputs = command.files;
  batch.outputs = false;
  CheckTotals t;
  int rc = RunBatch(
      batch, "",
      [&](const std::string& name, const std::string&) {
        // This lambda runs in a worker process, so changes to `t` or `gathered` would be lost
        // there; results travel back through standard output and the job's stats.
        FileCheck c = CheckFile(name, host, input, command.all, command.styles);
        if (!c.error.empty()) {
          std::cerr << "tagtext: " << name << ": " << c.error << "\n";
          return kExitFailed;
        }
        JobStats& stats = CurrentJobStats();
        // Set only after a successful check, so the callback can tell a file that could not be
        // checked from one that --strict failed over its findings.
        stats.checked = true;
        stats.unread = c.unread;
        stats.paragraphs = c.paragraphs;
        for (const Report& r : c.reports) {
          std::cout << Listed(name, r, command.format) << "\n";
          // A note is listed, but counts as no finding (nor for --strict).
          const uint64_t weight = IsNote(r.code) ? 0 : 1 + r.alike;
          // One entry for each line written, in the same order, notes included with weight 0; the
          // callback pairs lines and weights by position.
          stats.listed.push_back(weight);
          stats.findings += weight;
        }
        return command.strict && stats.findings > 0 ? kExitFailed : kExitDone;
      },
      [&](const JobEnd& end) {
        ++t.files;
        if (!end.stats.checked) {
          ++t.failed;
          return;
        }
        if (end.stats.findings > 0) ++t.filesWithFindings;
        if (end.stats.unread) ++t.unreadFiles;
        size_t line = 0;
        for (size_t at = 0; at < end.out.size() && line < end.stats.listed.size(); ++line) {
          size_t stop = end.out.find('\n', at);
          if (stop == std::string::npos) stop = end.out.size();
          if (Room(command, t, end.stats.listed[line])) {
            // A log is one JSON document, so its findings are parsed back and held until the last
            // file has ended.
            if (sarif)
              gathered.push_back(nlohmann::json::parse(end.out.substr(at, stop - at)));
            else
              std::cout.write(end.out.data() + at, static_cast<std::streamsize>(stop + 1 - at));
          }
          at = stop + 1;
        }
        // Weights left without a line still count towards the total, though not as shown.
        for (; line < end.stats.listed.size(); ++line) t.total += end.stats.listed[line];
      });
  if (rc == kExitUsage) return rc;
  if (sarif)
    std::cout << SarifLog(gathered, TAGTEXT_VERSION).dump(2) << "\n";
  else
    PrintSummary(t, json);
  // Ranked above findings and failed files, so that a caller knows a new run may help. The summary
  // or log has been written by then.
  if (rc == kBatchRetry) return rc;  // a fault of the run: to be run again
  return rc != 0 || t.failed > 0 || (command.strict && t.total > 0) ? kExitFailed : kExitDone;
}

}  // namespace

int RunCheck(const CheckCommand& command, const host::HostSettings& host,
             const InputOptions& input) {
  const BatchOptions& b = command.batch;
  // Several files without -r, -j or --report stay in this process, in the order given.
  if (b.recursive || !b.report.empty() || b.jobs > 1 || RunsAsBatch(b))
    return RunCheckBatch(command, host, input);
  const bool json = command.format == "json";
  const bool sarif = command.format == "sarif";
  std::vector<nlohmann::json> gathered;
  CheckTotals t;
  for (const std::string& name : command.files) {
    const std::string shownName = name == "-" ? "<stdin>" : name;
    struct stat info {};
    FileCheck c;
    // Asked only when several files are given: a lone FIFO is read, while among others it could
    // hold up the rest. The reason goes into `error`, which keeps CheckFile from being called.
    if (command.files.size() > 1 && name != "-" && ::stat(name.c_str(), &info) == 0)
      c.error = PassedOver(name, info, false);
    if (c.error.empty())
      c = CheckFile(name, host, input, command.all, command.styles, command.batch.progress);
    if (!c.error.empty()) {
      std::cerr << "tagtext: " << (name == "-" ? "standard input" : name) << ": " << c.error
                << "\n";
      ++t.failed;
      continue;
    }
    if (CountFindings(c.reports) > 0) ++t.filesWithFindings;
    if (c.unread) ++t.unreadFiles;
    for (const Report& r : c.reports) {
      // A refused line moves on with `continue`, not `break`, because the remaining reports must
      // still reach the total.
      if (!Room(command, t, IsNote(r.code) ? 0 : 1 + r.alike)) continue;
      if (sarif)
        gathered.push_back(JsonFinding(shownName, r));
      else
        std::cout << Listed(shownName, r, command.format) << "\n";
    }
  }
  t.files = command.files.size();
  if (sarif)
    std::cout << SarifLog(gathered, TAGTEXT_VERSION).dump(2) << "\n";  // stdout holds the log alone
  else
    PrintSummary(t, json);
  if (t.failed > 0) return kExitFailed;
  // Judged by the total, not by what was shown, so --max cannot turn a strict failure into a
  // success.
  return command.strict && t.total > 0 ? kExitFailed : kExitDone;
}

}  // namespace tagtext::tool
