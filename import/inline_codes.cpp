#include "import/inline_codes.h"

#include "import/import_findings.h"
#include "import/input_reader.h"
#include "import/record_writer.h"
#include "import/scanner.h"
#include "import/values.h"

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
  constexpr uint16_t u = stream::kUGroupBits, v = stream::kVGroupBits;
  both('I', {kStyle, 1, stream::kStyleI, 0});
  both('U', {kStyle, 2, stream::kStyleU, u});
  both('=', {kStyle, 2, stream::kStyleEquals, u});
  both('L', {kStyle, 2, stream::kStyleL, u});
  both('V', {kStyle, 32, stream::kStyleV, v});
  both('^', {kStyle, 32, stream::kStyleCaret, v});
  both('S', {kStyle, 32, stream::kStyleS, v});
  both('X', {kStyle, 8, stream::kStyleX, 0});
  both('O', {kStyle, 4, stream::kStyleO, 0});
  both('A', {kStyle, 16, stream::kStyleA, 0});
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

constexpr uint8_t pendingCodes[9] = {
    stream::kLineBreak,      stream::kMinusCode, stream::kFixedSpace,
    stream::kUnderscoreCode, stream::kTildeCode, stream::kBarCode,
    stream::kPlusCode,       stream::kTab,       stream::kECode};
constexpr uint32_t kECodeSlot = 8;
constexpr uint32_t kNone = 0xFFFFFFFFu;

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

bool InterpretInlineCode(ImportJob& job) {
  stream::AttributeState& s = job.state;
  const uint32_t savedStyleBits = s.styleBits, savedWeightBits = s.weightBits;
  if (!job.styleHeaderSeen) s.styleBits = s.weightBits = kNone;
  CodeGroup group;
  uint32_t pending = 0;
  bool lineEnd = false;  // a quoted font name ended at a line end, which ends the group unused
  for (;;) {
    const CodeLetter& letter = codeLetters.letter[job.current];
    if (letter.kind == kNotALetter) break;  // a line end that ended a font name, too
    switch (letter.kind) {
      case kStyle:
        ApplyStyleLetter(job, group, letter.bit, letter.mask, letter.group);
        break;
      case kWeightM:
      case kWeightB:
        ApplyWeight(job, group, letter.kind == kWeightM ? 8 : 64, false);
        NextChar(job);
        break;
      case kWeightW: {
        uint8_t d = NextChar(job);
        // "W0" is how a weight no letter expresses is written; anything but a
        // digit is taken as the digit all the same, and lost.
        if ((d < '0' || d > '9') && !(d == kEndOfFileMark && job.atMark))
          Report(job, FindingCode::kWeightWithoutDigit, CurrentOffset(job), &job.current, 1);
        ApplyWeight(job, group, d >= '1' && d <= '9' ? 1u << (d - '1') : kNone, true);
        if (d != kEndOfFileMark) NextChar(job);  // the digit, whatever it is, but never the mark
        break;
      }
      case kDefault:
        s.styleBits = s.weightBits = kNone;
        s.inheritMask = stream::kAllInherited;
        group.formatChanged = group.styleChanged = group.weightChanged = true;
        NextChar(job);
        break;
      case kFont:
        lineEnd = !ReadFontValue(job);
        group.formatChanged = true;
        break;
      case kSize: {
        NextChar(job);
        int32_t size = ReadNumber(job, true);
        s.size = size == 255000 && !job.numberHasPoint ? -1 : size;
        group.formatChanged = true;
        break;
      }
      case kColour:
        ReadColourCode(job, s.colour);
        group.formatChanged = true;
        break;
      case kJ: {
        NextChar(job);
        const uint64_t at = OffsetIfReporting(job);
        const int32_t value = ReadNumber(job, false);
        // The value is held in 8 bits; 255 is the none value.
        if (value > 255) ReportValueCut(job, at, value);
        s.jValue = static_cast<uint8_t>(value);
        group.formatChanged = true;
        break;
      }
      case kPercent: {
        NextChar(job);
        const uint64_t at = OffsetIfReporting(job);
        int32_t value = ReadNumber(job, false);
        if (value != -1 && value > (job.numberNegative ? 128 : 127)) ReportValueCut(job, at, value);
        if (job.numberNegative) value = -value;
        s.percentValue = static_cast<int8_t>(static_cast<uint8_t>(value));
        group.formatChanged = true;
        break;
      }
      case kStreamCode:
        if (letter.mask != kECodeSlot || job.eCodeAllowed) pending |= 1u << letter.mask;
        NextChar(job);
        break;
      case kNotALetter:
        break;
    }
  }
  if (!group.styleChanged) s.styleBits = savedStyleBits;
  if (!group.weightChanged) s.weightBits = savedWeightBits;
  if (group.formatChanged) AppendAttributeRecord(job);
  for (uint32_t slot = 0; slot < 9; ++slot)
    if (pending & (1u << slot)) StoreByte(job, pendingCodes[slot]);
  if (job.findings.on() && job.current != '>' && !lineEnd) ReportTerminator(job);
  // The terminator is used up, the end-of-file mark excepted.
  return job.current != kEndOfFileMark && !lineEnd;
}

}  // namespace tagtext
