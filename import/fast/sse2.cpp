// The store run with SSE2: windows of 32 bytes classified by compares, then
// sixteen bytes (sse2.h), eight, one. Windows are of 32 bytes: most runs
// between codes are shorter than 64, and the compares of a window cost more
// with SSE2 than with AVX2. Only on x86.
#include "import/fast/sse2.h"

#if TAGTEXT_X86_VECTORS
#include "import/fast/store_run_steps.h"

namespace tagtext {

namespace {

struct Sse2Level {
  static constexpr platform::VectorLevel kLevel = platform::VectorLevel::kSse2;
  static constexpr uint32_t kWindow = 32;
  static constexpr uint32_t kPrefixWidth = 16;

  // The stops by compares: below 32 as signed bytes (0-31 and 128-255) but
  // the tab, and the printable stops, two pairs of them in one compare each
  // ("@" and the grave accent differ in bit 5 alone, "<" and ">" in bit 1).
  [[gnu::target("sse2")]] static store_run::WindowMasks ClassifyWindow(const uint8_t* p) {
    store_run::WindowMasks m{0, 0};
    for (uint32_t i = 0; i < kWindow / 16; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + size_t{16} * i));
      __m128i stops = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                       _mm_cmplt_epi8(v, _mm_set1_epi8(32)));
      stops = _mm_or_si128(
          stops, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('`')));
      stops = _mm_or_si128(
          stops, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>')));
      constexpr char kSingles[] = {'"', '\'', '-'};
      for (char stop : kSingles)
        stops = _mm_or_si128(stops, _mm_cmpeq_epi8(v, _mm_set1_epi8(stop)));
      const __m128i blanks = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
      m.stops |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(stops))) << (16 * i);
      m.blanks |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(blanks)))
                  << (16 * i);
    }
    return m;
  }
  [[gnu::target("sse2")]] static uint32_t PlainPrefix(const uint8_t* p, bool inBlankRun) {
    return store_run::PlainPrefix16(p, inBlankRun);
  }
};

}  // namespace

// Flattened, so that the vector helpers are inlined into the copy compiled
// for their instruction set.
[[gnu::target("sse2"), gnu::flatten]] bool StoreRunSse2(ImportJob& job) {
  return store_run::StoreRunAt<Sse2Level>(job);
}

}  // namespace tagtext
#endif
