// Collects the module's findings through its sink, their bytes copied, for
// a program that links the module in (the tool, the tests). A host that
// loads the module never sees a finding.
#pragma once

#include <cstdint>
#include <map>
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
  // Keeps at most `first` findings of each code, then the latest one only,
  // counting those it replaces (Passed), so that memory stays flat however
  // many findings a file holds. The codes in `whole` are always kept, and so
  // is a finding that follows the one it would replace without a gap (a run
  // that a reader may join). Before the first Add.
  void KeepFirstAndLast(size_t first, std::vector<uint16_t> whole) {
    first_ = first;
    whole_ = std::move(whole);
  }
  std::vector<RawFinding> Take();
  // Per code: the findings left out between the first kept and the last.
  const std::map<uint16_t, uint64_t>& Passed() const { return passed_; }

 private:
  ReferenceHost* host_ = nullptr;
  std::vector<RawFinding> findings_;
  size_t first_ = 0;  // 0: every finding is kept
  std::vector<uint16_t> whole_;
  struct Latest {
    size_t kept = 0;
    bool held = false;
    uint64_t end = 0;  // where the latest finding of the code ends
    RawFinding last;
  };
  std::map<uint16_t, Latest> latest_;
  std::map<uint16_t, uint64_t> passed_;
};

}  // namespace tagtext::host
