// A minimal host for the benchmarks: it answers every call of the host
// services table with fixed values and counts the paragraphs it receives.
// By default it drops them; asked to keep them, it copies each stream into
// one arena so that an export benchmark can replay them from memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tagtext/host_services.h"

namespace tagtext::bench {

struct KeptParagraph {
  std::string tagName;
  std::string labelText;
  uint32_t tableFlag = 0;
  std::size_t offset = 0;  // of the stream in the arena
  uint32_t length = 0;
};

class CountingHost {
 public:
  explicit CountingHost(bool keepParagraphs = false);
  ~CountingHost();
  CountingHost(const CountingHost&) = delete;
  CountingHost& operator=(const CountingHost&) = delete;

  // The table to pass to an Init call. Only one host is active at a time:
  // the callbacks reach the host that last handed out its table.
  HostServices* services();

  uint64_t paragraphs = 0;
  uint64_t streamBytes = 0;
  uint32_t statusWord = 0;
  uint32_t flagsWord = 0;
  std::vector<KeptParagraph> kept;
  std::vector<uint8_t> arena;
  // The stream of a kept paragraph.
  const uint8_t* Stream(const KeptParagraph& p) const { return arena.data() + p.offset; }

 private:
  friend struct CountingCallbacks;
  bool keep_;
  HostServices table_{};
};

}  // namespace tagtext::bench
