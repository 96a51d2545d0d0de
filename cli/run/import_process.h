// An import job in a child process, its paragraphs arriving through a pipe
// as the module delivers them. The module holds one job per process: a
// command that exports (convert) or imports again (roundtrip) while an
// import's paragraphs arrive runs that import here.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "cli/findings/findings_report.h"
#include "host/reference_host.h"

namespace tagtext::tool {

// In a child just forked: makes the system end it (SIGTERM, which removes
// its temporary files) when `parent` ends, however it ends, SIGKILL included, so that no child runs
// on and writes for a command that is gone. Where the system has no such request, nothing changes.
void EndWithParent(pid_t parent);

class ImportProcess {
 public:
  ImportProcess() = default;
  ~ImportProcess();
  ImportProcess(const ImportProcess&) = delete;
  ImportProcess& operator=(const ImportProcess&) = delete;

  // Starts the job on `path` (a file the module can open).
  bool Start(const std::string& path, const host::HostSettings& settings, std::string* error);
  // The next paragraph; false at the end of the job, with `error` set when
  // the child failed rather than finished.
  bool Next(host::DeliveredParagraph& paragraph, std::string* error);
  // After Next gave false without an error: initResult, status, flags and
  // the paragraphs delivered.
  const host::ImportRecord& result() const { return result_; }
  pid_t pid() const { return child_; }
  // The findings the module reported in the child, as they arrived.
  const std::vector<RawFinding>& findings() const { return findings_; }

 private:
  void Stop();
  pid_t child_ = -1;
  std::FILE* from_ = nullptr;
  host::ImportRecord result_;
  std::vector<RawFinding> findings_;
};

}  // namespace tagtext::tool
