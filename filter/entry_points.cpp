// The six entry points. They are thin: each forwards to the job of its
// direction. The module owns one job of each direction, and at most one of
// the two is open at a time.
#include "export/export_job.h"
#include "import/import_job.h"
#include "stream/findings_channel.h"
#include "tagtext/filter_api.h"

namespace {

tagtext::ImportJob importJob;
tagtext::ExportJob exportJob;

// Set while an entry point runs. A host callback that calls an entry point
// again finds it set: that call does nothing and returns 0, so no job is
// opened, run or closed under the feet of the one that called the host.
bool entryPointRunning = false;

class EntryPoint {
 public:
  EntryPoint() : entered_(!entryPointRunning) { entryPointRunning = true; }
  ~EntryPoint() {
    if (entered_) entryPointRunning = false;
  }
  EntryPoint(const EntryPoint&) = delete;
  EntryPoint& operator=(const EntryPoint&) = delete;
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

// Runs an entry point's body, or returns 0 when another entry point is
// running (a host callback that calls back in).
template <class Body>
int32_t Entered(Body body) {
  EntryPoint entry;
  if (!entry.entered()) return 0;
  return body();
}

// A host that starts a job while another is open gets the open one finished
// first, as its Exit would: nothing leaks and no written byte is lost.
void FinishOpenJob() {
  tagtext::CloseImportJob(importJob);
  tagtext::CloseExportJob(exportJob);
}

}  // namespace

namespace tagtext {

// Not one of the entry points: the tool's way in, never exported.
void SetFindingSink(FindingSink sink, void* context) {
  importJob.findings = {sink, context};
  exportJob.findings = {sink, context};
}

}  // namespace tagtext

extern "C" {

TAGTEXT_EXPORT int32_t TAGTEXT_CALL FilterImportInit(const char* path, HostServices* host) {
  return Entered([&] {
    FinishOpenJob();
    if (path == nullptr || host == nullptr) return 0;
    return tagtext::OpenImportJob(importJob, path, host) ? 1 : 0;
  });
}

TAGTEXT_EXPORT int32_t TAGTEXT_CALL FilterImportData(void) {
  return Entered([] {
    if (tagtext::IsImportJobOpen(importJob)) tagtext::RunImportJob(importJob);
    return 1;
  });
}

TAGTEXT_EXPORT int32_t TAGTEXT_CALL FilterImportExit(void) {
  return Entered([] {
    tagtext::CloseImportJob(importJob);
    return 1;
  });
}

TAGTEXT_EXPORT int32_t TAGTEXT_CALL FilterExportInit(const char* path, HostServices* host) {
  return Entered([&] {
    FinishOpenJob();
    if (path == nullptr || host == nullptr) return 0;
    return tagtext::OpenExportJob(exportJob, path, host) ? 1 : 0;
  });
}

TAGTEXT_EXPORT int32_t TAGTEXT_CALL FilterExportData(const char* labelText, const char* tagName,
                                                     const uint8_t* stream, uint32_t tableFlags) {
  return Entered([&] {
    if (tagtext::IsExportJobOpen(exportJob) && stream != nullptr)
      tagtext::ExportParagraph(exportJob, labelText != nullptr ? labelText : "",
                               tagName != nullptr ? tagName : "", stream, tableFlags);
    return 1;
  });
}

TAGTEXT_EXPORT int32_t TAGTEXT_CALL FilterExportExit(void) {
  return Entered([] {
    tagtext::CloseExportJob(exportJob);
    return 1;
  });
}

}  // extern "C"
