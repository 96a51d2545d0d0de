// A copy of some bytes that ends right before a page the process may not
// touch: a read past the last byte faults at once, with or without a
// sanitizer. For tests and fuzz targets that must show that the module
// reads nothing past what it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tagtext::host {

class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<uint8_t>& bytes);
  ~GuardedBytes();
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  const uint8_t* data() const { return data_; }

 private:
  void* base_ = nullptr;
  size_t mapped_ = 0;
  const uint8_t* data_ = nullptr;
};

}  // namespace tagtext::host
