// Bit counts that stay one instruction or two on every target. On a 32-bit
// target the compiler counts the trailing zeros of a 64-bit word through a
// library call (__ctzdi2); the per-byte paths count two 32-bit halves.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tagtext::platform {

// The trailing zeros of w, 64 for 0.
inline uint32_t TrailingZeros64(uint64_t w) {
  if constexpr (sizeof(void*) < sizeof(uint64_t)) {
    const auto low = static_cast<uint32_t>(w);
    if (low != 0) return static_cast<uint32_t>(std::countr_zero(low));
    return 32 + static_cast<uint32_t>(std::countr_zero(static_cast<uint32_t>(w >> 32)));
  } else {
    return static_cast<uint32_t>(std::countr_zero(w));
  }
}

// Eight bytes as a word, byte 0 in the low bits on every target.
inline uint64_t LoadLittle64(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

}  // namespace tagtext::platform
