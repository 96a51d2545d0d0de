// Collects the module's findings through its sink, their bytes copied, for
// a program that links the module in (the tool, the tests). A host that
// loads the module never sees a finding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stream/findings.h"

namespace tagtext::host {

// A finding as the module reported it, its bytes copied.
struct RawFinding {
  uint16_t code = 0;
  uint64_t fileOffset = 0;
  uint32_t paragraph = 0;
  uint32_t streamOffset = 0;
  uint64_t count = 0;
  std::string bytes;
  uint8_t place = 0;  // export: an ExportPlace
  uint32_t textOffset = 0;
};

class ReferenceHost;

// Collects what the module reports while it is set as the sink; the
// constructor sets it, the destructor takes it away again. Without a host it
// is the default job's sink (the entry points); with one, that host's.
class FindingCollector {
 public:
  FindingCollector();
  explicit FindingCollector(ReferenceHost& host);
  ~FindingCollector();
  FindingCollector(const FindingCollector&) = delete;
  FindingCollector& operator=(const FindingCollector&) = delete;

  void Add(const Finding& finding);
  std::vector<RawFinding> Take() {
    std::vector<RawFinding> taken;
    taken.swap(findings_);  // empty again for the next job
    return taken;
  }

 private:
  ReferenceHost* host_ = nullptr;
  std::vector<RawFinding> findings_;
};

}  // namespace tagtext::host
