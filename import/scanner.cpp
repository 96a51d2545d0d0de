// The file and paragraph level of tagged text. The code readers (inline
// codes, character codes, special items) read on from the same input and
// write into the same paragraph buffer; each returns whether the scanner
// reads the next character or examines the current one again.
#include "import/scanner.h"

#include <bit>
#include <cstring>
// Vector code is compiled for its own instruction set, function by function,
// and chosen at run time (platform/cpu_features.h): the module's own target
// need not have it.
#if defined(__i386__) || defined(__x86_64__)
#define TAGTEXT_X86_VECTORS 1
#include <immintrin.h>
#else
#define TAGTEXT_X86_VECTORS 0
#endif

#include "import/import_findings.h"
#include "import/inline_codes.h"
#include "import/input_reader.h"
#include "import/special_items.h"
#include "import/values.h"
#include "platform/fast_paths.h"

namespace tagtext {

namespace {

struct ByteTable {
  bool on[256];
};

// Class 1: bytes the scanner handles itself (0-31, "<", ">", "@", 128-255);
// every other byte is an ordinary character.
constexpr ByteTable characterClass = [] {
  ByteTable t{};
  for (int i = 0; i < 256; ++i) t.on[i] = i < 32 || i == '<' || i == '>' || i == '@' || i >= 128;
  return t;
}();

// The bytes after which a quote opens.
constexpr ByteTable quoteOpeners = [] {
  ByteTable t{};
  constexpr uint8_t openers[] = {' ',
                                 stream::kRecord,  // the end of a record
                                 stream::kFixedSpace,
                                 stream::kLineBreak,
                                 '(',
                                 '<',
                                 '[',
                                 '{',
                                 stream::kTab,
                                 stream::kItemEnd,
                                 stream::kUnderscoreCode,
                                 stream::kTildeCode,
                                 stream::kPlusCode,
                                 stream::kBarCode};
  for (uint8_t b : openers) t.on[b] = true;
  return t;
}();

constexpr uint32_t kTagNameLimit = 256;  // the name ends once its counter is above this

// A host character that is a stream code would make structure of text (a
// false object reference, record, end or frame): the file's own character
// is stored in its place, and said at that character.
uint8_t HostChar(ImportJob& job, int32_t (*call)(), uint8_t own) {
  const uint8_t c = static_cast<uint8_t>(call());
  if (c != stream::kObjectReference && (c < stream::kRecord || c > stream::kItemEnd)) return c;
  Report(job, FindingCode::kHostCharacterRefused, CurrentOffset(job), &c, 1);
  return own;
}

void ResetParagraph(ImportJob& job) {
  job.byteCount = 0;
  job.lastRecordEnd = 0;
  job.endOfFile = false;
  job.itemFlags = 0;
  job.doubleQuoteOpen = false;
  job.typographyOff = false;
  job.state = stream::NoneState();
  job.stateDepth = 0;
  job.openItemCode = kNoItem;
  job.eCodeAllowed = false;
  job.hiddenDepth = 0;
  job.paragraphEnded = false;
  job.tagOverLineEnd = false;
  job.tagNameLength = 0;
  job.tagCharSet = job.host->GetTagCharSet(job.host->hostContext, "Body Text");
}

// The paragraph reached the bound: it is cut here, open items stay open.
// The rest of the file from the first byte not used is not read.
void CutAtBound(ImportJob& job, bool currentUsed) {
  if (job.findings.on()) {
    const uint64_t at = CurrentOffset(job) + (currentUsed && !job.atMark ? 1 : 0);
    Report(job, FindingCode::kParagraphCut, at, nullptr, 0, BytesFrom(job, at));
  }
  StoreEndOfParagraph(job);
  job.paragraphLength = job.byteCount;
  job.jobStatus = TAGTEXT_STATUS_CUT;
}

enum class LineEndResult { kExamineAgain, kParagraphEnded };

LineEndResult LineEnd(ImportJob& job) {
  // A carriage return without its line feed is dropped; the byte after it
  // (the mark too) stands right behind it in the file.
  if (NextChar(job) != '\n') {
    ReportPassedOver(job, '\r', CurrentOffset(job) - 1);
    return LineEndResult::kExamineAgain;
  }
  uint8_t b = NextChar(job);
  if (b == '\r') {
    if (NextChar(job) == '\n') {
      EndParagraph(job);
      return LineEndResult::kParagraphEnded;
    }
    ReportPassedOver(job, '\r', CurrentOffset(job) - 1);
    return LineEndResult::kExamineAgain;
  }
  // No joining blank after a blank, a fixed space, a line break or a minus
  // code, none inside a Q item and none at the start of a paragraph.
  uint8_t last = job.lastByte;
  bool noBlank = b == ' ' || stream::HasTrait(job.openItemCode, stream::kJoinsLinesBare) ||
                 job.byteCount == 0 || last == ' ' || last == stream::kFixedSpace ||
                 last == stream::kLineBreak || last == stream::kMinusCode;
  if (!noBlank) {
    StoreByte(job, ' ');
    job.lastByte = ' ';
  }
  return LineEndResult::kExamineAgain;
}

// A class-1 byte passed over in a tag name. A name with no "=" on its line
// runs on over the line end: that is said once, at the line end, rather
// than byte by byte.
[[gnu::noinline, gnu::cold]] void PassedOverInTag(ImportJob& job, uint8_t x) {
  if (x != '\r' && x != '\n') {
    ReportPassedOver(job, x, CurrentOffset(job));
  } else if (!job.tagOverLineEnd) {
    Report(job, FindingCode::kTagRunsOverLineEnd, CurrentOffset(job), &x, 1);
    job.tagOverLineEnd = true;
  }
}

#if TAGTEXT_FAST_PATHS
// The bytes that end a run of ordinary characters in a tag name.
constexpr ByteTable nameRunStops = [] {
  ByteTable t = characterClass;
  t.on[uint8_t{'='}] = true;
  return t;
}();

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
  uint32_t pos = start;
  while (pos < end && !nameRunStops.on[in[pos]]) ++pos;
  const uint32_t taken = pos - start;
  // job.current and the run behind it, as far as the name has room.
  uint32_t space = kTagNameSize - 1 - length;
  if (space > 0) {
    name[length++] = static_cast<char>(job.current);
    --space;
  }
  const uint32_t copied = taken < space ? taken : space;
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
#endif

// Out of line: a tag is read once a paragraph at most, and inlined into the
// scanner it made the text path longer on every corpus.
[[gnu::noinline]] bool ReadParagraphTag(ImportJob& job) {
  char* name = job.tagName;
  uint32_t length = 0, counter = 0;
  auto append = [&](uint8_t c) {
    if (length < kTagNameSize - 1) name[length++] = static_cast<char>(c);
  };
  uint8_t x = job.current;
  for (;;) {
    bool viaStep2 = true;
    if (x == '<') {
      uint8_t y = NextChar(job);
      bool coded = false;
      if (y == '@') {
        uint8_t z = NextChar(job);
        if (IsDigit(z)) {
          CharacterCode code = ReadCharacterCode(job, 3);
          if (code.closed) {
            if (code.hasChar) append(code.value);
            ++counter;
            coded = true;
          } else {
            y = job.current;
          }
        } else {
          y = z;
        }
      }
      if (!coded && IsDigit(y)) {
        CharacterCode code = ReadCharacterCode(job, 4);
        if (code.closed && code.hasChar) append(code.value);
        ++counter;  // an unclosed code appends nothing, and the character after it is passed over
        if (!code.closed && !job.atMark)
          Report(job, FindingCode::kUnclosedCodeGroup, CurrentOffset(job), &job.current, 1);
        coded = true;
      }
      if (job.current == kEndOfFileMark) break;
      if (coded) {
        viaStep2 = false;
      } else {
        append('<');
        if (++counter > kTagNameLimit) break;
        x = y;
      }
    }
    if (viaStep2) {
      if (x == kEndOfFileMark || x == '=') break;
      if (!characterClass.on[x]) {
#if TAGTEXT_FAST_PATHS
        if (FastPathsOn()) {
          TakeNameRun(job, name, length, counter);
        } else
#endif
        {
          append(x);
          ++counter;
        }
      } else if (job.findings.on()) [[unlikely]] {
        PassedOverInTag(job, x);
      }
    }
    x = NextChar(job);
    if (counter > kTagNameLimit || x == kEndOfFileMark) break;
  }
  // A name cut at the counter: the character after the 257th is read and
  // lost below.
  if (counter > kTagNameLimit && job.current != kEndOfFileMark)
    Report(job, FindingCode::kTagNameCut, CurrentOffset(job), &job.current, 1);
  if (length > 0 && name[length - 1] == ' ') --length;  // one blank before the "=" only
  name[length] = '\0';
  job.tagNameLength = length;  // the table flag's key is read from the name with it

  if (platform::CompareStrings(name, stream::kStyleHeaderTag) == 0) {
    job.styleHeaderSeen = true;
    name[0] = static_cast<char>(kHeaderMarker);
  }
  if (platform::CompareStrings(name, job.options.defaultTagName) == 0) {
    // With an empty default tag name, an empty tag becomes the marker alone.
    if (name[0] == '\0') {
      name[1] = '\0';
      job.tagNameLength = 1;
    }
    name[0] = static_cast<char>(kDefaultTagMarker);
  }
  job.tagCharSet = job.host->GetTagCharSet(job.host->hostContext, name);

  // The mark is never read past; the main loop examines it.
  if (job.current != kEndOfFileMark && NextChar(job) == ' ') NextChar(job);
  return false;
}

bool OpeningBracket(ImportJob& job) {
  if (job.options.plainMode) return StoreCharacter(job, '<');
  uint8_t c = NextChar(job);
  if (c == '<') return StoreCharacter(job, '<');
  if (c == '$') return OpenSpecialItem(job);
  if (IsDigit(c)) return ReadCharacterCode(job, 1).closed;
  if (c == '@') {
    if (IsDigit(NextChar(job))) return ReadCharacterCode(job, 2).closed;
    // "<@" and a non-digit: the "@" is dropped; the byte after it stands behind it.
    Report(job, FindingCode::kUnknownCodeLetter, CurrentOffset(job) - 1,
           reinterpret_cast<const uint8_t*>("@"), 1);
  }
  return InterpretInlineCode(job);
}

bool AtSign(ImportJob& job) {
  // A tag may start only at the very start, or after one record.
  bool tagMayStart = job.byteCount == 0 || (job.byteCount == stream::kRecordSize &&
                                            job.paragraphBuffer[0] == stream::kRecord);
  if (!tagMayStart) return StoreCharacter(job, '@');
  if (NextChar(job) == '@') return StoreCharacter(job, '@');
  return ReadParagraphTag(job);
}

#if TAGTEXT_FAST_PATHS
// The fast path of the store path: a stretch of text that the store path
// would copy unchanged, taken in one loop instead of a pass per byte.
// Ordinary characters and tabs are copied, blanks start or continue a run
// of fixed spaces, and a single line end inside the stretch stores its
// joining blank. It stops, leaving the byte to the main loop, at every
// other byte: "<", ">", "@", control bytes, quotes, hyphens, apostrophes,
// grave accents (the typographic conversions) and anything past 127. It
// also stops at the bound, and before the read that would bring the next
// block in, so the input reader's counts stay those of one NextChar per
// byte; the end-of-file mark is never read here.
enum RunClass : uint8_t { kRunStop, kRunCopy, kRunBlank, kRunFixedSpace, kRunReturn };
constexpr auto runClasses = [] {
  struct Table {
    uint8_t of[256];
  } t{};
  for (int i = 0; i < 256; ++i) t.of[i] = characterClass.on[i] ? kRunStop : kRunCopy;
  constexpr uint8_t converted[] = {'"', '-', '\'', '`'};
  for (uint8_t b : converted) t.of[b] = kRunStop;
  t.of[uint8_t{'\t'}] = kRunCopy;
  t.of[uint8_t{' '}] = kRunBlank;
  t.of[stream::kFixedSpace] = kRunFixedSpace;
  t.of[uint8_t{'\r'}] = kRunReturn;
  return t;
}();

// The bytes after which a line end adds no joining blank.
constexpr ByteTable noJoiningBlankAfter = [] {
  ByteTable t{};
  constexpr uint8_t bytes[] = {' ', stream::kFixedSpace, stream::kLineBreak, stream::kMinusCode};
  for (uint8_t b : bytes) t.on[b] = true;
  return t;
}();

bool IsRunStart(uint8_t c) { return runClasses.of[c] == kRunCopy || c == ' '; }

// Eight bytes at a time: bit 7 of a byte's lane marks a byte that the run
// does not copy as it stands, bit 0 a blank.
constexpr auto laneBits = [] {
  struct Table {
    uint8_t of[256];
  } t{};
  for (int i = 0; i < 256; ++i)
    t.of[i] = runClasses.of[i] == kRunCopy ? 0 : runClasses.of[i] == kRunBlank ? 1 : 0x80;
  return t;
}();
constexpr uint64_t kLaneHigh = 0x8080808080808080ull;
constexpr uint64_t kLaneLow = 0x0101010101010101ull;

// How many of the eight bytes at p are stored as they stand: ordinary
// characters, and blanks that start no run of fixed spaces (a blank right
// after a blank, or first while a run is open, is the first byte that is not).
uint32_t PlainPrefix(const uint8_t* p, bool inBlankRun) {
  uint64_t lanes = 0;
  for (int i = 0; i < 8; ++i) lanes |= static_cast<uint64_t>(laneBits.of[p[i]]) << (8 * i);
  const uint64_t blanks = lanes & kLaneLow;
  const uint64_t secondBlanks = (blanks & (blanks << 8)) | (inBlankRun ? blanks & 1 : 0);
  const uint64_t stops = (lanes & kLaneHigh) | (secondBlanks << 7);
  return stops == 0 ? 8 : static_cast<uint32_t>(std::countr_zero(stops)) / 8;
}

#if TAGTEXT_X86_VECTORS
// The printable bytes that a run does not copy as they stand.
constexpr char kStops[] = {'"', '-', '\'', '`', '<', '>', '@'};

// The same for sixteen bytes, with vector compares: 0-31 and 128-255 (below
// 32 as signed bytes) but the tab, the converted characters and the codes'
// brackets stop the run, and so does a blank right after a blank.
[[gnu::target("sse2")]] uint32_t PlainPrefix16(const uint8_t* p, bool inBlankRun) {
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

// A window of 64 input bytes as two bitmasks, bit i for byte i: the stops
// (every byte that the run does not copy as it stands, but the blank: the
// same bytes as for PlainPrefix16) and the blanks.
struct WindowMasks {
  uint64_t stops, blanks;
};

// With SSE2, by compares: below 32 as signed bytes (0-31 and 128-255) but the
// tab, and the printable stops, two pairs of them in one compare each ("@"
// and the grave accent differ in bit 5 alone, "<" and ">" in bit 1).
template <uint32_t kWidth>
[[gnu::target("sse2")]] WindowMasks ClassifyWindowSse2(const uint8_t* p) {
  WindowMasks m{0, 0};
  for (uint32_t i = 0; i < kWidth / 16; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + size_t{16} * i));
    __m128i stops = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                     _mm_cmplt_epi8(v, _mm_set1_epi8(32)));
    stops = _mm_or_si128(stops,
                         _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('`')));
    stops = _mm_or_si128(stops,
                         _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>')));
    constexpr char kSingles[] = {'"', '\'', '-'};
    for (char stop : kSingles) stops = _mm_or_si128(stops, _mm_cmpeq_epi8(v, _mm_set1_epi8(stop)));
    const __m128i blanks = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    m.stops |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(stops))) << (16 * i);
    m.blanks |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(blanks))) << (16 * i);
  }
  return m;
}

