// Placeholder until the export lands: Init honestly reports that it cannot
// start a job.
#include "export/export_job.h"

namespace tagtext {

bool OpenExportJob(ExportJob&, const char*, HostServices*) { return false; }
bool IsExportJobOpen(const ExportJob& job) { return job.file != platform::kNoFile; }
void ExportParagraph(ExportJob&, const char*, const char*, const uint8_t*, uint32_t) {}
void CloseExportJob(ExportJob&) {}

}  // namespace tagtext
