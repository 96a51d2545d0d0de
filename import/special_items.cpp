#include "import/special_items.h"

#include "import/import_findings.h"
#include "import/input_reader.h"
#include "import/scanner.h"
#include "import/values.h"

namespace tagtext {

namespace {

using stream::ItemPadding;
using stream::kItemKinds;
using stream::kLabelItem;
using stream::kParameterItem;
using stream::kSearchItem;

constexpr uint32_t kLabelLength = kLabelTextSize - 1;

// No byte that a reader takes for structure (an object reference, a record,
// the end of paragraph, an item begin or end) goes into the "!" item's
// parameter; it is stored as 0, which no reader takes for anything.
uint8_t ParameterByte(uint8_t c) {
  return c == stream::kObjectReference || (c >= stream::kRecord && c <= stream::kItemEnd) ? 0 : c;
}

// The next element of item content: a record and a nested frame are whole.
uint32_t NextElement(const ImportJob& job, uint32_t at, uint32_t end) {
  const uint8_t* b = job.paragraphBuffer;
  if (b[at] == stream::kRecord) return at + stream::kRecordSize;
  if (b[at] == stream::kItemBegin) {
    stream::ItemEnds ends = stream::FindItemEnd(b, at, end);
    return ends.found ? static_cast<uint32_t>(ends.itemEnd) + 1 : end;
  }
  return at + 1;
}

// The counted part of an item with item code 21: up to the character after
// the first ";" or ">", or on through up to four ";" in a row of fields.
// The searches step over whole records and nested frames, so the counted end
// never falls inside one of them.
uint32_t SearchItemLength(const ImportJob& job, uint32_t codeAt, uint32_t end) {
  const uint8_t* b = job.paragraphBuffer;
  uint32_t q = codeAt;
  while (q < end && b[q] != ';' && b[q] != '>') q = NextElement(job, q, end);
  if (q >= end) return end - codeAt;
  uint32_t r = NextElement(job, q, end);
  if (r < end) r = NextElement(job, r, end);
  if (r >= end) return end - codeAt;
  if (b[r] != ';') return r - codeAt;
  uint32_t at = r, semicolons = 0;
  while (at < end) {
    if (b[at] == '<' || b[at] == '>') break;
    if (b[at] == ';' && ++semicolons == 4) {
      ++at;
      break;
    }
    at = NextElement(job, at, end);
  }
  return (at < end ? at : end) - codeAt;
}

// Stores a parameter byte; one that ParameterByte turns into 0 is said, at
// `at`, with the byte as written (or the code, `number`, that gave it).
void StoreParameterByte(ImportJob& job, uint8_t byte, uint64_t at, uint64_t number) {
  const uint8_t stored = ParameterByte(byte);
  if (stored != byte)
    Report(job, FindingCode::kParameterValueZeroed, at, number != 0 ? nullptr : &byte,
           number != 0 ? 0 : 1, number);
  StoreByte(job, stored);
}

// The "!" item's parameter: "B", a value byte, and the byte after it ("0"
// when the item closes there).
bool ReadParameter(ImportJob& job) {
  if (NextChar(job) != 'B') return false;
  StoreByte(job, 'B');
  uint8_t c = NextChar(job);
  if (c == kEndOfFileMark) return false;
  const uint64_t valueAt = OffsetIfReporting(job);
  uint8_t value = c;
  uint64_t number = 0;  // the code written, for a finding
  if (c == '<') {
    uint8_t d = NextChar(job);
    if (d == kEndOfFileMark) return false;
    if (d == '<') {
      value = '<';
    } else if (IsDigit(d)) {
      const uint64_t digitsAt = OffsetIfReporting(job);
      uint32_t code = d - '0';
      for (int digits = 1; digits < 5 && IsDigit(NextChar(job)); ++digits)
        code = code * 10 + (job.current - '0');
      if (IsDigit(job.current)) NextChar(job);  // the fifth digit was the last one read
      if (job.current == kEndOfFileMark) return false;
      // The byte keeps the code's low 8 bits: a code above 255 is said.
      if (code > 255) Report(job, FindingCode::kNumberClamped, digitsAt, nullptr, 0, code);
      value = static_cast<uint8_t>(code);
      number = code;
    } else {
      // "<" and anything else reads as 0, and that character is used up.
      const uint8_t written[2] = {'<', d};
      Report(job, FindingCode::kParameterValueZeroed, valueAt, written, 2);
      value = 0;
    }
  }
  StoreParameterByte(job, value, valueAt, number);
  uint8_t e = NextChar(job);
  if (e == kEndOfFileMark) return false;
  if (e == '>') {
    StoreByte(job, '0');
    return false;  // the ">" then closes the item
  }
  StoreParameterByte(job, e, OffsetIfReporting(job), 0);
  return true;
}

// The label item: its text up to ">" becomes the paragraph's label text; a
// second label item adds its text to the first one's. `at` is the offset of
// its "<".
bool ReadLabel(ImportJob& job, uint64_t at) {
  job.byteCount -= stream::kItemHeadSize;
  PopState(job);
  uint32_t length = 0;
  while (job.labelText[length] != '\0') ++length;
  const uint32_t before = length;
  // A label item that meets the end of the paragraph (two line ends) ends
  // there, and so does the paragraph: it never runs on into the next ones.
  // `lineEnds` counts the bytes of CR LF CR LF read in a row; `kept`, the
  // text read before them.
  uint32_t lineEnds = 0;
  uint64_t read = 0, kept = 0, firstDropped = 0;
  uint8_t c = 0;
  for (;;) {
    c = NextChar(job);
    if (c == '>' || c == kEndOfFileMark) break;
    if (c == '\r') {
      if (lineEnds == 2) {
        lineEnds = 3;
      } else {
        lineEnds = 1;
        kept = read;
      }
    } else if (c == '\n' && (lineEnds == 1 || lineEnds == 3)) {
      if (lineEnds == 3) break;
      lineEnds = 2;
    } else {
      lineEnds = 0;
    }
    ++read;
    if (length < kLabelLength)
      job.labelText[length++] = static_cast<char>(c);
    else if (firstDropped == 0)
      firstDropped = CurrentOffset(job);
  }
  const bool paragraphEnd = c == '\n';
  if (paragraphEnd) read = kept;
  const uint64_t whole = before + read;
  if (whole < length) length = static_cast<uint32_t>(whole);
  job.labelText[length] = '\0';
  if (c != '>') Report(job, FindingCode::kUnclosedLabel, at);
  if (whole > kLabelLength)
    Report(job, FindingCode::kLabelCut, firstDropped, nullptr, 0, whole - kLabelLength);
  if (paragraphEnd) {
    EndParagraph(job);
    job.paragraphEnded = true;
  }
  return c == '>';
}

}  // namespace

void PushState(ImportJob& job) {
  if (job.stateDepth < kStateStackSize)
    job.stack[job.stateDepth++] = {job.state,        job.fontCharSet,   job.itemStart,
                                   job.openItemCode, job.typographyOff, job.itemOffset};
  job.state = stream::NoneState();
}

void PopState(ImportJob& job) {
  if (job.stateDepth > 0) --job.stateDepth;
  const StateFrame& frame = job.stack[job.stateDepth];
  job.state = frame.state;
  // The class follows the font put back: a font code inside the item (even
  // the "F255" of no font) no longer decides how the text after it reads.
  job.fontCharSet = frame.fontCharSet;
  job.itemStart = frame.itemStart;
  job.openItemCode = frame.openItemCode;
  job.typographyOff = frame.typographyOff;
  job.itemOffset = frame.itemOffset;
}

bool OpenSpecialItem(ImportJob& job) {
  const uint64_t at = OffsetIfReporting(job) - 1;  // the "<" right before the "$"
  const uint8_t letter = NextChar(job);
  uint8_t code = stream::ItemCodeOfLetter(letter);
  if (code == kNoItem) {
    // "<$" dropped, the letter stays as text.
    Report(job, FindingCode::kUnknownItemLetter, at, &job.current,
           letter == kEndOfFileMark && job.atMark ? 0 : 1);
    return false;
  }
  if (job.stateDepth == kStateStackSize) {
    Report(job, FindingCode::kItemsNestedTooDeep, at, &job.current, 1);
    // An item opened inside ten open items gets no frame: its content joins
    // the tenth item's, and the formatting it sets is put back at its ">".
    if (job.hiddenDepth++ == 0) {
      job.hiddenState = job.state;
      job.hiddenCharSet = job.fontCharSet;
    }
    return true;
  }
  PushState(job);
  job.itemFlags |= kItemKinds[code].flagBits;
  job.itemStart = job.byteCount + 1;
  job.itemOffset = at;
  StoreByte(job, stream::kItemBegin);
  StoreByte(job, 1);  // itemLength, set when the item closes
  StoreByte(job, 0);
  StoreByte(job, code);
  job.openItemCode = code;
  if (stream::HasTrait(code, stream::kAllowsECode)) job.eCodeAllowed = true;
  if (stream::HasTrait(code, stream::kTypographyOff)) job.typographyOff = true;
  switch (code) {
    case kParameterItem:
      return ReadParameter(job);
    case kLabelItem:
      if (job.byteCount > stream::kItemHeadSize || job.insideTable) return true;
      return ReadLabel(job, at);
    default:
      return true;
  }
}

void CloseSpecialItem(ImportJob& job) {
  const uint32_t codeAt = job.itemStart + 2, end = job.byteCount;
  const uint32_t length =
      job.openItemCode == kSearchItem ? SearchItemLength(job, codeAt, end) : end - codeAt;
  stream::Store16(job.paragraphBuffer + job.itemStart, static_cast<uint16_t>(length));
  uint32_t padding = ItemPadding(job.openItemCode, length);
  // Padding that does not fit is cut: room stays for the item end of this
  // and of every enclosing item, and for the end-of-paragraph code.
  const uint32_t reserve = job.stateDepth + 1;
  const uint32_t room =
      kImportBufferSize - job.byteCount > reserve ? kImportBufferSize - job.byteCount - reserve : 0;
  if (padding > room) {
    Report(job, FindingCode::kItemPaddingCut, job.itemOffset, nullptr, 0, padding - room);
    padding = room;
  }
  for (uint32_t i = 0; i < padding; ++i) job.paragraphBuffer[job.byteCount + i] = 0;
  job.byteCount += padding;
  StoreByte(job, stream::kItemEnd);
  if (stream::HasTrait(job.openItemCode, stream::kAllowsECode)) job.eCodeAllowed = false;
  job.lastByte = 0;
  job.openItemCode = kNoItem;
}

bool ClosingBracket(ImportJob& job) {
  uint8_t n = NextChar(job);
  if (n == '>') {
    if (job.hiddenDepth == 0 && stream::HasTrait(job.openItemCode, stream::kClosesDoubled)) {
      CloseSpecialItem(job);
      PopState(job);
      return false;  // the second ">" is one of its own
    }
    return StoreCharacter(job, '>');
  }
  if (job.hiddenDepth != 0) {
    if (--job.hiddenDepth == 0) {
      job.state = job.hiddenState;
      job.fontCharSet = job.hiddenCharSet;
    }
  } else if (job.openItemCode != kNoItem) {
    CloseSpecialItem(job);
    PopState(job);
  } else {
    // No item to close: dropped. The byte after it stands right behind it.
    Report(job, FindingCode::kStrayClosingBracket, CurrentOffset(job) - 1);
  }
  return false;
}

}  // namespace tagtext
