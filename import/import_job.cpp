// Placeholder until the import driver lands: no job can be opened.
#include "import/import_job.h"

namespace tagtext {

bool OpenImportJob(ImportJob&, const char*, HostServices*) { return false; }
bool IsImportJobOpen(const ImportJob& job) { return job.file != platform::kNoFile; }
void RunImportJob(ImportJob&) {}
void CloseImportJob(ImportJob&) {}

}  // namespace tagtext
