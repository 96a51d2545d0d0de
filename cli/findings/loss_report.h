// The loss report: each place where a conversion from a document drops or
// changes what the document holds because tagged text cannot carry it. All
// printing of it goes through ReportLosses, with the printer of the tool's
// findings: one line each on standard error, capped with a count, "-q" to
// silence, "--strict" to fail, "--format json" for one JSON object a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tagtext::tool {

// Every loss once: X(enumerator, number, name), in the form of the
// findings' table (stream/findings.h). A loss is shown by its name, which
// is stable and listed in docs/pandoc.md (a test holds the two together);
// the number keeps it apart from the findings' codes. New losses go at the
// end.
// clang-format off
#define TAGTEXT_LOSSES(X) \
  X(kImage, 600, "image") \
  X(kLinkTarget, 601, "link-target") \
  X(kNestedTable, 602, "nested-table") \
  X(kColourNotInPalette, 603, "colour-not-in-palette") \
  X(kCharacterWithoutByte, 604, "character-without-byte") \
  X(kFontNotInHost, 605, "font-not-in-host") \
  X(kTableAlignment, 606, "table-alignment") \
  X(kTableWidths, 607, "table-widths") \
  X(kTableSpan, 608, "table-span") \
  X(kTableFoot, 609, "table-foot") \
  X(kNoteParagraphs, 610, "note-paragraphs") \
  X(kNoteContent, 611, "note-content") \
  X(kHorizontalRule, 612, "horizontal-rule") \
  X(kMath, 613, "math") \
  X(kRawContent, 614, "raw-content") \
  X(kCitation, 615, "citation") \
  X(kCodeLanguage, 616, "code-language") \
  X(kCharacterStyle, 617, "character-style") \
  X(kAttribute, 618, "attribute") \
  X(kAnchor, 619, "anchor") \
  X(kFormattingConflict, 620, "formatting-conflict") \
  X(kControlCharacter, 621, "control-character") \
  X(kMetadata, 622, "metadata") \
  X(kUnknownElement, 623, "unknown-element") \
  X(kTab, 624, "tab") \
  X(kLabel, 625, "label") \
  X(kItem, 626, "item") \
  X(kCode, 627, "code") \
  X(kFormatting, 628, "formatting") \
  X(kFootnote, 629, "footnote") \
  X(kHeadingTag, 630, "heading-tag") \
  X(kPageTitle, 631, "page-title")
// clang-format on

enum class LossCode : uint16_t {
#define TAGTEXT_LOSS_ENUMERATOR(enumerator, number, name) enumerator = number,
  TAGTEXT_LOSSES(TAGTEXT_LOSS_ENUMERATOR)
#undef TAGTEXT_LOSS_ENUMERATOR
};

struct LossInfo {
  LossCode code;
  const char* name;
};

// Every loss, in order.
const std::vector<LossInfo>& AllLosses();
// The name a loss is shown by.
const char* LossName(LossCode code);

struct Loss {
  LossCode code = LossCode::kUnknownElement;
  std::string message;  // what was dropped or changed, and what was kept
  // The place in the tagged text written: the paragraph (from 1; 0 for the
  // document as a whole, such as its metadata) and the character of its text
  // (from 1) where the construct stood.
  size_t paragraph = 0;
  size_t character = 0;
  std::string words;  // the paragraph's first words, quoted with its number
  // The place in the document read: pandoc's block (from 1) at the top level,
  // and where the reader gives source positions (CommonMark's +sourcepos),
  // its line and column (from 1; 0 where none is known).
  size_t block = 0;
  size_t line = 0, column = 0;
};

struct ReportOptions {
  bool quiet = false;   // -q: print nothing
  bool strict = false;  // --strict: any loss fails the command
  bool json = false;    // --format json
  // What cannot carry the losses, as the count line names it: the tagged
  // text on the way in, the format written on the way out.
  std::string carrier = "the tagged text";
};

// Prints the losses of `file` on standard error with the findings' printer
// (ten lines, then a count; in JSON, every one), then their number; false
// when the command must fail (--strict with any loss).
bool ReportLosses(const std::string& file, const std::vector<Loss>& losses,
                  const ReportOptions& options);

}  // namespace tagtext::tool
