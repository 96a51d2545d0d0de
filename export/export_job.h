// The export job: everything one export needs, in one object.
#pragma once

#include <cstdint>

#include "filter/host_services.h"
#include "filter/job_options.h"
#include "platform/platform.h"

namespace tagtext {

struct ExportJob {
  HostServices* host = nullptr;
  platform::FileHandle file = platform::kNoFile;
  uint8_t* outputBuffer = nullptr;
  JobOptions options;
};

bool OpenExportJob(ExportJob& job, const char* path, HostServices* host);
bool IsExportJobOpen(const ExportJob& job);
void ExportParagraph(ExportJob& job, const char* labelText, const char* tagName,
                     const uint8_t* stream, uint32_t tableFlags);
void CloseExportJob(ExportJob& job);

}  // namespace tagtext
