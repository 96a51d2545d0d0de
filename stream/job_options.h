// What both directions read from the host at the start of a job.
#pragma once

#include <cstdint>

#include "tagtext/host_services.h"

namespace tagtext {

inline constexpr uint32_t kDefaultTagNameCapacity = 128;  // at most 127 characters are kept

struct JobOptions {
  uint32_t* statusWord = nullptr;
  uint32_t* flagsWord = nullptr;
  bool plainMode = false;
  bool doubledBrackets = false;
  char defaultTagName[kDefaultTagNameCapacity] = {};
};

// The five host calls of a job start, in their fixed order: OnJobStart,
// GetStatusWord, GetFlagsWord, GetDefaultTagName, GetOptions.
void LoadJobOptions(HostServices& host, JobOptions& options);

}  // namespace tagtext
