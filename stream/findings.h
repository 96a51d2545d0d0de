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
  // Import: line ends and bytes.
  kLineFeedWithoutReturn = 100,  // lines joined without a blank
  kLoneCarriageReturn = 101,
  kEarlyEndOfFileMark = 102,  // count: bytes after the mark that were not read
  kEightBitByte = 103,        // a byte 128-255 passed over that no UTF-8 sequence holds
  kControlByte = 104,         // a control byte passed over
  kUtf8Sequence = 105,        // bytes: a whole UTF-8 sequence passed over
  // Import: codes and items.
  kUnknownCodeLetter = 200,
  kUnclosedCodeGroup = 201,  // bytes: what the group swallowed
  kStrayClosingBracket = 202,
  kUnknownItemLetter = 203,
  kItemsNestedTooDeep = 204,
  kItemLeftOpen = 205,
  kItemPaddingCut = 206,
  kNumberClamped = 207,
  kCharacterCodeDropped = 208,
  kUnclosedFontName = 209,
  kUnclosedLabel = 210,
  // Import: names and paragraphs.
  kTagNameCut = 300,
  kLabelCut = 301,
  kFontNameCut = 302,
  kParagraphCut = 303,  // count: bytes of the file not read
  kDefaultTagSkipped = 304,
  kStyleHeaderSkipped = 305,
  kTagRunsOverLineEnd = 306,  // a tag with no "=" on its line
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
