// Sixteen bytes of a store run with SSE2 compares, for the SSE2 and the AVX2
// level. Only on x86 (TAGTEXT_X86_VECTORS); compiled for SSE2 function by
// function, so the module's own target need not have it.
#pragma once

#if defined(__i386__) || defined(__x86_64__)
#define TAGTEXT_X86_VECTORS 1
#include <immintrin.h>

#include <bit>
#include <cstdint>

namespace tagtext::store_run {

// The printable bytes that a run does not copy as they stand.
inline constexpr char kStops[] = {'"', '-', '\'', '`', '<', '>', '@'};

// How many of the sixteen bytes at p are stored as they stand (as
// PlainPrefix8 for eight): 0-31 and 128-255 (below 32 as signed bytes) but
// the tab, the converted characters and the codes' brackets stop the run,
// and so does a blank right after a blank.
[[gnu::target("sse2")]] inline uint32_t PlainPrefix16(const uint8_t* p, bool inBlankRun) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i stops = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                   _mm_cmplt_epi8(v, _mm_set1_epi8(32)));
  for (char stop : kStops) stops = _mm_or_si128(stops, _mm_cmpeq_epi8(v, _mm_set1_epi8(stop)));
  const __m128i blanks = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  stops = _mm_or_si128(stops, _mm_and_si128(blanks, _mm_slli_si128(blanks, 1)));
  uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(stops));
  if (inBlankRun && p[0] == ' ') mask |= 1;
  return mask == 0 ? 16 : static_cast<uint32_t>(std::countr_zero(mask));
}

}  // namespace tagtext::store_run

#else
#define TAGTEXT_X86_VECTORS 0
#endif
