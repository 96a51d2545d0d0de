// Differences between the wanted and the last-written formatting, written as
// one code in the fixed order F, P, weight, style letters, C, J, %.
#include "export/attribute_codes.h"

#include <bit>
#include <cstring>

#include "export/output_writer.h"
#include "platform/bits.h"

namespace tagtext {

namespace {

using stream::AttributeState;

struct StyleGroup {
  uint8_t maskBit;
  uint32_t bits[3];
  char letters[3];
  const char* offForm;
  const char* inheritForm;
};

// Visited in this order; a group's value form is the letter of its first set bit.
constexpr StyleGroup kStyleGroups[] = {
    {stream::kInheritI, {stream::kStyleI, 0, 0}, {'I', 0, 0}, "I!", "I*"},
    {stream::kInheritUGroup,
     {stream::kStyleU, stream::kStyleEquals, stream::kStyleL},
     {'U', '=', 'L'},
     "U!",
     "U*"},
    {stream::kInheritVGroup,
     {stream::kStyleV, stream::kStyleCaret, stream::kStyleS},
     {'V', '^', 'S'},
     "^!",
     "^*"},
    {stream::kInheritX, {stream::kStyleX, 0, 0}, {'X', 0, 0}, "X!", "X*"},
    {stream::kInheritO, {stream::kStyleO, 0, 0}, {'O', 0, 0}, "O!", "O*"},
    {stream::kInheritA, {stream::kStyleA, 0, 0}, {'A', 0, 0}, "A!", "A*"},
};

}  // namespace

void WriteFontName(ExportJob& job, int32_t fontId) {
  // Cleared first and cut at its last byte: a host that writes no NUL leaves at most 63 characters.
  std::memset(job.fontName, 0, sizeof job.fontName);
  if (job.host->GetFontName != nullptr)
    job.host->GetFontName(job.host->hostContext, fontId, job.fontName);
  job.fontName[kFontNameCapacity - 1] = '\0';
  PutOutputByte(job, '"');
  WriteHostText(job, job.fontName, HostTextPlace::kFontName, ExportPlace::kFontName,
                static_cast<uint32_t>(job.codeFrom));
  PutOutputByte(job, '"');
}

namespace {

// Where a code goes: straight into the output (JobOut) or, for the cache,
// into an entry's text (TextOut). Both say the same bytes.
struct JobOut {
  ExportJob& job;
  void operator()(uint8_t b) { PutOutputByte(job, b); }
  void Number(int32_t v, NumberMode mode) { WriteNumber(job, v, mode); }
  void FontName(int32_t fontId) { WriteFontName(job, fontId); }
};

#if TAGTEXT_FAST_PATHS
struct TextOut {
  CodeCacheEntry& entry;
  bool overflow = false;
  void operator()(uint8_t b) {
    if (entry.length == kCodeTextCapacity) {
      overflow = true;
      return;
    }
    entry.text[entry.length++] = b;
  }
  void Number(int32_t v, NumberMode mode) { FormatNumber(*this, v, mode); }
  void FontName(int32_t) {  // the host is asked each time the code is written
    entry.namedFont = true;
    entry.fontAt = entry.length;
  }
};
#endif

template <class Out>
void PutText(Out& out, const char* text) {
  for (; *text != '\0'; ++text) out(static_cast<uint8_t>(*text));
}

template <class Out>
void WriteValueForm(Out& out, const StyleGroup& group, uint32_t styleBits) {
  for (int i = 0; i < 3; ++i)
    if (group.bits[i] != 0 && (styleBits & group.bits[i]) != 0) {
      out(static_cast<uint8_t>(group.letters[i]));
      return;
    }
  PutText(out, group.offForm);
}

template <class Out>
void WriteWeight(Out& out, uint32_t weightBits) {
  if (weightBits == stream::kBitsNone) {
    PutText(out, "W0");
  } else if (weightBits == stream::kWeightMedium) {
    out('M');
  } else if (weightBits == stream::kWeightBold) {
    out('B');
  } else {
    // A weight that no letter expresses is written W0: a bare W would take
    // the ">" as its digit on import and read the text after it as codes.
    uint8_t digit = '0';
    for (uint32_t n = 1; n <= 9; ++n)
      if (weightBits == stream::WeightOfDigit(n)) digit = static_cast<uint8_t>('0' + n);
    out('W');
    out(digit);
  }
}

// A field of the wanted state that differs from the one last written: it
// counts as written from here on, and its code follows.
template <class T>
bool TakeChange(T& last, const T& want) {
  if (last == want) return false;
  last = want;
  return true;
}

template <class Out>
void WriteSigned(Out& out, int32_t value) {
  if (value < 0) {
    out('-');
    value = -value;
  }
  out.Number(value, NumberMode::kInteger);
}

template <class Out>
void WriteStyleLettersTo(Out& out, const AttributeState& want, AttributeState& last) {
  const uint8_t w = want.inheritMask;
  const uint8_t l = last.inheritMask;
  const uint32_t s = want.styleBits;
  const uint32_t p = last.styleBits;
  for (const StyleGroup& g : kStyleGroups) {
    const uint32_t groupBits = g.bits[0] | g.bits[1] | g.bits[2];
    if (((w ^ l) & g.maskBit) != 0) {
      if ((w & g.maskBit) != 0) {
        PutText(out, g.inheritForm);
      } else {
        WriteValueForm(out, g, s);
      }
    } else if ((w & g.maskBit) == 0 && ((s ^ p) & groupBits) != 0) {
      WriteValueForm(out, g, s);
    }
  }
  last.styleBits = s;
  last.inheritMask = w;
}

template <class Out>
void WriteColourCodeTo(Out& out, const ColourRecord& colour) {
  const uint8_t* c = colour.components;
  auto value = [&out](int32_t v) {
    out(',');
    out.Number(v, NumberMode::kInteger);
  };
  out('C');
  const uint16_t model = colour.model;
  if (model == 0) {
    out.Number(255, NumberMode::kInteger);
    return;
  }
  out.Number(model, NumberMode::kInteger);
  if (model == 10 || model > 12) return;
  value(colour.secondValue);
  value(static_cast<uint16_t>(colour.thirdValue));
  switch (model) {
    case 1:
      value(stream::Load16(c));
      value(stream::Load16(c + 2));
      break;
    case 2:
    case 3:
      value(c[0]), value(c[1]), value(c[2]), value(c[3]);
      break;
    case 4:
    case 11:
      value(c[0]), value(c[1]), value(c[2]);
      break;
    case 5:
      value(c[2]), value(c[1]), value(c[0]);
      break;
    case 6:
    case 7:
      value(stream::Load16(c)), value(c[2]), value(c[3]);
      break;
    case 8:
      value(stream::Load16(c));
      break;
    case 9:
      value(c[0]);
      break;
    case 12:
      value(c[0]);
      out(',');
      WriteSigned(out, static_cast<int8_t>(c[1]));
      out(',');
      WriteSigned(out, static_cast<int8_t>(c[2]));
      break;
    default:
      break;
  }
}

// The code for the differences, with `last` brought up to `want`; the two
// differ (StatesEqual said so).
template <class Out>
void WriteCode(Out& out, const AttributeState& want, AttributeState& last) {
  out('<');
  if (TakeChange(last.fontId, want.fontId)) {
    out('F');
    if (want.fontId == stream::kFontNone) {
      out.Number(-1, NumberMode::kInteger);
    } else {
      out.FontName(want.fontId);
    }
  }
  if (TakeChange(last.size, want.size)) {
    out('P');
    out.Number(want.size, NumberMode::kThousandths);
  }
  if (TakeChange(last.weightBits, want.weightBits)) WriteWeight(out, want.weightBits);
  WriteStyleLettersTo(out, want, last);
  if (!stream::ColoursEqual(want.colour, last.colour)) {
    stream::CopyColour(last.colour, want.colour);
    WriteColourCodeTo(out, want.colour);
  }
  if (TakeChange(last.jValue, want.jValue)) {
    out('J');
    out.Number(want.jValue, NumberMode::kInteger);
  }
  if (TakeChange(last.percentValue, want.percentValue)) {
    out('%');
    WriteSigned(out, want.percentValue);
  }
  out('>');
}

#if TAGTEXT_FAST_PATHS
// Every field the writer reads, in four words laid out as the record's
// bytes from offset 4 on are, so that PackRecord takes them with four loads:
// font and size; style and weight; colour model, second value and the
// inherit mask (where the record holds four bytes that nothing reads); the
// components, J, percent value and the colour's third value (one byte in
// every record, and 0 in the none state).
void PackState(const AttributeState& s, uint64_t* key) {
  key[0] = static_cast<uint64_t>(static_cast<uint32_t>(s.fontId)) |
           static_cast<uint64_t>(static_cast<uint32_t>(s.size)) << 32;
  key[1] = static_cast<uint64_t>(s.styleBits) | static_cast<uint64_t>(s.weightBits) << 32;
  key[2] = static_cast<uint64_t>(s.colour.model) |
           static_cast<uint64_t>(s.colour.secondValue) << 16 |
           static_cast<uint64_t>(s.inheritMask) << 32;
  key[3] = static_cast<uint64_t>(stream::Load32(s.colour.components)) |
           static_cast<uint64_t>(s.jValue) << 32 |
           static_cast<uint64_t>(static_cast<uint8_t>(s.percentValue)) << 40 |
           static_cast<uint64_t>(s.colour.thirdValue) << 48;
}
#endif

}  // namespace

size_t ReadAttributeRecord(ExportJob& job, size_t position) {
  job.wanted = stream::DecodeRecord(job.stream + position);
  return position + stream::kRecordSize;
}

void WriteStyleLetters(ExportJob& job) {
  JobOut out{job};
  WriteStyleLettersTo(out, job.wanted, job.lastWritten);
}

void WriteColourCode(ExportJob& job, const ColourRecord& colour) {
  JobOut out{job};
  WriteColourCodeTo(out, colour);
}

#if TAGTEXT_FAST_PATHS
namespace {

// The entry for the key, found or, with job.wanted set by `decode`, filled.
template <class Decode>
const CodeCacheEntry* FindOrFill(ExportJob& job, const uint64_t* key, Decode decode) {
  // Two ways a set: two pairs that take turns in a paragraph do not push each other out.
  const uint32_t set = code_keys::KeySet(key);
  for (uint32_t way = 0; way < 2; ++way) {
    CodeCacheEntry& e = job.codeCache[set + way];
    if (e.used && code_keys::SameKey(e.key, key)) {
      job.codeCache[set].recent = way == 0;
      return &e;
    }
  }
  CodeCacheEntry& entry = job.codeCache[set + (job.codeCache[set].recent ? 1 : 0)];
  job.codeCache[set].recent = &entry == &job.codeCache[set];
  decode();
  entry.used = false;
  entry.length = 0;
  entry.namedFont = false;
  entry.after = job.lastWritten;
  // Two states that StatesEqual takes for one write nothing: an empty entry.
  if (!stream::StatesEqual(job.wanted, job.lastWritten)) {
    TextOut out{entry};
    WriteCode(out, job.wanted, entry.after);
    if (out.overflow) return nullptr;  // too long to keep: written the plain way
  }
  std::memcpy(entry.key, key, sizeof entry.key);
  PackState(entry.after, entry.afterKey);
  entry.used = true;
  return &entry;
}

}  // namespace

const CodeCacheEntry* LookUpCode(ExportJob& job) {
  uint64_t key[8];
  PackState(job.lastWritten, key);
  PackState(job.wanted, key + 4);
  return FindOrFill(job, key, [] {});
}

const CodeCacheEntry* LookUpRecordCode(ExportJob& job, const uint8_t* record,
                                       const uint64_t* lastKey) {
  uint64_t key[8];
  if (lastKey != nullptr) {
    std::memcpy(key, lastKey, 4 * sizeof key[0]);
  } else {
    PackState(job.lastWritten, key);
  }
  code_keys::PackRecord(record, key + 4);
  return FindOrFill(job, key, [&job, record] { job.wanted = stream::DecodeRecord(record); });
}

void WriteCodeWithFont(ExportJob& job, const CodeCacheEntry& entry) {
  PutOutputBytes(job, entry.text, entry.fontAt);
  WriteFontName(job, entry.after.fontId);  // the wanted font, which the code writes
  PutOutputBytes(job, entry.text + entry.fontAt, entry.length - entry.fontAt);
  job.lastWritten = entry.after;
}

void ClearCodeCache(ExportJob& job) {
  for (CodeCacheEntry& entry : job.codeCache) entry.used = entry.recent = false;
}
#endif

void WriteAttributeCode(ExportJob& job) {
  if (job.options.plainMode) return;
  if (stream::StatesEqual(job.wanted, job.lastWritten)) return;
#if TAGTEXT_FAST_PATHS
  if (FastPathsOn()) {
    if (const CodeCacheEntry* entry = LookUpCode(job)) {
      if (entry->namedFont) {
        WriteCodeWithFont(job, *entry);
      } else {
        PutOutputBytes(job, entry->text, entry->length);
        job.lastWritten = entry->after;
      }
      return;
    }
  }
#endif
  JobOut out{job};
  WriteCode(out, job.wanted, job.lastWritten);
}

}  // namespace tagtext
