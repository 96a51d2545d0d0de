// A host's own pair of jobs: the module's job objects called as the entry
// points are, so that each reference host runs beside any other.
#include "host/reference_host.h"
#include "jobs/jobs.h"

namespace tagtext::host {

namespace {

class OwnJobPair final : public ModuleJobs {
 public:
  int32_t ImportInit(const char* path, HostServices* host) override {
    exporting_.Close();  // one job of the pair at a time, as with the entry points
    return importing_.Open(path, host) ? 1 : 0;
  }
  int32_t ImportData() override {
    importing_.Run();
    return 1;
  }
  int32_t ImportExit() override {
    importing_.Close();
    return 1;
  }
  int32_t ExportInit(const char* path, HostServices* host) override {
    importing_.Close();
    return exporting_.Open(path, host) ? 1 : 0;
  }
  int32_t ExportData(const char* labelText, const char* tagName, const uint8_t* stream,
                     uint32_t tableFlags) override {
    exporting_.Paragraph(labelText, tagName, stream, tableFlags);
    return 1;
  }
  int32_t ExportExit() override {
    exporting_.Close();
    return 1;
  }
  void SetFindingSink(FindingSink sink, void* context) override {
    importing_.SetFindingSink(sink, context);
    exporting_.SetFindingSink(sink, context);
  }

 private:
  jobs::Import importing_;
  jobs::Export exporting_;
};

}  // namespace

std::unique_ptr<ModuleJobs> OwnJobs() { return std::make_unique<OwnJobPair>(); }

}  // namespace tagtext::host
