#include "import/inline_codes.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "import/fast/sse2.h"
#include "import/import_findings.h"
#include "import/input_reader.h"
#include "import/record_writer.h"
#include "import/scanner.h"
#include "import/values.h"
#include "platform/bits.h"
#include "platform/fast_paths.h"

namespace tagtext {

namespace {

enum LetterKind : uint8_t {
  kNotALetter,
  kStyle,
  kWeightM,
  kWeightB,
  kWeightW,
  kDefault,
  kFont,
  kSize,
  kColour,
  kJ,
  kPercent,
  kStreamCode
};

struct CodeLetter {
  LetterKind kind;
  uint8_t mask;    // style: inheritMask bit; stream code: pending slot
  uint16_t bit;    // style: styleBits value
  uint16_t group;  // style: the bits of its exclusive group
};

// The code letters, both cases where a letter has both.
constexpr auto codeLetters = [] {
  struct Table {
    CodeLetter letter[256];
  } t{};
  auto both = [&](char c, CodeLetter l) {
    t.letter[static_cast<uint8_t>(c)] = l;
    if (c >= 'A' && c <= 'Z') t.letter[static_cast<uint8_t>(c - 'A' + 'a')] = l;
  };
  using namespace stream;  // the style bits and inheritMask bits
  constexpr uint16_t u = kUGroupBits, v = kVGroupBits;
  both('I', {kStyle, kInheritI, kStyleI, 0});
  both('U', {kStyle, kInheritUGroup, kStyleU, u});
  both('=', {kStyle, kInheritUGroup, kStyleEquals, u});
  both('L', {kStyle, kInheritUGroup, kStyleL, u});
  both('V', {kStyle, kInheritVGroup, kStyleV, v});
  both('^', {kStyle, kInheritVGroup, kStyleCaret, v});
  both('S', {kStyle, kInheritVGroup, kStyleS, v});
  both('X', {kStyle, kInheritX, kStyleX, 0});
  both('O', {kStyle, kInheritO, kStyleO, 0});
  both('A', {kStyle, kInheritA, kStyleA, 0});
  both('M', {kWeightM, 0, 0, 0});
  both('B', {kWeightB, 0, 0, 0});
  both('W', {kWeightW, 0, 0, 0});
  both('D', {kDefault, 0, 0, 0});
  both('F', {kFont, 0, 0, 0});
  both('P', {kSize, 0, 0, 0});
  both('C', {kColour, 0, 0, 0});
  both('J', {kJ, 0, 0, 0});
  both('%', {kPercent, 0, 0, 0});
  both('K', {kPercent, 0, 0, 0});
  // Stream codes, by their slot in the order they are stored.
  both('R', {kStreamCode, 0, 0, 0});
  both('-', {kStreamCode, 1, 0, 0});
  both('N', {kStreamCode, 2, 0, 0});
  both('_', {kStreamCode, 3, 0, 0});
  both('~', {kStreamCode, 4, 0, 0});
  both('|', {kStreamCode, 5, 0, 0});
  both('+', {kStreamCode, 6, 0, 0});
  both('T', {kStreamCode, 7, 0, 0});
  both('E', {kStreamCode, 8, 0, 0});
  return t;
}();

// Each style letter's inheritMask bit is the one that lets its own style through.
static_assert(std::all_of(std::begin(codeLetters.letter), std::end(codeLetters.letter),
                          [](const CodeLetter& l) {
                            return l.kind != kStyle ||
                                   (stream::kInheritedStyles[std::countr_zero(l.mask)] & l.bit) !=
                                       0;
                          }));

constexpr uint8_t pendingCodes[9] = {
    stream::kLineBreak,      stream::kMinusCode, stream::kFixedSpace,
    stream::kUnderscoreCode, stream::kTildeCode, stream::kBarCode,
    stream::kPlusCode,       stream::kTab,       stream::kECode};
constexpr uint32_t kECodeSlot = 8;
constexpr uint32_t kNone = stream::kBitsNone;

// A value too big for the field that holds it, which keeps its low bits.
void ReportValueCut(ImportJob& job, uint64_t at, int32_t value) {
  Report(job, FindingCode::kNumberClamped, at, nullptr, 0, static_cast<uint64_t>(value));
}

// A group that ends in anything but ">": a letter or digit that is no code
// letter, or a byte the group swallows in place of its ">".
void ReportTerminator(ImportJob& job) {
  const uint8_t c = job.current;
  const bool mark = c == kEndOfFileMark && job.atMark;
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  Report(job, letter ? FindingCode::kUnknownCodeLetter : FindingCode::kUnclosedCodeGroup,
         CurrentOffset(job), &job.current, mark ? 0 : 1);
}

}  // namespace

void ApplyStyleLetter(ImportJob& job, CodeGroup& group, uint32_t bit, uint8_t mask,
                      uint32_t groupBits) {
  stream::AttributeState& s = job.state;
  uint8_t modifier = NextChar(job);
  if (modifier == '!' || modifier == '*')
    NextChar(job);
  else
    modifier = 0;
  if (!job.styleHeaderSeen) {
    // Without the style header the group states the style set afresh; a
    // modifier is read and ignored: the letter switches its style on.
    if (modifier != 0)
      Report(job, FindingCode::kStyleModifierIgnored, CurrentOffset(job) - 1,
             modifier == '!' ? reinterpret_cast<const uint8_t*>("!")
                             : reinterpret_cast<const uint8_t*>("*"),
             1);
    uint32_t base = s.inheritMask == stream::kAllInherited ? 0 : s.styleBits;
    if (base == kNone) base = 0;
    s.styleBits = (base & ~groupBits) | bit;
    s.inheritMask = 0;
  } else if (modifier == '*') {
    s.inheritMask |= mask;
  } else if (modifier == '!') {
    s.inheritMask &= static_cast<uint8_t>(~mask);
    s.styleBits = s.styleBits == kNone ? 0 : s.styleBits & ~(groupBits != 0 ? groupBits : bit);
  } else {
    s.inheritMask &= static_cast<uint8_t>(~mask);
    uint32_t base = s.styleBits == kNone ? 0 : s.styleBits;
    s.styleBits = (base & ~groupBits) | bit;
  }
  group.formatChanged = true;
  group.styleChanged = true;
}

void ApplyWeight(ImportJob& job, CodeGroup& group, uint32_t weightBits, bool isW) {
  stream::AttributeState& s = job.state;
  s.weightBits = weightBits;
  if (!job.styleHeaderSeen) {
    if (!isW) {
      // "B" or "M" opening a group: every style inherited.
      if (!group.formatChanged) {
        s.styleBits = kNone;
        s.inheritMask = stream::kAllInherited;
        group.styleChanged = true;
      }
    } else {
      // "W" opening a group: no style set and none inherited.
      if (s.styleBits == kNone) s.inheritMask = stream::kAllInherited;
      if (!group.formatChanged) {
        s.styleBits = 0;
        s.inheritMask = 0;
        group.styleChanged = true;
      }
    }
  }
  group.formatChanged = true;
  group.weightChanged = true;
}

namespace {

// "W" and its digit: "W0" is how a weight no letter expresses is written;
// anything but a digit is taken as the digit all the same, and lost.
void ReadWeightDigit(ImportJob& job, CodeGroup& group) {
  const uint8_t d = NextChar(job);
  if ((d < '0' || d > '9') && !(d == kEndOfFileMark && job.atMark))
    Report(job, FindingCode::kWeightWithoutDigit, CurrentOffset(job), &job.current, 1);
  ApplyWeight(job, group, d >= '1' && d <= '9' ? stream::WeightOfDigit(d - '0') : kNone, true);
  if (d != kEndOfFileMark) NextChar(job);  // the digit, whatever it is, but never the mark
}

// "F" and its value. False: a quoted name ended at a line end, which ends
// the group unused.
bool ReadFontLetter(ImportJob& job, CodeGroup& group) {
  const bool read = ReadFontValue(job, group.font);
  group.formatChanged = true;
  group.sets |= kAsksFont;  // the none value asks nothing, but sets the font's char set
  if (group.font != nullptr && !group.font->byName) group.sets |= kReadsNumber;
  ++group.fontsAndColours;
  return read;
}

void ReadSizeLetter(ImportJob& job, CodeGroup& group) {
  NextChar(job);
  const int32_t size = ReadNumber(job, true);
  job.state.size =
      size == stream::kSizeNoneAsWritten && !job.numberHasPoint ? stream::kSizeNone : size;
  group.formatChanged = true;
  group.sets |= kSetsSize | kReadsNumber;
}

void ReadColourLetter(ImportJob& job, CodeGroup& group) {
  group.colourIndex = ReadColourCode(job, job.state.colour);
  group.formatChanged = true;
  group.sets |= (group.colourIndex != kNoColourIndex ? kAsksColour : kSetsColour) | kReadsNumber;
  ++group.fontsAndColours;
}

// "J": the value is held in 8 bits; 255 is the none value.
void ReadJLetter(ImportJob& job, CodeGroup& group) {
  NextChar(job);
  const uint64_t at = OffsetIfReporting(job);
  const int32_t value = ReadNumber(job, false);
  if (value > 255) ReportValueCut(job, at, value);
  job.state.jValue = static_cast<uint8_t>(value);
  group.formatChanged = true;
  group.sets |= kSetsJ | kReadsNumber;
}

// "%" or "K": a signed value in 8 bits.
void ReadPercentLetter(ImportJob& job, CodeGroup& group) {
  NextChar(job);
  const uint64_t at = OffsetIfReporting(job);
  int32_t value = ReadNumber(job, false);
  if (value != -1 && value > (job.numberNegative ? 128 : 127)) ReportValueCut(job, at, value);
  if (job.numberNegative) value = -value;
  job.state.percentValue = static_cast<int8_t>(static_cast<uint8_t>(value));
  group.formatChanged = true;
  group.sets |= kSetsPercent | kReadsNumber;
}

// One code letter, job.current. False: the group ends here unused (a
// quoted font name that met a line end).
bool ReadCodeLetter(ImportJob& job, CodeGroup& group, const CodeLetter& letter) {
  stream::AttributeState& s = job.state;
  switch (letter.kind) {
    case kStyle:
      ApplyStyleLetter(job, group, letter.bit, letter.mask, letter.group);
      break;
    case kWeightM:
    case kWeightB:
      ApplyWeight(job, group, letter.kind == kWeightM ? stream::kWeightMedium : stream::kWeightBold,
                  false);
      NextChar(job);
      break;
    case kWeightW:
      ReadWeightDigit(job, group);
      break;
    case kDefault:
      s.styleBits = s.weightBits = kNone;
      s.inheritMask = stream::kAllInherited;
      group.formatChanged = group.styleChanged = group.weightChanged = true;
      NextChar(job);
      break;
    case kFont:
      return ReadFontLetter(job, group);
    case kSize:
      ReadSizeLetter(job, group);
      break;
    case kColour:
      ReadColourLetter(job, group);
      break;
    case kJ:
      ReadJLetter(job, group);
      break;
    case kPercent:
      ReadPercentLetter(job, group);
      break;
    case kStreamCode:
      if (letter.mask != kECodeSlot || job.eCodeAllowed) group.pending |= 1u << letter.mask;
      NextChar(job);
      break;
    case kNotALetter:
      break;
  }
  return true;
}

// The group read letter by letter, then what it did written: the style
// and weight it left alone put back, the record, the stream codes in slot
// order, and a terminator other than ">" said.
bool InterpretGroup(ImportJob& job, CodeGroup& group) {
  stream::AttributeState& s = job.state;
  const uint32_t savedStyleBits = s.styleBits, savedWeightBits = s.weightBits;
  if (!job.styleHeaderSeen) s.styleBits = s.weightBits = kNone;
  bool lineEnd = false;  // a quoted font name ended at a line end, which ends the group unused
  for (;;) {
    const CodeLetter& letter = codeLetters.letter[job.current];
    if (letter.kind == kNotALetter) break;  // a line end that ended a font name, too
    if (!ReadCodeLetter(job, group, letter)) lineEnd = true;
  }
  if (!group.styleChanged) s.styleBits = savedStyleBits;
  if (!group.weightChanged) s.weightBits = savedWeightBits;
  if (group.formatChanged) AppendAttributeRecord(job);
  for (uint32_t left = group.pending; left != 0; left &= left - 1)  // in slot order
    StoreByte(job, pendingCodes[std::countr_zero(left)]);
  if (job.findings.on() && job.current != '>' && !lineEnd) ReportTerminator(job);
  // The terminator is used up, the end-of-file mark excepted.
  return job.current != kEndOfFileMark && !lineEnd;
}

#if TAGTEXT_FAST_PATHS
// The code-group cache. Most groups of a file are a few short ones ("<B>",
// "<I!>", "<P12>", "<F255>") met again and again; the cache keeps what such
// a group did and does it again without reading it letter by letter. A group
// reads nothing of the state but its style, weight and inheritMask (every
// other field it only writes), so these, the job-wide switches it reads and
// its bytes are the key. A slot is filled only by a group whose effect is a
// function of its key and of the host's answers: it read exactly its bytes
// up to the first ">" (nothing past it, no block read, never the end-of-file
// mark), has at most one font or colour (a question is asked again at every
// use) and delivered no finding.
struct GroupKey {
  uint64_t bytes[2];  // from the first letter to the ">", zero-padded
  uint64_t style;     // styleBits and weightBits
  uint32_t switches;  // inheritMask and the job-wide switches
  uint32_t reads;     // the bytes after the first letter, the ">" included
};

constexpr uint64_t kLanes = 0x0101010101010101ull;

// The lanes of w that hold ">", exact for the lowest one.
uint64_t Closers(uint64_t w) {
  const uint64_t x = w ^ (kLanes * '>');
  return (x - kLanes) & ~x & (kLanes << 7);
}

#if TAGTEXT_X86_VECTORS
// The lane of the first ">" among lanes 1-15 of the sixteen bytes at p, by
// one compare; 0 for none. The SSE2 twin of Closers.
[[gnu::target("sse2")]] inline uint32_t CloserLane16(const uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const uint32_t lanes =
      static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')))) & ~1u;
  return lanes == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(lanes));
}
#endif

// The group's bytes up to the ">" at `reads`, by the number of reads.
constexpr auto keepMasks = [] {
  struct Table {
    uint64_t word[kCachedGroupLength][2];
  } t{};
  for (uint32_t reads = 1; reads < kCachedGroupLength; ++reads)
    for (uint32_t lane = 0; lane <= reads; ++lane)
      t.word[reads][lane / 8] |= 0xFFull << (8 * (lane % 8));
  return t;
}();

// The key of the group that job.current starts, if it can be cached: its
// ">" stands within the bytes that can be read without a block read, and
// the paragraph has room for its record and codes whatever the group is.
// A current byte that is no code letter gets a key too: its group reads
// nothing, so no slot is ever filled for it.
inline bool MakeKey(const ImportJob& job, GroupKey& key) {
  const uint32_t pos = job.readPosition;
  if (pos - 1 > kImportBufferSize - kCachedGroupLength ||  // pos 0 too
      job.byteCount + stream::kRecordSize + kPendingCodeSlots >= kImportBufferSize - 1)
    return false;
  const uint8_t* const at = job.inputBuffer + pos - 1;
  uint64_t low = platform::LoadLittle64(at);
  uint64_t high = platform::LoadLittle64(at + 8);
  low = (low & ~uint64_t{0xFF}) | job.current;  // the first letter, whatever the buffer holds
  // Lane 0 is left out. A ">" there (no letter) may mark lane 1 falsely; its
  // group reads nothing, so no slot is filled for it either way.
  uint32_t reads;
#if TAGTEXT_X86_VECTORS
  if (job.vectorLevel >= platform::VectorLevel::kSse2) {
    reads = CloserLane16(at);
    if (reads == 0) return false;
  } else
#endif
  {
    const uint64_t lowClosers = Closers(low) & ~uint64_t{0xFF};
    if (lowClosers != 0)
      reads = platform::TrailingZeros64(lowClosers) / 8;
    else if (const uint64_t highClosers = Closers(high); highClosers != 0)
      reads = 8 + platform::TrailingZeros64(highClosers) / 8;
    else
      return false;
  }
  // NextChar reads the block's next byte only below dataEnd, and brings the
  // next block in when its count reaches blockLimit.
  if (pos + reads > job.dataEnd || job.consumedCount + reads >= job.blockLimit) return false;
  // The bytes after the ">" are no part of the key (nor, past the data, defined).
  key.bytes[0] = low & keepMasks.word[reads][0];
  key.bytes[1] = high & keepMasks.word[reads][1];
  key.reads = reads;
  key.style = job.state.styleBits | static_cast<uint64_t>(job.state.weightBits) << 32;
  // Whether a sink takes findings is not in the key: it is fixed while a job
  // runs, and the cache is emptied when a run starts.
  key.switches = job.state.inheritMask | static_cast<uint32_t>(job.styleHeaderSeen) << 8 |
                 static_cast<uint32_t>(job.eCodeAllowed) << 9;
  return true;
}

// The pair of slots a key may stand in, the one used last first.
inline CachedCodeGroup* PairOf(ImportJob& job, const GroupKey& key) {
  uint64_t h = key.bytes[0] ^ std::rotl(key.bytes[1], 17) ^ std::rotl(key.style, 31) ^
               (static_cast<uint64_t>(key.switches) << 48);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  constexpr uint32_t kPairs = kCodeGroupSlots / 2;
  return job.codeGroups + 2 * (h & (kPairs - 1));
}

inline bool Matches(const CachedCodeGroup& slot, const GroupKey& key) {
  return ((slot.bytes[0] ^ key.bytes[0]) | (slot.bytes[1] ^ key.bytes[1]) |
          (slot.style ^ key.style) | (slot.switches ^ key.switches)) == 0;
}

void Fill(CachedCodeGroup& slot, const GroupKey& key, const ImportJob& job,
          const CodeGroup& group) {
  const stream::AttributeState& s = job.state;
  slot.bytes[0] = key.bytes[0];
  slot.bytes[1] = key.bytes[1];
  slot.style = key.style;
  slot.switches = key.switches;
  slot.reads = static_cast<uint8_t>(key.reads);
  slot.writesRecord = group.formatChanged;
  slot.sets = static_cast<uint8_t>(group.sets);
  slot.codeCount = 0;
  for (uint32_t left = group.pending; left != 0; left &= left - 1)
    slot.codes[slot.codeCount++] = pendingCodes[std::countr_zero(left)];
  slot.styleBits = s.styleBits;
  slot.weightBits = s.weightBits;
  slot.inheritMask = s.inheritMask;
  slot.size = s.size;
  slot.jValue = s.jValue;
  slot.percentValue = s.percentValue;
  slot.colour = s.colour;
  slot.colourIndex = group.colourIndex;
  slot.numberNegative = job.numberNegative;
  slot.numberHasPoint = job.numberHasPoint;
}

// What the letter-by-letter reading would do, from the slot.
inline void Replay(ImportJob& job, const CachedCodeGroup& slot) {
  stream::AttributeState& s = job.state;
  // As the group's reads leave it: taken before anything is written.
  if (job.byteCount != 0) job.lastByte = job.paragraphBuffer[job.byteCount - 1];
  job.readPosition += slot.reads;
  job.consumedCount += slot.reads;
  job.current = '>';
  s.styleBits = slot.styleBits;
  s.weightBits = slot.weightBits;
  s.inheritMask = slot.inheritMask;
  if (const uint32_t sets = slot.sets; sets != 0) [[unlikely]] {
    if (sets & kSetsSize) s.size = slot.size;
    if (sets & kSetsJ) s.jValue = slot.jValue;
    if (sets & kSetsPercent) s.percentValue = slot.percentValue;
    if (sets & kSetsColour) s.colour = slot.colour;
    if (sets & kReadsNumber) {
      job.numberNegative = slot.numberNegative;
      job.numberHasPoint = slot.numberHasPoint;
    }
    // The one font or colour question, asked again.
    if (sets & kAsksFont) AskFont(job, slot.font);
    if (sets & kAsksColour) AskColour(job, s.colour, slot.colourIndex);
  }
  if (slot.writesRecord)
    if (uint8_t* const record = TakeRecordSlot(job)) WriteRecordOfState(s, record);
  for (uint32_t i = 0; i < slot.codeCount; ++i) StoreByte(job, slot.codes[i]);
  CountFastPathBytes(slot.reads + 1u);
}

// A group not in the cache: read letter by letter, and kept when it may be,
// in the first slot of its pair; the slot it takes goes to the second.
[[gnu::noinline]] bool InterpretAndKeep(ImportJob& job, CachedCodeGroup* pair) {
  GroupKey key;
  CodeGroup group;
  if (!MakeKey(job, key)) return InterpretGroup(job, group);  // not so: the caller made it
  const uint32_t position = job.readPosition, consumed = job.consumedCount,
                 findings = job.findingCount;
  // A group that read on into later blocks can end at the same place of a
  // block as its first ">" stood: the block read is what tells them apart.
  const uint64_t block = job.blockStart;
  pair[1] = pair[0];
  CachedCodeGroup& slot = pair[0];
  group.font = &slot.font;  // the slot is filled, or left empty
  const bool used = InterpretGroup(job, group);
  if (used && group.fontsAndColours <= 1 && job.current == '>' && job.blockStart == block &&
      job.readPosition == position + key.reads && job.consumedCount == consumed + key.reads &&
      job.findingCount == findings)
    Fill(slot, key, job, group);
  else
    slot.bytes[0] = slot.bytes[1] = 0;
  return used;
}
#endif

}  // namespace

bool InterpretInlineCode(ImportJob& job) {
#if TAGTEXT_FAST_PATHS
  if (FastPathsOn()) {
    GroupKey key;
    if (MakeKey(job, key)) {
      CachedCodeGroup* const pair = PairOf(job, key);
      if (Matches(pair[0], key)) {
        Replay(job, pair[0]);
      } else if (Matches(pair[1], key)) {
        Replay(job, pair[1]);
      } else {
        return InterpretAndKeep(job, pair);
      }
      return true;
    }
  }
#endif
  CodeGroup group;
  return InterpretGroup(job, group);
}

void ClearCodeGroupCache(ImportJob& job) {
  // A slot whose bytes are zero matches no key: every key holds its ">".
  for (CachedCodeGroup& slot : job.codeGroups) slot.bytes[0] = slot.bytes[1] = 0;
}

}  // namespace tagtext
