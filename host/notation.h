// A readable notation for paragraph streams, used by the listing and by the
// expected side of every test case, so that a failing case reads at a glance.
//
//   "text"            ordinary characters; \" \\ and \xNN for bytes outside 32-126
//   tab br under tilde plus bar fs minus ecode end
//                     the stream codes 9 13 17 18 19 20 21 22 28 25
//   #N                any other single byte, in decimal
//   pad N             N zero bytes
//   obj=N             an object reference (6 and a 4-byte handle)
//   {...}             an attribute record; only fields that differ from the
//                     none state are named:
//                       font=ID size=POINTS weight=N|0xHEX style=LETTERS|0|0xHEX
//                       inherit=N colour=MODEL/SECOND/THIRD:COMPONENTS j=N pct=N
//                     and, only where a record is not as the importer writes
//                     it, r2=N r3=N (reserved bytes) b34=N b35=N
//   [L ... ]          an item frame with the item letter L (or #CODE);
//                     "|" marks the counted end where it is not the item end,
//                     len=N after the letter gives an itemLength that neither
//                     implies, and "open" marks a frame with no item end
//
// Style letters: I U V ^ X S O = L A for the bits 1 to 512. Colour
// components by model: 1 two 16-bit values; 6 and 7 a 16-bit value and two
// bytes; 8 two 16-bit values; 12 a byte and two signed bytes and a byte;
// every other model four bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/reference_host.h"
#include "stream/stream.h"

namespace tagtext::host {

std::string FormatStream(const uint8_t* bytes, size_t length);
// The same, appended to `out`.
void AppendStream(const uint8_t* bytes, size_t length, std::string& out);
inline std::string FormatStream(const std::vector<uint8_t>& bytes) {
  return FormatStream(bytes.data(), bytes.size());
}

// Parses the notation into bytes; false with a message naming the place.
bool ParseStream(std::string_view text, std::vector<uint8_t>& bytes, std::string* error);

// Text in double quotes with the notation's escapes.
std::string QuoteText(std::string_view text);

// One record in notation, "{...}", from a decoded state.
std::string FormatState(const stream::AttributeState& state);
std::string FormatColour(const ColourRecord& colour);
// The colour form of a record field, MODEL/SECOND/THIRD:COMPONENTS.
bool ParseColourText(std::string_view text, ColourRecord& colour);

// The listing of a whole import job: one block per delivered paragraph
// (tag, label, table flag, stream), then the status and the flags word.
std::string FormatImportListing(const ImportRecord& record);
// Its parts, for a listing written as the paragraphs arrive: the block of
// paragraph `number` (from 1), and the closing line of status and flags.
std::string FormatListingParagraph(size_t number, const DeliveredParagraph& paragraph);
void AppendListingParagraph(size_t number, const DeliveredParagraph& paragraph, std::string& out);
std::string FormatListingEnd(const ImportRecord& record);

// Whitespace outside quoted text folded to single blanks and trimmed, so
// that expected listings can be laid out freely.
std::string FoldWhitespace(std::string_view text);

}  // namespace tagtext::host