// With AVX2, the stops come from two table lookups by the byte's low and high
// nibble: each table holds, for its nibble, the groups of stops that nibble
// can be part of (bit 0: 0x00-0x0F but the tab; bit 1: 0x10-0x1F and
// 128-255; bit 2: the quote, apostrophe and hyphen; bit 3: "<" and ">";
// bit 4: "@" and the grave accent), and a byte is a stop when both agree.
[[gnu::target("avx2")]] WindowMasks ClassifyWindowAvx2(const uint8_t* p) {
  const __m256i lowGroups =
      _mm256_setr_epi8(0x13, 0x03, 0x07, 0x03, 0x03, 0x03, 0x03, 0x07, 0x03, 0x02, 0x03, 0x03, 0x0B,
                       0x07, 0x0B, 0x03, 0x13, 0x03, 0x07, 0x03, 0x03, 0x03, 0x03, 0x07, 0x03, 0x02,
                       0x03, 0x03, 0x0B, 0x07, 0x0B, 0x03);
  const __m256i highGroups = _mm256_setr_epi8(
      0x01, 0x02, 0x04, 0x08, 0x10, 0, 0x10, 0, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
      0x01, 0x02, 0x04, 0x08, 0x10, 0, 0x10, 0, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  WindowMasks m{0, 0};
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
#endif

using platform::VectorLevel;

// The characters that the store path may convert (quotes, dashes).
[[maybe_unused]] constexpr bool IsConverted(uint8_t b) {
  return b == '"' || b == '\'' || b == '`' || b == '-';
}

// Stores job.current, which IsRunStart accepted, and the stretch after it.
// Returns the reader result as StoreCharacter does. One body for every
// vector level; each level's copy is compiled for its instruction set below.
template <VectorLevel kLevel>
inline bool StoreRunAt(ImportJob& job) {
  CountVectorLevelRun(static_cast<int>(kLevel));
  uint8_t* const out = job.paragraphBuffer;
  const uint8_t* const in = job.inputBuffer;
  uint32_t count = job.byteCount;
  uint8_t c = job.current;
  bool inBlankRun = c == ' ';
  out[count++] = c;
  // Reads that bring no new block in, and never the end-of-file mark. The
  // reads from `start` on are not yet counted in the job.
  uint32_t start = job.readPosition;
  const uint32_t room =
      job.consumedCount + 1 < job.blockLimit ? job.blockLimit - job.consumedCount - 1 : 0;
  const uint32_t end = start + room < job.dataEnd ? start + room : job.dataEnd;
  const bool joinLines = !stream::HasTrait(job.openItemCode, stream::kJoinsLinesBare);
  uint32_t pos = start;
  bool stopped = false;
  // SSE2 windows are of 32 bytes: most runs between codes are shorter than
  // 64, and the compares of a window cost more with SSE2 than with AVX2.
#if TAGTEXT_X86_VECTORS
  constexpr uint32_t kWindow = kLevel >= VectorLevel::kAvx2 ? 64 : 32;
#endif
  // Takes the first `plain` bytes of a block of `width` as they stand; true
  // when that was the whole block. The whole block is copied: the bytes past
  // the prefix are overwritten or unused.
  auto takePlain = [&](uint32_t plain, uint32_t width) {
    std::memcpy(out + count, in + pos, width);
    pos += plain;
    count += plain;
    inBlankRun = in[pos - 1] == ' ';
    return plain == width;
  };
  while (count < kParagraphBound && pos < end) {
#if TAGTEXT_X86_VECTORS
    // 64 bytes at a time as bitmasks: the block edge and the bound are
    // checked once for the window (a byte in stores at most one byte out),
    // and each stop is found by a count of trailing zeros. A second blank of
    // a run, a line end and a converted character are taken inside the
    // window; any other stop goes to the byte path below.
    if (kLevel >= VectorLevel::kSse2 && pos + kWindow <= end &&
        count + kWindow <= kParagraphBound) {
      WindowMasks m;
      if constexpr (kLevel >= VectorLevel::kAvx2) {
        m = ClassifyWindowAvx2(in + pos);
      } else {
        m = ClassifyWindowSse2<kWindow>(in + pos);
      }
      // A blank after a blank; the first byte's blank continues an open run.
      const uint64_t second = m.blanks & ((m.blanks << 1) | (inBlankRun ? 1u : 0u));
      uint64_t stops = m.stops | second;
      const uint32_t base = pos, windowEnd = pos + kWindow;
      // Copied whole; from pos on, byte j of the input goes to count + (j - pos).
      std::memcpy(out + count, in + pos, kWindow);
      // After a byte that stores fewer than it reads, the rest of the window
      // moves: one fixed-size copy where both buffers have room behind it.
      auto moveRest = [&](uint32_t to) {
        if (pos + 64 <= kImportBufferSize && to + 64 <= kImportBufferSize)
          std::memcpy(out + to, in + pos, 64);
        else if (pos < windowEnd)
          std::memcpy(out + to, in + pos, windowEnd - pos);
      };
      bool leave = false;
      while (stops != 0) {
        const uint32_t bit = static_cast<uint32_t>(std::countr_zero(stops));
        const uint32_t at = base + bit;
        if ((second >> bit) & 1) {
          out[count + (at - pos)] = stream::kFixedSpace;
          stops &= stops - 1;
          continue;
        }
        count += at - pos;  // the bytes before the stop are taken as they stand
        pos = at;
        const uint8_t b = in[at];
        if (b == '\r') {
          // As on the byte path: CR LF and a next character that is not CR.
          if (at + 2 >= end || in[at + 1] != '\n' || in[at + 2] == '\r') {
            leave = true;
            break;
          }
          if (in[at + 2] != ' ' && joinLines && !noJoiningBlankAfter.on[out[count - 1]])
            out[count++] = ' ';
          pos = at + 2;
          if (count >= kParagraphBound) {  // the bound comes before the next character is used
            c = in[pos++];
            stopped = true;
            goto done;
          }
          moveRest(count);
          stops = bit + 2 >= 64 ? 0 : stops & (~uint64_t{0} << (bit + 2));
          continue;
        }
        if (IsConverted(b)) {
          // The store path converts it, with the job brought up to the byte
          // as if it had been read by NextChar.
          job.readPosition = at + 1;
          job.consumedCount += at + 1 - start;
          CountFastPathBytes(count - job.byteCount);
          job.byteCount = count;
          job.current = b;
          job.lastByte = out[count - 1];
          const bool readOn = StoreCharacter(job, b);
          // It read on (the host's character was a blank): the job is as it left it.
          if (!readOn || job.readPosition != at + 1) return readOn;
          start = pos = at + 1;
          // A dash takes the hyphen before it back: the rest moves one byte.
          if (job.byteCount != count + 1) moveRest(job.byteCount);
          count = job.byteCount;
          stops &= stops - 1;
          continue;
        }
        leave = true;
        break;
      }
      if (!leave) {
        if (pos < windowEnd) {
          count += windowEnd - pos;
          pos = windowEnd;
        }
        inBlankRun = in[pos - 1] == ' ';
        continue;
      }
      // Every blank taken in the window was in a run; a line end or a
      // converted character ends one.
      if (pos > base) inBlankRun = in[pos - 1] == ' ';
      c = in[pos++];
      goto examine;
    }
    if (kLevel >= VectorLevel::kSse2 && pos + 16 <= end && count + 16 <= kParagraphBound) {
      const uint32_t plain = PlainPrefix16(in + pos, inBlankRun);
      if (plain > 0 && takePlain(plain, 16)) continue;
    } else
#endif
        if (pos + 8 <= end && count + 8 <= kParagraphBound) {
      const uint32_t plain = PlainPrefix(in + pos, inBlankRun);
      if (plain > 0 && takePlain(plain, 8)) continue;
    }
    c = in[pos++];
  examine:
    switch (runClasses.of[c]) {
      case kRunCopy:
        out[count++] = c;
        inBlankRun = false;
        continue;
      case kRunBlank:
        out[count++] = inBlankRun ? stream::kFixedSpace : ' ';
        inBlankRun = true;
        continue;
      case kRunFixedSpace:
        if (!inBlankRun) break;
        out[count++] = stream::kFixedSpace;
        continue;
      case kRunReturn:
        // CR LF and a next character that is not CR: a line end inside the
        // paragraph. Anything else is left to the main loop.
        if (pos + 1 >= end || in[pos] != '\n' || in[pos + 1] == '\r') break;
        c = in[pos + 1];
        pos += 2;
        if (c != ' ' && joinLines && !noJoiningBlankAfter.on[out[count - 1]]) out[count++] = ' ';
        inBlankRun = false;
        if (count >= kParagraphBound) break;  // the bound comes before the next character is used
        goto examine;
      default:
        break;
    }
    stopped = true;
    break;
  }
#if TAGTEXT_X86_VECTORS
done:
#endif
  const uint32_t reads = pos - start;
  CountFastPathBytes(count - job.byteCount);
  job.readPosition = pos;
  job.consumedCount += reads;
  job.byteCount = count;
  if (stopped) {  // c was read and is examined again by the main loop
    job.current = c;
    job.lastByte = out[count - 1];
    return false;
  }
  if (reads > 0) {  // as after the last NextChar: it stored its byte, lastByte the one before
    job.current = in[pos - 1];
    job.lastByte = out[count - 2];
  }
  // A run of blanks that meets the end of the block goes on byte by byte.
  while (inBlankRun && job.byteCount < kParagraphBound) {
    c = NextChar(job);
    if (c != ' ' && c != stream::kFixedSpace) return false;
    StoreByte(job, stream::kFixedSpace);
  }
  return true;
}

bool StoreRunPlain(ImportJob& job) { return StoreRunAt<VectorLevel::kPlain>(job); }
#if TAGTEXT_X86_VECTORS
// Flattened, so that the vector helpers are inlined into the copy compiled
// for their instruction set.
[[gnu::target("sse2"), gnu::flatten]] bool StoreRunSse2(ImportJob& job) {
  return StoreRunAt<VectorLevel::kSse2>(job);
}
[[gnu::target("avx2"), gnu::flatten]] bool StoreRunAvx2(ImportJob& job) {
  return StoreRunAt<VectorLevel::kAvx2>(job);
}
#endif

bool StoreRun(ImportJob& job) {
#if TAGTEXT_X86_VECTORS
  if (job.vectorLevel >= VectorLevel::kAvx2) return StoreRunAvx2(job);
  if (job.vectorLevel >= VectorLevel::kSse2) return StoreRunSse2(job);
#endif
  return StoreRunPlain(job);
}
#endif
}  // namespace

bool StoreCharacter(ImportJob& job, uint8_t x) {
  int32_t charSet = job.state.fontId == -1 ? job.tagCharSet : job.fontCharSet;
  if (!job.typographyOff && charSet == 1) {
    HostServices& host = *job.host;
    bool empty = job.byteCount == 0;
    if (x == '"') {
      // The host's double quote is stored as it is, whatever character it is.
      if (job.doubleQuoteOpen) {
        if (!empty && !IsDigit(job.lastByte)) {
          x = HostChar(job, host.GetCloseDoubleQuote, '"');
          job.doubleQuoteOpen = false;
        }
      } else if (empty || quoteOpeners.on[job.lastByte]) {
        x = HostChar(job, host.GetOpenDoubleQuote, '"');
        job.doubleQuoteOpen = true;
      }
    } else {
      // Two hyphens make one dash. Only a hyphen that really is the byte
      // stored last is taken back: after a character code lastByte can be
      // older. The dash goes on to the single-quote rule.
      if (x == '-' && !empty && job.lastByte == '-' &&
          job.paragraphBuffer[job.byteCount - 1] == '-') {
        x = HostChar(job, host.GetDashCharacter, '-');
        if (x != '-') --job.byteCount;
      }
      if (x == '\'' || x == '`')
        x = HostChar(job,
                     job.byteCount == 0 || quoteOpeners.on[job.lastByte] ? host.GetOpenSingleQuote
                                                                         : host.GetCloseSingleQuote,
                     x);
    }
  }
  StoreByte(job, x);
  if (x != ' ') return true;
  // A run of blanks: the first stays a blank, the others become fixed spaces.
  while (job.byteCount < kParagraphBound) {
    uint8_t c = NextChar(job);
    if (c != ' ' && c != stream::kFixedSpace) return false;
    StoreByte(job, stream::kFixedSpace);
  }
  return true;
}

void ScanParagraph(ImportJob& job) {
  ResetParagraph(job);
  NextChar(job);
  if (job.findings.on()) job.paragraphOffset = CurrentOffset(job);
  bool readNext = false;
  for (;;) {
    // The bound is tested before each pass; a character read but not used is lost.
    if (job.byteCount >= kParagraphBound) {
      CutAtBound(job, readNext);
      return;
    }
    if (readNext) NextChar(job);
    uint8_t c = job.current;
    if (!characterClass.on[c] || c == '\t') {
#if TAGTEXT_FAST_PATHS
      if (FastPathsOn() && IsRunStart(c)) {
        readNext = StoreRun(job);
        continue;
      }
#endif
      readNext = StoreCharacter(job, c);
      continue;
    }
    switch (c) {
      case '\r':
        if (LineEnd(job) == LineEndResult::kParagraphEnded) return;
        readNext = false;
        break;
      case kEndOfFileMark:
        // A byte 26 that the file holds, not the mark after its last byte:
        // what follows it is not read. One that ends the file loses nothing.
        if (!job.atMark && job.findings.on()) {
          const uint64_t at = CurrentOffset(job), rest = BytesFrom(job, at + 1);
          if (rest != 0) Report(job, FindingCode::kEarlyEndOfFileMark, at, nullptr, 0, rest);
        }
        job.endOfFile = true;
        EndParagraph(job);
        return;
      case '<':
        readNext = OpeningBracket(job);
        if (job.paragraphEnded) return;  // a label item ran into the end of the paragraph
        break;
      case '>':
        readNext = job.options.plainMode ? StoreCharacter(job, '>') : ClosingBracket(job);
        break;
      case '@':
        readNext = AtSign(job);
        break;
      default:
        ReportPassedOver(job, c, CurrentOffset(job));
        readNext = true;
        break;  // not text: dropped
    }
  }
}

void EndParagraph(ImportJob& job) {
  job.hiddenDepth = 0;
  // Every item still open is closed, innermost first, so that each item
  // begin has its item end.
  while (job.openItemCode != kNoItem && job.stateDepth > 0) {
    Report(job, FindingCode::kItemLeftOpen, job.itemOffset);
    CloseSpecialItem(job);
    PopState(job);
  }
  StoreEndOfParagraph(job);
  job.paragraphLength = job.byteCount;
}

#if TAGTEXT_FAST_PATHS
namespace {

// The table tags as 16-byte keys, NUL-padded: every table tag is at most 15
// characters. A name's slot in the table comes from its length, its seventh
// character and its third from the end; the slots are checked to be unique
// below.
struct TableKey {
  uint64_t low, high;
  uint32_t flag;
};
constexpr uint32_t kTableSlots = 32;
constexpr uint32_t TableSlot(uint32_t length, uint8_t seventh, uint8_t thirdLast) {
  return (length + seventh * 3u + thirdLast) % kTableSlots;
}
constexpr uint64_t Word(const char* text, uint32_t length, uint32_t from) {
  uint64_t w = 0;
  for (uint32_t i = 0; i < 8 && from + i < length; ++i)
    w |= static_cast<uint64_t>(static_cast<uint8_t>(text[from + i])) << (8 * i);
  return w;
}
constexpr uint32_t Length(const char* text) {
  uint32_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}
constexpr auto tableKeys = [] {
  struct Table {
    TableKey slot[kTableSlots];
    bool clash;
  } t{};
  for (const stream::TableTag& tag : stream::kTableTags) {
    const uint32_t n = Length(tag.name);
    TableKey& k = t.slot[TableSlot(n, static_cast<uint8_t>(tag.name[6]),
                                   static_cast<uint8_t>(tag.name[n - 3]))];
    if (k.flag != 0 || n > 15 || n < 8) t.clash = true;
    k = {Word(tag.name, n, 0), Word(tag.name, n, 8), tag.flag};
  }
  return t;
}();
static_assert(!tableKeys.clash, "two table tags share a slot, or one does not fit a key");

// The table flag of a name of n characters, with one comparison of its
// 16-byte key: two loads from the name buffer, the bytes past the name
// masked off.
uint32_t TableTagFlagByKey(const char* tagName, uint32_t n) {
  if (n < 8 || n > 15) return 0;
  static_assert(kTagNameSize >= 16, "the key is loaded from the name buffer whole");
  uint64_t low, high;
  std::memcpy(&low, tagName, 8);
  std::memcpy(&high, tagName + 8, 8);
  if constexpr (std::endian::native == std::endian::big) {
    low = __builtin_bswap64(low);
    high = __builtin_bswap64(high);
  }
  high &= (uint64_t{1} << (8 * (n - 8))) - 1;  // n - 8 is 0 to 7
  const TableKey& k = tableKeys.slot[TableSlot(n, static_cast<uint8_t>(tagName[6]),
                                               static_cast<uint8_t>(tagName[n - 3]))];
  return k.low == low && k.high == high ? k.flag : 0;
}

}  // namespace
#endif

uint32_t TableTagFlag(ImportJob& job) {
  const char* const tagName = job.tagName;
  uint32_t flag = 0;
#if TAGTEXT_FAST_PATHS
  if (FastPathsOn()) {
    // The name is empty when the paragraph had no tag (the driver clears it).
    flag = tagName[0] == '\0' ? 0 : TableTagFlagByKey(tagName, job.tagNameLength);
  } else
#endif
  {
    for (size_t i = 0; i + 1 < sizeof stream::kTableTagPrefix; ++i)
      if (tagName[i] != stream::kTableTagPrefix[i]) return 0;
    for (const stream::TableTag& tag : stream::kTableTags) {
      if (platform::CompareStrings(tagName, tag.name) != 0) continue;
      flag = tag.flag;
      break;
    }
  }
  if (flag == stream::kTableBegin) job.insideTable = true;
  if (flag == stream::kTableEnd) job.insideTable = false;
  return flag;
}

}  // namespace tagtext
