// Findings: the places where an import or an export drops, cuts or changes
// what the file or the document says. The module reports them through a sink
// that the six entry points leave empty, so a host sees no difference; the
// tool sets one to tell its user what happened and where.
#pragma once

#include <cstdint>

namespace tagtext {

// Stable codes: a code keeps its number and its name once released. New
// codes go at the end of their group.
enum class FindingCode : uint16_t {
  // Import. The offset is that of the byte named; findings come in the order
  // the import decides them, so a skipped paragraph is said after its own.
  // Line ends and bytes (bytes: the byte passed over). Bytes of 103 or of
  // 104 in a row make one finding: bytes, the first 16 of them; count, how
  // many in all (0 for one byte alone).
  kLineFeedWithoutReturn = 100,  // lines joined without a blank
  kLoneCarriageReturn = 101,
  kEarlyEndOfFileMark = 102,  // a byte 26 with bytes after it; count: those bytes, not read
  kEightBitByte = 103,        // a byte 128-255 that no UTF-8 sequence holds: an 8-bit code page
  kControlByte = 104,
  kUtf8Sequence = 105,  // at its first byte; bytes: the whole sequence
  // Codes and items. Item findings stand at the item's "<".
  kUnknownCodeLetter = 200,    // bytes: the letter, which ends the group and is lost
  kUnclosedCodeGroup = 201,    // at the byte the group swallowed in place of its ">"; bytes: it
  kStrayClosingBracket = 202,  // a ">" with no item to close, dropped
  kUnknownItemLetter = 203,    // "<$" dropped; bytes: the letter, kept as text
  kItemsNestedTooDeep = 204,   // an item opened inside ten gets no frame
  kItemLeftOpen = 205,         // closed at the end of its paragraph
  kItemPaddingCut = 206,       // count: padding bytes left out
  kNumberClamped = 207,  // at the number; count: its value as written (bytes: a digit skipped)
  kCharacterCodeDropped = 208,  // at its "<"; count: the code
  kUnclosedFontName = 209,      // at its opening quote; ended at a line end or the file's end
  kUnclosedLabel = 210,         // ended at the end of its paragraph or of the file
  kWeightWithoutDigit = 211,    // bytes: what "W" took for its digit (lost)
  kStyleModifierIgnored = 212,  // "!" or "*" without the style header: the style is switched on
  // The "!" item's parameter byte stored as 0: "<" and a character that is
  // neither a digit nor "<" (bytes: both), or a byte or code that a reader
  // would take for structure (bytes: the byte; count: the code). At its first
  // character.
  kParameterValueZeroed = 213,
  // A character code in a font name without its ">": its character is lost and
  // the character after the digits (bytes) stands in its place. At its "<";
  // count: the byte the code gave.
  kUnclosedCharacterCodeInFontName = 214,
  // The host's quote or dash character is a stream code: the file's own
  // character is kept. At that character; bytes: the host's character.
  kHostCharacterRefused = 215,
  // Names and paragraphs.
  kTagNameCut = 300,          // at the character after the 257th, which is lost
  kLabelCut = 301,            // at the first character left out; count: characters left out
  kFontNameCut = 302,         // at the first character left out; count: characters left out
  kParagraphCut = 303,        // at the first byte not used; count: bytes of the file from there
  kDefaultTagSkipped = 304,   // at the paragraph; count: bytes of its stream not delivered
  kStyleHeaderSkipped = 305,  // the same, said only when it held something
  kTagRunsOverLineEnd = 306,  // a tag with no "=" on its line; at the line end
  // Export.
  kBracketWillNotReadBack = 400,
  kByte255 = 401,
  kExportTagNameCut = 402,
  kExportLabelCut = 403,
  kBracketInLabel = 404,
  kEndOfFileMarkDropped = 405,
  kUnsayableByteDropped = 406,  // a byte the format has no way to say in that place
  kReservedTagName = 407,  // a tag the import takes for the style header or a table tag, or skips
  kLabelReadAsItem = 408,  // a label inside a table: it comes back as a T item, not as the label
  kItemReadAsLabel = 409,  // a T item first in a paragraph: it comes back as the label
  kItemLeftOut = 410,      // an item nested past ten deep, left out whole; bytes: the item
  kContentAfterBracket = 411,  // an M or R item's content after its first "]", not written
  // A paragraph tagged "Body Text" gets no tag line, and the import of a host
  // whose default tag is another name reads it back untagged; bytes: the tag.
  kDefaultTagNotWritten = 412,
};

// Export: the text of the paragraph that a finding's bytes come from.
enum class ExportPlace : uint8_t {
  kStream,         // the paragraph stream's own text
  kTagName,        // the tag name given to the paragraph
  kLabel,          // the label text given to the paragraph
  kFontName,       // a font name from the host, for the record at streamOffset
  kObjectText,     // an object's text from the host, for the item at streamOffset
  kReferenceText,  // a reference's text from the host, for the item at streamOffset
};

struct Finding {
  FindingCode code;
  // Import: the byte offset in the file. Export: unused (0).
  uint64_t fileOffset = 0;
  // Export: the paragraph's index (from 0) and the offset in its stream.
  uint32_t paragraph = 0;
  uint32_t streamOffset = 0;
  uint64_t count = 0;  // what the code says it counts, or 0
  // The bytes concerned, valid only during the call.
  const uint8_t* bytes = nullptr;
  uint32_t byteCount = 0;
  // Export: which text the bytes are in, and their offset in it (for the
  // stream's own text, textOffset equals streamOffset).
  ExportPlace place = ExportPlace::kStream;
  uint32_t textOffset = 0;
};

using FindingSink = void (*)(void* context, const Finding& finding);

}  // namespace tagtext
