// The tag name's fast path, beside ReadParagraphTag's character-by-character
// loop (import/scanner.cpp), its plain twin.
#include <bit>
#include <cstring>

#include "import/byte_classes.h"
#include "import/fast/fast_scan.h"
#include "import/fast/sse2.h"
#include "platform/fast_paths.h"

namespace tagtext {

namespace {

// The bytes that end a run of ordinary characters in a tag name.
constexpr ByteTable nameRunStops = [] {
  ByteTable t = kCharacterClass;
  t.on[uint8_t{'='}] = true;
  return t;
}();

#if TAGTEXT_X86_VECTORS
// How many of the sixteen bytes at p go on a name run: 0-31 and 128-255
// (below 32 as signed bytes), "<" and ">" (which differ in bit 1 alone), "@"
// and "=" end it, as in nameRunStops.
[[gnu::target("sse2")]] uint32_t NameRun16(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i stops = _mm_cmplt_epi8(v, _mm_set1_epi8(32));
  stops =
      _mm_or_si128(stops, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>')));
  stops = _mm_or_si128(stops, _mm_cmpeq_epi8(v, _mm_set1_epi8('@')));
  stops = _mm_or_si128(stops, _mm_cmpeq_epi8(v, _mm_set1_epi8('=')));
  const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(stops));
  return mask == 0 ? 16 : static_cast<uint32_t>(std::countr_zero(mask));
}
#endif

// Where the run of name characters from `pos` ends, before `end`: sixteen
// bytes at a time at a vector level, then byte by byte.
uint32_t NameRunEnd(const ImportJob& job, uint32_t pos, uint32_t end) {
  const uint8_t* const in = job.inputBuffer;
#if TAGTEXT_X86_VECTORS
  if (job.vectorLevel >= platform::VectorLevel::kSse2) {
    while (pos + 16 <= end) {
      const uint32_t n = NameRun16(in + pos);
      pos += n;
      if (n < 16) return pos;
    }
  }
#endif
  while (pos < end && !nameRunStops.on[in[pos]]) ++pos;
  return pos;
}

}  // namespace

// The fast path of the tag name: job.current, an ordinary character, and the
// ordinary characters after it, taken from the input buffer at once instead
// of one NextChar each. It takes only what the byte-by-byte loop would take
// the same way: no more than the counter allows, no read that would bring
// the next block in, never the end-of-file mark. The reader's counters and
// job.current are left as after the last of those NextChar calls.
void TakeNameRun(ImportJob& job, char* name, uint32_t& length, uint32_t& counter) {
  const uint8_t* const in = job.inputBuffer;
  const uint32_t start = job.readPosition;
  const uint32_t room =
      job.consumedCount + 1 < job.blockLimit ? job.blockLimit - job.consumedCount - 1 : 0;
  uint32_t end = start + room < job.dataEnd ? start + room : job.dataEnd;
  // After job.current, the loop reads a further character only while the
  // counter is at most the limit.
  const uint32_t allowed = kTagNameLimit - counter;  // counter <= kTagNameLimit here
  if (end - start > allowed) end = start + allowed;
  const uint32_t pos = NameRunEnd(job, start, end);
  const uint32_t taken = pos - start;
  // job.current and the run behind it, as far as the name has room.
  uint32_t space = kTagNameSize - 1 - length;
  if (space > 0) {
    name[length++] = static_cast<char>(job.current);
    --space;
  }
  const uint32_t copied = taken < space ? taken : space;
  // A short run is copied as sixteen bytes where both buffers hold them:
  // the bytes past it are written over or lie past the name's end.
  static_assert(kImportBufferSize >= 16 && kTagNameSize >= 16);
  if (copied <= 16 && length <= kTagNameSize - 16 && start <= kImportBufferSize - 16)
    std::memcpy(name + length, in + start, 16);
  else
    std::memcpy(name + length, in + start, copied);
  length += copied;
  counter += 1 + taken;
  CountFastPathBytes(taken);
  if (taken > 0) {
    job.readPosition = pos;
    job.consumedCount += taken;
    job.current = in[pos - 1];
    if (job.byteCount != 0) job.lastByte = job.paragraphBuffer[job.byteCount - 1];
  }
}

// The byte after the tag name's end and, when it is the one blank allowed
// there, the byte after that, read at once where the block holds both.
bool TakeTagEnd(ImportJob& job) {
  const uint32_t pos = job.readPosition;
  if (pos + 2 > job.dataEnd || job.consumedCount + 2 >= job.blockLimit) return false;
  const uint8_t* const in = job.inputBuffer + pos;
  const uint32_t reads = in[0] == ' ' ? 2 : 1;
  job.readPosition = pos + reads;
  job.consumedCount += reads;
  job.current = in[reads - 1];
  if (job.byteCount != 0) job.lastByte = job.paragraphBuffer[job.byteCount - 1];
  CountFastPathBytes(reads);
  return true;
}

}  // namespace tagtext
