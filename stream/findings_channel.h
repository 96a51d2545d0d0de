// The side channel of findings. Not part of the C interface: the shared
// library does not export it, and a host that loads the module never sees a
// finding. The tool links the module in and sets a sink before Init; the sink
// stays set for the jobs that follow, until it is set to null.
#pragma once

#include "stream/findings.h"

namespace tagtext {

void SetFindingSink(FindingSink sink, void* context);

// What each job carries: the sink in force and its context. Empty, a
// finding site costs one test of `sink`.
struct FindingChannel {
  FindingSink sink = nullptr;
  void* context = nullptr;
  bool on() const { return sink != nullptr; }
};

}  // namespace tagtext
