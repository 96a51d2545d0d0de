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

// Collects what the module reports while it is set as the sink; the
// constructor sets it, the destructor takes it away again.
class FindingCollector {
 public:
  FindingCollector();
  ~FindingCollector();
  FindingCollector(const FindingCollector&) = delete;
  FindingCollector& operator=(const FindingCollector&) = delete;

  void Add(const Finding& finding);
  std::vector<RawFinding> Take() { return std::move(findings_); }

 private:
  std::vector<RawFinding> findings_;
};

}  // namespace tagtext::host
