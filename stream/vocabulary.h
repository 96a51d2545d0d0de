// The format's vocabulary, once: stream codes, item codes with their letters,
// padding, flags and handling, the table tags, the style header, the
// end-of-file mark and the paragraph bound. Readers, writers, the tool, the
// reference host and the tests take every one of them from here. What a host
// sees is built on the public header, so the two cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tagtext/paragraph_stream.h"

namespace tagtext::stream {

// Stream codes.
inline constexpr uint8_t kObjectReference = TAGTEXT_OBJECT_REFERENCE;  // + 4-byte handle
inline constexpr uint8_t kTab = TAGTEXT_TAB;
inline constexpr uint8_t kLineBreak = TAGTEXT_LINE_BREAK;
inline constexpr uint8_t kUnderscoreCode = TAGTEXT_UNDERSCORE_CODE;
inline constexpr uint8_t kTildeCode = TAGTEXT_TILDE_CODE;
inline constexpr uint8_t kPlusCode = TAGTEXT_PLUS_CODE;
inline constexpr uint8_t kBarCode = TAGTEXT_BAR_CODE;
inline constexpr uint8_t kFixedSpace = TAGTEXT_FIXED_SPACE;
inline constexpr uint8_t kMinusCode = TAGTEXT_MINUS_CODE;
inline constexpr uint8_t kRecord = TAGTEXT_RECORD;  // first and last byte of an attribute record
inline constexpr uint8_t kEndOfParagraph = TAGTEXT_END_OF_PARAGRAPH;
inline constexpr uint8_t kItemBegin = TAGTEXT_ITEM_BEGIN;
inline constexpr uint8_t kItemEnd = TAGTEXT_ITEM_END;
inline constexpr uint8_t kECode = TAGTEXT_E_CODE;

inline constexpr uint32_t kRecordSize = TAGTEXT_RECORD_SIZE;
inline constexpr uint32_t kObjectReferenceSize = TAGTEXT_OBJECT_REFERENCE_SIZE;
inline constexpr uint32_t kItemHeadSize = TAGTEXT_ITEM_HEAD_SIZE;  // item begin, length, code
inline constexpr uint32_t kItemCodeOffset = TAGTEXT_ITEM_CODE;     // from the item begin

// Item codes that some rule names on its own.
inline constexpr uint8_t kFItem = TAGTEXT_ITEM_F;
inline constexpr uint8_t kParameterItem = TAGTEXT_ITEM_PARAMETER;
inline constexpr uint8_t kObjectItem = TAGTEXT_ITEM_OBJECT;
inline constexpr uint8_t kReferenceItem = TAGTEXT_ITEM_REFERENCE;
inline constexpr uint8_t kBItem = TAGTEXT_ITEM_B;
inline constexpr uint8_t kBracketedItem = TAGTEXT_ITEM_BRACKETED;
inline constexpr uint8_t kLabelItem = TAGTEXT_ITEM_LABEL;
inline constexpr uint8_t kNItem = TAGTEXT_ITEM_N;
inline constexpr uint8_t kGItem = TAGTEXT_ITEM_G;
inline constexpr uint8_t kQItem = TAGTEXT_ITEM_Q;
inline constexpr uint8_t kSearchItem = TAGTEXT_ITEM_SEARCH;
inline constexpr uint8_t kItemCodeCount = TAGTEXT_ITEM_CODE_COUNT;
inline constexpr uint8_t kNoItem = 255;  // no open item; no item has this letter

// How an item is handled, beyond its letter, flags and padding.
enum ItemTraits : uint8_t {
  kAllowsECode = 1,       // the letter "E" in a code group stores the E code
  kTypographyOff = 2,     // quotes and dashes are not converted inside
  kHoldsNoRecords = 4,    // formatting inside it stores no attribute record
  kClosesDoubled = 8,     // ">>" closes it, so the export needs no "<>" after it
  kKeepsFormatting = 16,  // the export does not save, reset and restore formatting around it
  kMayHoldObject = 32,    // its first content byte may be an object reference
  kJoinsLinesBare = 64,   // a line end inside it joins the lines without a blank
};

struct ItemKind {
  char letter;       // the letter the import reads after "<$"
  uint8_t flagBits;  // OR-ed into the item flags the host is told
  uint8_t padding;   // zero bytes after the counted content (see ItemPadding)
  uint8_t traits;
};

// The item code is the row number.
inline constexpr ItemKind kItemKinds[kItemCodeCount] = {
    {'I', 0, 0, 0},
    {'S', 0, 0, 0},
    {'F', TAGTEXT_ITEM_FLAG_F_OR_N, 0, kAllowsECode},
    {'A', 0, 0, 0},
    {'&', TAGTEXT_ITEM_FLAG_AMPERSAND, 0, 0},
    {'!', 0, 0, 0},
    {'E', 0, 0, kTypographyOff | kHoldsNoRecords | kKeepsFormatting | kMayHoldObject},
    {'R', 0, 50, kKeepsFormatting | kMayHoldObject},
    {'B', 0, 1, kKeepsFormatting},
    {'M', 0, 0, 0},
    {'V', 0, 0, 0},
    {'O', 0, 150, 0},
    {'D', 0, 0, 0},
    {'T', 0, 160, kClosesDoubled},
    {'X', 0, 64, 0},
    {'[', 0, 0, 0},
    {']', 0, 0, 0},
    {'N', TAGTEXT_ITEM_FLAG_F_OR_N, 0, kAllowsECode},
    {'=', 0, 0, 0},
    {'G', 0, 0, kClosesDoubled},
    {'Q', 0, 0, kHoldsNoRecords | kJoinsLinesBare},
    {'U', 0, 0, 0},
};
static_assert(kItemKinds[kFItem].letter == 'F' && kItemKinds[kObjectItem].letter == 'E' &&
              kItemKinds[kLabelItem].letter == 'T' && kItemKinds[kQItem].letter == 'Q' &&
              kItemKinds[kSearchItem].letter == 'U');

constexpr bool HasTrait(uint8_t code, ItemTraits trait) {
  return code < kItemCodeCount && (kItemKinds[code].traits & trait) != 0;
}

// The letter the import reads for the item code; 0 for codes past the table.
constexpr char ItemLetter(uint8_t code) {
  return code < kItemCodeCount ? kItemKinds[code].letter : '\0';
}

// The item code of a letter after "<$"; kNoItem for a letter no item has.
constexpr uint8_t ItemCodeOfLetter(uint8_t letter) {
  for (uint8_t code = 0; code < kItemCodeCount; ++code)
    if (static_cast<uint8_t>(kItemKinds[code].letter) == letter) return code;
  return kNoItem;
}

// The letter the export writes for an item code. An object item is written
// as a Q item: its host text is broken into lines at any character, and only
// inside a Q item does the import join lines without a blank, so the text
// reads back whole. Codes past the table are written as F items.
constexpr char ExportItemLetter(uint8_t code) {
  if (code == kObjectItem) return kItemKinds[kQItem].letter;
  return code < kItemCodeCount ? kItemKinds[code].letter : kItemKinds[kFItem].letter;
}

// The zero bytes the import writes after an item's counted content: the
// table's count, and for a reference item its itemLength and 50 more.
constexpr uint32_t ItemPadding(uint8_t code, uint32_t itemLength) {
  if (code == kReferenceItem) return itemLength + kItemKinds[kReferenceItem].padding;
  return code < kItemCodeCount ? kItemKinds[code].padding : 0;
}

// The table tags: a paragraph under one of these names marks table structure.
struct TableTag {
  const char* name;
  uint32_t flag;
};
inline constexpr TableTag kTableTags[] = {
    {"Z_TBL_BEG", TAGTEXT_TABLE_BEGIN},
    {"Z_TBL_END", TAGTEXT_TABLE_END},
    {"Z_TBL_ROW_BEG", TAGTEXT_TABLE_ROW_BEGIN},
    {"Z_TBL_ROW_END", TAGTEXT_TABLE_ROW_END},
    {"Z_TBL_CELL_BEG", TAGTEXT_TABLE_CELL_BEGIN},
    {"Z_TBL_CELL_END", TAGTEXT_TABLE_CELL_END},
    {"Z_TBL_HEAD", TAGTEXT_TABLE_HEAD},
    {"Z_TBL_BODY", TAGTEXT_TABLE_BODY},
    {"Z_TBL_COL_TAGS", TAGTEXT_TABLE_COLUMN_TAGS},
};
inline constexpr char kTableTagPrefix[] = "Z_TBL";            // every table tag starts so
inline constexpr uint32_t kTableBegin = TAGTEXT_TABLE_BEGIN;  // sets "inside a table"
inline constexpr uint32_t kTableEnd = TAGTEXT_TABLE_END;      // clears it
inline constexpr uint32_t kTableFlags = TAGTEXT_TABLE_FLAGS;  // every table tag's bit

// The name of the table tag whose flag is exactly `flag`; nullptr for none.
constexpr const char* TableTagName(uint32_t flag) {
  for (const TableTag& tag : kTableTags)
    if (tag.flag == flag) return tag.name;
  return nullptr;
}

// Tag names and their markers.
inline constexpr char kStyleHeaderTag[] = "Z_STYLE70";  // the export's first paragraph
inline constexpr char kDefaultTagName[] = "Body Text";  // never written as a tag line
inline constexpr char kTableTextTag[] = "Table Text";   // an untagged paragraph inside a table
inline constexpr uint8_t kDefaultTagMarker = TAGTEXT_DEFAULT_TAG_MARKER;
inline constexpr uint8_t kHeaderMarker = TAGTEXT_HEADER_MARKER;

// A byte 26 in a file ends it, wherever it stands.
inline constexpr uint8_t kEndOfFileMark = 26;
// Lines in a file end with a carriage return and a line feed.
inline constexpr uint8_t kCarriageReturn = 13;
inline constexpr uint8_t kLineFeed = 10;
// The character code that a tag name or a quoted font name reads back as the
// byte 255 (through the code page of "<" digits there).
inline constexpr uint8_t kCodeOfByte255 = 152;

// The import takes no more text into a paragraph past this many bytes: the
// paragraph buffer's last 50 bytes hold what one pass may add after the test
// (a code group of at most 45 bytes, an item head, one character, the
// end-of-paragraph code).
inline constexpr uint32_t kParagraphBound = TAGTEXT_PARAGRAPH_BOUND;
inline constexpr uint32_t kParagraphBufferSize = 65535;

}  // namespace tagtext::stream
