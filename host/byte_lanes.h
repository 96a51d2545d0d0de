// Eight bytes at a time in one 64-bit word, for scans that copy runs of
// plain text whole. Each test below leaves a lane's high bit set where its
// byte answers yes; a borrow or carry from one lane reaches only the lanes
// above a byte that answers yes, so "no high bit set" is exact for the
// eight (the lanes that are set may be more than the bytes that answer).
#pragma once

#include <cstdint>
#include <cstring>

namespace tagtext::host::lanes {

inline constexpr uint64_t kOnes = 0x0101010101010101u;
inline constexpr uint64_t kHighs = 0x8080808080808080u;

inline uint64_t Load(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// Bytes below `n` (at most 0x80).
constexpr uint64_t Below(uint64_t v, uint8_t n) { return v - kOnes * n; }
// Bytes equal to `c`.
constexpr uint64_t Equal(uint64_t v, char c) {
  return (v ^ (kOnes * static_cast<uint8_t>(c))) - kOnes;
}
// The byte 0x7F.
constexpr uint64_t Rubout(uint64_t v) { return v + kOnes; }
// Whether any lane is set; `v` itself among them sets the bytes from 0x80.
constexpr bool Any(uint64_t set) { return (set & kHighs) != 0; }

}  // namespace tagtext::host::lanes
