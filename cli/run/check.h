// The check: a file's bytes imported as the tool imports them, and every
// place where the import drops, cuts or changes what the file says. The core
// is a function over bytes and settings (the web page calls it too); the
// command around it reads the files and prints.
#pragma once

#include <string>
#include <vector>

#include "cli/findings/findings_report.h"
#include "cli/run/batch.h"
#include "cli/run/module_input.h"
#include "cli/run/style_check.h"
#include "cli/support/input_text.h"
#include "host/reference_host.h"

namespace CLI {
class App;
}

namespace tagtext::tool {

// Exit codes shared by the commands that import: 3 says the import left part
// of the file unread (a paragraph cut at the bound, an early end-of-file
// mark), whatever else went well.
constexpr int kExitDone = 0, kExitFailed = 1, kExitUsage = 2, kExitUnread = 3;

struct ImportOutcome {
  bool ran = false;  // false: the import could not be run (see error)
  std::string error;
  host::ImportRecord record;
  std::vector<Report> reports;  // in file order, placed in the original bytes
  bool unread = false;          // part of the file was not read
};

// Imports `original` with the host settings, after preparing it by `input`.
// The module reads from a file: the prepared bytes go to a private temporary
// file, unless `unchangedPath` names a file that holds the original bytes
// and the preparation left them as they are. Nothing else is read or written.
// With `each`, every paragraph goes to it as it is complete and the record
// keeps none. The job is one of its own: imports run side by side on threads.
ImportOutcome ImportBytes(const std::string& original, const host::HostSettings& host,
                          const InputOptions& input, const std::string& unchangedPath = "",
                          const host::ReferenceHost::ParagraphSink* each = nullptr);

// The check over bytes: the findings, in file order.
inline std::vector<Report> CheckBytes(const std::string& original, const host::HostSettings& host,
                                      const InputOptions& input) {
  return ImportBytes(original, host, input).reports;
}

// -q and --strict, for the commands that import or export.
void AddTellOptions(CLI::App* app, TellOptions& tell);

// What an import told its user, for the command's exit code.
struct ImportVerdict {
  bool unread = false;
  size_t findings = 0;
};

// How many findings of a code an import tells (the rest it counts): what
// ModuleInput::KeepLost and HoldWhatIsTold are given.
size_t HeldOfACode(const TellOptions& tell);
// Before an import job: the collector holds only what TellImport tells of
// its findings, the first of each code and the latest, and counts the rest,
// so that memory stays flat however many findings a file holds.
void HoldWhatIsTold(FindingCollector& collector, const TellOptions& tell);
// Tells what an import job on `input` found (what `collector` took, as the
// module reported it) and what its status words say, on standard error;
// fills the verdict.
void TellImport(const std::string& name, const ModuleInput& input, FindingCollector& collector,
                const host::ImportRecord& record, const host::HostSettings& host,
                const TellOptions& tell, ImportVerdict& verdict);

// The exit code of a command whose job went well (`done`): 3 when the file
// was not read to its end, 1 under --strict when there was a finding.
int Conclude(const ImportVerdict& verdict, const TellOptions& tell, int done);

// Collects the findings of the export jobs `host` runs while it lives, and
// tells them (Tell returns their number).
class ExportListener {
 public:
  explicit ExportListener(host::ReferenceHost& host) : collector_(host) {}
  size_t Tell(const std::string& file, const TellOptions& tell) {
    return TellFindings(file, ExportReports(collector_.Take()), tell);
  }

 private:
  FindingCollector collector_;
};

// The check command, added to the command line; Run gives its exit code.
struct CheckCommand {
  std::vector<std::string> files;
  std::string format = "text";
  bool strict = false;
  bool all = false;
  long long max = -1;
  BatchOptions batch;  // -r, -j and --report: the files in worker processes
  StyleList styles;    // --styles: the target document's styles, fonts and colours
};

// The option text of --input-encoding, --line-ends and --eof-mark.
struct InputOptionText {
  std::string encoding, lineEnds = "crlf", eofMark = "ends";
};
void AddInputOptions(CLI::App* app, InputOptionText& text);
InputOptions ToInputOptions(const InputOptionText& text, bool plain);

int RunCheck(const CheckCommand& command, const host::HostSettings& host,
             const InputOptions& input);

}  // namespace tagtext::tool
