// Bit counts that stay one instruction or two on every target. On a 32-bit
// target the compiler counts the trailing zeros of a 64-bit word through a
// library call (__ctzdi2); the per-byte paths count two 32-bit halves.
#pragma once

#include <bit>
#include <cstdint>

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

}  // namespace tagtext::platform
