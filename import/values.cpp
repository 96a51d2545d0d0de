#include "import/values.h"

#include "import/import_findings.h"
#include "import/input_reader.h"
#include "import/scanner.h"

namespace tagtext {

namespace {

// Stored bytes for the codes 128 to 255 under char-set class 1.
constexpr uint8_t codePageTable[128] = {
    199, 252, 233, 226, 228, 224, 229, 231, 234, 235, 232, 239, 238, 236, 196, 197,  //
    201, 230, 198, 244, 246, 242, 251, 249, 255, 214, 220, 162, 163, 165, 164, 131,  //
    225, 237, 243, 250, 241, 209, 170, 186, 191, 147, 148, 139, 155, 161, 171, 187,  //
    227, 245, 216, 248, 156, 140, 192, 195, 213, 167, 135, 134, 182, 169, 174, 153,  //
    132, 133, 137, 149, 150, 151, 176, 193, 194, 200, 202, 203, 204, 205, 206, 207,  //
    210, 211, 212, 138, 154, 217, 218, 219, 159, 223, 149, 149, 149, 149, 149, 149,  //
    149, 223, 149, 149, 149, 149, 149, 149, 149, 149, 149, 149, 149, 149, 149, 149,  //
    149, 149, 149, 149, 149, 149, 149, 149, 149, 149, 149, 149, 149, 149, 149, 149,
};

static_assert(codePageTable[stream::kCodeOfByte255 - 128] == 255,
              "the export writes this code for a byte 255 in a tag or font name");

// Stored bytes for every code under any other char-set class: 0-32 a blank,
// 33-127 themselves, 128-223 the code plus 32, 224-255 zero.
constexpr auto otherSetTable = [] {
  struct Table {
    uint8_t bytes[256];
  } t{};
  for (int i = 0; i < 256; ++i)
    t.bytes[i] = static_cast<uint8_t>(i <= 32 ? 32 : i <= 127 ? i : i <= 223 ? i + 32 : 0);
  return t;
}();

uint8_t CodePage(uint32_t value) {
  return value <= 127 ? static_cast<uint8_t>(value) : codePageTable[value - 128];
}

uint16_t Clamp(uint16_t value, uint16_t bound) { return value > bound ? bound : value; }
uint8_t ClampByte(uint16_t value, uint16_t bound) {
  return static_cast<uint8_t>(Clamp(value, bound));
}

// The colour's numbers as read, with the file offset where each begins.
struct ColourNumbers {
  int32_t value[7] = {};
  uint64_t at[7] = {};
};

// Reports each number of a colour that its field does not hold as written:
// a component above its model's bound (or above 8 bits, where the model
// keeps the low byte), anything above 16 bits, a model that does not exist.
void ReportColourCuts(ImportJob& job, const ColourNumbers& n, bool negative2, bool negative3) {
  auto written = [&](int k) { return n.value[k] == -1 ? 255 : n.value[k]; };  // 255 reads as -1
  auto check = [&](int k, int32_t bound) {
    if (written(k) > bound)
      Report(job, FindingCode::kNumberClamped, n.at[k], nullptr, 0,
             static_cast<uint64_t>(written(k)));
  };
  for (int k = 1; k < 3; ++k) check(k, 65535);
  const int32_t model = written(0) & 0xFFFF;
  int32_t bounds[4] = {65535, 65535, 65535, 65535};  // c1-c4; 65535: no bound but 16 bits
  switch (model) {
    case 2:
      bounds[0] = bounds[1] = bounds[2] = bounds[3] = 100;
      break;
    case 3:
      bounds[0] = bounds[1] = bounds[2] = bounds[3] = 255;
      break;
    case 4:
    case 11:
    case 5:
      bounds[0] = bounds[1] = bounds[2] = 255;
      break;
    case 6:
    case 7:
      bounds[0] = 360;
      bounds[1] = bounds[2] = 255;
      break;
    case 8:
    case 9:
      bounds[0] = 255;
      break;
    case 12:
      bounds[0] = 255;
      bounds[1] = negative2 ? 128 : 127;
      bounds[2] = negative3 ? 128 : 127;
      break;
    case 0:
    case 1:
      break;
    default:  // no such model: the colour becomes none
      check(0, model - 1);
      break;
  }
  if (written(0) > 65535) check(0, 65535);
  for (int k = 0; k < 4; ++k) check(3 + k, bounds[k]);
}

// A character code that gives nothing, reported at its "<". The digits
// stand right before the current character, the "<" (and the "@") before them.
void ReportCodeDropped(ImportJob& job, int context, int digits, uint32_t value) {
  if (!job.findings.on()) return;
  const uint64_t at = CurrentOffset(job) - static_cast<uint64_t>(digits) -
                      (context == 2 || context == 3 || context == 6 ? 2 : 1);
  Report(job, FindingCode::kCharacterCodeDropped, at, nullptr, 0, value);
}

}  // namespace

int32_t ReadNumber(ImportJob& job, bool scaled) {
  static constexpr int32_t kDecimalWeight[3] = {100, 10, 1};
  job.numberNegative = false;
  job.numberHasPoint = false;
  int32_t value = 0, fraction = 0;
  int integerDigits = 0, fractionDigits = 0;
  for (;;) {
    uint8_t c = job.current;
    if (c == ' ' || c == '+') {
      NextChar(job);
      continue;
    }
    if (c == '-') {
      job.numberNegative = true;
      NextChar(job);
      continue;
    }
    if (c == '\\') {
      c = NextChar(job);
      if (c == '_') {
        job.numberNegative = true;
        NextChar(job);
        continue;
      }
      if (c == ' ' || c == '+' || c == '-')
        break;  // a sign right after a backslash ends the number
    }
    if (c == '.') {
      job.numberHasPoint = true;
    } else if (IsDigit(c)) {
      if (job.numberHasPoint) {
        if (fractionDigits < 3) fraction += (c - '0') * kDecimalWeight[fractionDigits++];
      } else if (integerDigits < 5) {
        value = value * 10 + (c - '0');
        ++integerDigits;
      } else if (integerDigits++ == 5) {  // the first digit skipped says it
        Report(job, FindingCode::kNumberClamped, CurrentOffset(job), &job.current, 1);
      }
    } else {
      break;
    }
    NextChar(job);
  }
  if (scaled) return value * 1000 + fraction;
  return value == 255 ? -1 : value;
}

CharacterCode ReadCharacterCode(ImportJob& job, int context) {
  uint32_t value = job.current - '0';
  int digits = 1;
  while (digits < 6 && IsDigit(NextChar(job))) {
    value = value * 10 + (job.current - '0');
    ++digits;
  }
  // After a sixth digit the next character is read as after a shorter code,
  // so that the code's closing ">" is recognised the same way.
  if (digits == 6) NextChar(job);
  CharacterCode code{false, false, 0};
  if (value > 254 || (value < 32 && value != stream::kTab)) {
    ReportCodeDropped(job, context, digits, value);
    if (value > 254) return code;
    code.closed = job.current == '>';
    return code;
  }
  code.closed = job.current == '>';
  uint8_t c = static_cast<uint8_t>(value);
  switch (context) {
    case 1: {
      int32_t charSet = job.state.fontId == -1 ? job.tagCharSet : job.fontCharSet;
      const uint8_t stored = charSet == 1 ? CodePage(value) : otherSetTable.bytes[value];
      if (stored == 0) ReportCodeDropped(job, context, digits, value);
      StoreByte(job, stored);
      break;
    }
    case 2:
      StoreByte(job, c);
      break;
    case 4:
    case 5:
      code.hasChar = true;
      code.value = CodePage(value);
      break;
    default:
      code.hasChar = true;
      code.value = c;
      break;
  }
  return code;
}

void AskFont(ImportJob& job, const FontQuestion& question) {
  HostServices& host = *job.host;
  job.state.fontId = question.byName ? host.FindFontByName(question.name, host.hostContext)
                     : question.asks ? host.FindFontByNumber(question.number, host.hostContext)
                                     : -1;
  job.fontCharSet = job.state.fontId == -1
                        ? job.tagCharSet
                        : host.GetFontCharSet(host.hostContext, job.state.fontId);
}

bool ReadFontValue(ImportJob& job, FontQuestion* question) {
  FontQuestion own;
  FontQuestion& q = question != nullptr ? *question : own;
  NextChar(job);
  bool lineEnd = false;
  if (job.current == '"') {
    const uint64_t at = OffsetIfReporting(job);
    char* const name = q.name;
    uint32_t length = 0;
    // A quoted name never runs over a line end: the line end ends it, unused,
    // so that an unclosed quote cannot swallow the paragraphs after it.
    auto ends = [](uint8_t c) { return c == '"' || c == kEndOfFileMark || c == '\r'; };
    NextChar(job);
    while (!ends(job.current) && length < kFontNameLength) {
      uint8_t c = job.current;
      if (c == '<') {
        const uint64_t codeAt = OffsetIfReporting(job);
        uint8_t d = NextChar(job);
        int context = 5;
        if (d == '@') {
          d = NextChar(job);
          context = 6;
        }
        if (d == kEndOfFileMark || d == '\r') break;
        if (IsDigit(d)) {
          CharacterCode code = ReadCharacterCode(job, context);
          if (!code.closed) {
            if (job.current == kEndOfFileMark || job.current == '\r') break;
            if (code.hasChar)  // a code that yields nothing was said by the reader
              Report(job, FindingCode::kUnclosedCharacterCodeInFontName, codeAt, &job.current, 1,
                     code.value);
            name[length++] = static_cast<char>(job.current);
          } else if (code.hasChar) {
            name[length++] = static_cast<char>(code.value);
          }
        } else {
          // "<" and anything but a digit or a second "<" collects the "<"
          // alone: the character after it is lost.
          if (context == 5 && d != '<')
            Report(job, FindingCode::kUnclosedCodeGroup, CurrentOffset(job), &job.current, 1);
          name[length++] = context == 6 ? static_cast<char>(d) : '<';
        }
      } else {
        name[length++] = static_cast<char>(c);
      }
      NextChar(job);
    }
    // A name over 64 characters keeps its first 64; the rest up to the
    // closing double quote, or up to the line end, is read and dropped.
    const uint64_t restAt = OffsetIfReporting(job);
    uint64_t dropped = 0;
    for (; !ends(job.current); ++dropped) NextChar(job);
    const bool closed = job.current == '"';
    if (!closed) Report(job, FindingCode::kUnclosedFontName, at);
    if (dropped != 0) Report(job, FindingCode::kFontNameCut, restAt, nullptr, 0, dropped);
    if (closed)
      NextChar(job);
    else
      lineEnd = job.current == '\r';
    name[length] = '\0';
    q.byName = q.asks = true;
  } else {
    q.number = ReadNumber(job, false);
    q.byName = false;
    q.asks = q.number != -1 || job.numberHasPoint;
  }
  AskFont(job, q);
  return !lineEnd;
}

void AskColour(ImportJob& job, ColourRecord& colour, int32_t index) {
  HostServices& host = *job.host;
  stream::InitColour(colour);
  host.GetColourByIndex(index, &colour, host.hostContext);
}

int32_t ReadColourCode(ImportJob& job, ColourRecord& colour) {
  NextChar(job);
  stream::InitColour(colour);
  ColourNumbers read;
  int32_t(&numbers)[7] = read.value;
  read.at[0] = OffsetIfReporting(job);
  int32_t model = ReadNumber(job, false);
  numbers[0] = model == -1 ? 0 : model;
  bool negative2 = false, negative3 = false;
  if (job.current != 0) {
    if (job.current != ',') {
      AskColour(job, colour, numbers[0]);
      return numbers[0];
    }
    for (int n = 1; n < 7 && job.current == ','; ++n) {
      NextChar(job);
      read.at[n] = OffsetIfReporting(job);
      numbers[n] = ReadNumber(job, false);
      if (n == 4) negative2 = job.numberNegative;
      if (n == 5) negative3 = job.numberNegative;
    }
  }
  uint16_t v[7];
  for (int n = 0; n < 7; ++n) v[n] = static_cast<uint16_t>(numbers[n]);
  if (job.findings.on()) ReportColourCuts(job, read, negative2, negative3);
  const uint16_t c1 = v[3], c2 = v[4], c3 = v[5], c4 = v[6];
  colour.model = v[0];
  colour.secondValue = v[1];
  colour.thirdValue = v[2];
  uint8_t* b = colour.components;
  b[0] = b[1] = b[2] = b[3] = 0;
  switch (colour.model) {
    case 0:
      break;
    case 1:
      stream::Store16(b, c1);
      stream::Store16(b + 2, c2);
      break;
    case 2:
    case 3: {
      uint16_t bound = colour.model == 2 ? 100 : 255;
      b[0] = ClampByte(c1, bound);
      b[1] = ClampByte(c2, bound);
      b[2] = ClampByte(c3, bound);
      b[3] = ClampByte(c4, bound);
      break;
    }
    case 4:
    case 11:
      b[0] = ClampByte(c1, 255);
      b[1] = ClampByte(c2, 255);
      b[2] = ClampByte(c3, 255);
      break;
    case 5:
      b[2] = ClampByte(c1, 255);
      b[1] = ClampByte(c2, 255);
      b[0] = ClampByte(c3, 255);
      break;
    case 6:
    case 7:
      stream::Store16(b, Clamp(c1, 360));
      b[2] = ClampByte(c2, 255);
      b[3] = ClampByte(c3, 255);
      break;
    case 8:
      b[0] = static_cast<uint8_t>(c1);
      break;
    case 9:
      b[0] = ClampByte(c1, 255);
      break;
    case 12:
      b[0] = ClampByte(c1, 255);
      b[1] =
          negative2 ? static_cast<uint8_t>(-static_cast<int>(Clamp(c2, 128))) : ClampByte(c2, 127);
      b[2] =
          negative3 ? static_cast<uint8_t>(-static_cast<int>(Clamp(c3, 128))) : ClampByte(c3, 127);
      break;
    default:
      colour.model = 0;
      break;  // model 10 and those above 12
  }
  return kNoColourIndex;
}

}  // namespace tagtext
