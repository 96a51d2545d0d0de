// Differences between the wanted and the last-written formatting, written as
// one code in the fixed order F, P, weight, style letters, C, J, %.
#include "export/attribute_codes.h"

#include <cstring>

#include "export/output_writer.h"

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
    {1, {stream::kStyleI, 0, 0}, {'I', 0, 0}, "I!", "I*"},
    {2, {stream::kStyleU, stream::kStyleEquals, stream::kStyleL}, {'U', '=', 'L'}, "U!", "U*"},
    {32, {stream::kStyleV, stream::kStyleCaret, stream::kStyleS}, {'V', '^', 'S'}, "^!", "^*"},
    {8, {stream::kStyleX, 0, 0}, {'X', 0, 0}, "X!", "X*"},
    {4, {stream::kStyleO, 0, 0}, {'O', 0, 0}, "O!", "O*"},
    {16, {stream::kStyleA, 0, 0}, {'A', 0, 0}, "A!", "A*"},
};

void PutText(ExportJob& job, const char* text) {
  for (; *text != '\0'; ++text) PutOutputByte(job, static_cast<uint8_t>(*text));
}

void WriteValueForm(ExportJob& job, const StyleGroup& group, uint32_t styleBits) {
  for (int i = 0; i < 3; ++i)
    if (group.bits[i] != 0 && (styleBits & group.bits[i]) != 0) {
      PutOutputByte(job, static_cast<uint8_t>(group.letters[i]));
      return;
    }
  PutText(job, group.offForm);
}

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

void WriteWeight(ExportJob& job, uint32_t weightBits) {
  if (weightBits == 0xFFFFFFFFu) {
    PutText(job, "W0");
  } else if (weightBits == 8) {
    PutOutputByte(job, 'M');
  } else if (weightBits == 64) {
    PutOutputByte(job, 'B');
  } else {
    // A weight that no letter expresses is written W0: a bare W would take
    // the ">" as its digit on import and read the text after it as codes.
    uint8_t digit = '0';
    for (uint32_t n = 1; n <= 9; ++n)
      if (weightBits == (1u << (n - 1))) digit = static_cast<uint8_t>('0' + n);
    PutOutputByte(job, 'W');
    PutOutputByte(job, digit);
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

void WriteSigned(ExportJob& job, int32_t value) {
  if (value < 0) {
    PutOutputByte(job, '-');
    value = -value;
  }
  WriteNumber(job, value, NumberMode::kInteger);
}

}  // namespace

size_t ReadAttributeRecord(ExportJob& job, size_t position) {
  job.wanted = stream::DecodeRecord(job.stream + position);
  return position + stream::kRecordSize;
}

void WriteStyleLetters(ExportJob& job) {
  const uint8_t w = job.wanted.inheritMask;
  const uint8_t l = job.lastWritten.inheritMask;
  const uint32_t s = job.wanted.styleBits;
  const uint32_t p = job.lastWritten.styleBits;
  for (const StyleGroup& g : kStyleGroups) {
    const uint32_t groupBits = g.bits[0] | g.bits[1] | g.bits[2];
    if (((w ^ l) & g.maskBit) != 0) {
      if ((w & g.maskBit) != 0) {
        PutText(job, g.inheritForm);
      } else {
        WriteValueForm(job, g, s);
      }
    } else if ((w & g.maskBit) == 0 && ((s ^ p) & groupBits) != 0) {
      WriteValueForm(job, g, s);
    }
  }
  job.lastWritten.styleBits = s;
  job.lastWritten.inheritMask = w;
}

void WriteColourCode(ExportJob& job, const ColourRecord& colour) {
  const uint8_t* c = colour.components;
  auto value = [&job](int32_t v) {
    PutOutputByte(job, ',');
    WriteNumber(job, v, NumberMode::kInteger);
  };
  PutOutputByte(job, 'C');
  const uint16_t model = colour.model;
  if (model == 0) {
    WriteNumber(job, 255, NumberMode::kInteger);
    return;
  }
  WriteNumber(job, model, NumberMode::kInteger);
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
      PutOutputByte(job, ',');
      WriteSigned(job, static_cast<int8_t>(c[1]));
      PutOutputByte(job, ',');
      WriteSigned(job, static_cast<int8_t>(c[2]));
      break;
    default:
      break;
  }
}

void WriteAttributeCode(ExportJob& job) {
  if (job.options.plainMode) return;
  AttributeState& want = job.wanted;
  AttributeState& last = job.lastWritten;
  if (stream::StatesEqual(want, last)) return;
  PutOutputByte(job, '<');
  if (TakeChange(last.fontId, want.fontId)) {
    PutOutputByte(job, 'F');
    if (want.fontId == -1) {
      WriteNumber(job, -1, NumberMode::kInteger);
    } else {
      WriteFontName(job, want.fontId);
    }
  }
  if (TakeChange(last.size, want.size)) {
    PutOutputByte(job, 'P');
    WriteNumber(job, want.size, NumberMode::kThousandths);
  }
  if (TakeChange(last.weightBits, want.weightBits)) WriteWeight(job, want.weightBits);
  WriteStyleLetters(job);
  if (!stream::ColoursEqual(want.colour, last.colour)) {
    stream::CopyColour(last.colour, want.colour);
    WriteColourCode(job, want.colour);
  }
  if (TakeChange(last.jValue, want.jValue)) {
    PutOutputByte(job, 'J');
    WriteNumber(job, want.jValue, NumberMode::kInteger);
  }
  if (TakeChange(last.percentValue, want.percentValue)) {
    PutOutputByte(job, '%');
    WriteSigned(job, want.percentValue);
  }
  PutOutputByte(job, '>');
}

}  // namespace tagtext
