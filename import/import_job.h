// The import job: everything one import needs, in one object.
#pragma once

#include <cstdint>

#include "filter/host_services.h"
#include "filter/job_options.h"
#include "platform/platform.h"

namespace tagtext {

struct ImportJob {
  HostServices* host = nullptr;
  platform::FileHandle file = platform::kNoFile;
  uint8_t* inputBuffer = nullptr;
  uint8_t* paragraphBuffer = nullptr;
  JobOptions options;
};

bool OpenImportJob(ImportJob& job, const char* path, HostServices* host);
bool IsImportJobOpen(const ImportJob& job);
void RunImportJob(ImportJob& job);
void CloseImportJob(ImportJob& job);

}  // namespace tagtext
