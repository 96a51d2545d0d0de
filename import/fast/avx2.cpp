// The store run with AVX2: windows of 64 bytes classified by two table
// lookups, then sixteen bytes with SSE2 (sse2.h), eight, one. Only on x86.
#include "import/fast/sse2.h"

#if TAGTEXT_X86_VECTORS
#include "import/fast/store_run_steps.h"

namespace tagtext {

namespace {

struct Avx2Level {
  static constexpr platform::VectorLevel kLevel = platform::VectorLevel::kAvx2;
  static constexpr uint32_t kWindow = 64;
  static constexpr uint32_t kPrefixWidth = 16;

  // The stops come from two table lookups by the byte's low and high nibble:
  // each table holds, for its nibble, the groups of stops that nibble can be
  // part of (bit 0: 0x00-0x0F but the tab; bit 1: 0x10-0x1F and 128-255;
  // bit 2: the quote, apostrophe and hyphen; bit 3: "<" and ">"; bit 4: "@"
  // and the grave accent), and a byte is a stop when both agree.
  [[gnu::target("avx2")]] static store_run::WindowMasks ClassifyWindow(const uint8_t* p) {
    const __m256i lowGroups =
        _mm256_setr_epi8(0x13, 0x03, 0x07, 0x03, 0x03, 0x03, 0x03, 0x07, 0x03, 0x02, 0x03, 0x03,
                         0x0B, 0x07, 0x0B, 0x03, 0x13, 0x03, 0x07, 0x03, 0x03, 0x03, 0x03, 0x07,
                         0x03, 0x02, 0x03, 0x03, 0x0B, 0x07, 0x0B, 0x03);
    const __m256i highGroups = _mm256_setr_epi8(
        0x01, 0x02, 0x04, 0x08, 0x10, 0, 0x10, 0, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
        0x01, 0x02, 0x04, 0x08, 0x10, 0, 0x10, 0, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    store_run::WindowMasks m{0, 0};
    for (uint32_t i = 0; i < 2; ++i) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + size_t{32} * i));
      const __m256i low = _mm256_shuffle_epi8(lowGroups, _mm256_and_si256(v, nibble));
      const __m256i high =
          _mm256_shuffle_epi8(highGroups, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
      const __m256i plain = _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
      const __m256i blanks = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '));
      m.stops |= static_cast<uint64_t>(~static_cast<uint32_t>(_mm256_movemask_epi8(plain)))
                 << (32 * i);
      m.blanks |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(blanks)))
                  << (32 * i);
    }
    return m;
  }
  [[gnu::target("avx2")]] static uint32_t PlainPrefix(const uint8_t* p, bool inBlankRun) {
    return store_run::PlainPrefix16(p, inBlankRun);
  }
};

}  // namespace

[[gnu::target("avx2"), gnu::flatten]] bool StoreRunAvx2(ImportJob& job) {
  return store_run::StoreRunAt<Avx2Level>(job);
}

}  // namespace tagtext
#endif
