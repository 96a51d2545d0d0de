// Findings: the places where an import or an export drops, cuts or changes
// what the file or the document says. The module reports them through a sink
// that the six entry points leave empty, so a host sees no difference; the
// tool sets one to tell its user what happened and where.
#pragma once

#include <cstdint>

namespace tagtext {

// Every finding once, in order of its number: X(enumerator, number, name,
// fix). A code and its name are stable once released (the name is the one
// JSON and docs/findings.md give); new codes go at the end of their group.
// The fix is the one line the tool prints with it; the module reads only
// the enumerator and the number. The tool's message for a code is a case of
// its message switch (cli/findings/findings_report.cpp), which the compiler
// holds to every code, and docs/findings.md gives each a section (the test
// FindingsDoc runs its example). The comment above a row says where the
// finding stands and what its bytes and count are.
// clang-format off
#define TAGTEXT_FINDINGS(X) \
  /* Import. The offset is that of the byte named; findings come in the order the import decides \
     them, so a skipped paragraph is said after its own. Line ends and bytes (bytes: the byte \
     passed over). Bytes of 103 or of 104 in a row make one finding: bytes, the first 16 of \
     them; count, how many in all (0 for one byte alone). */ \
  /* lines joined without a blank */ \
  X(kLineFeedWithoutReturn, 100, "line-feed-without-return", \
    "the file's lines end with line feeds alone: read it with --line-ends lf (auto for mixed " \
    "line ends)") \
  X(kLoneCarriageReturn, 101, "lone-carriage-return", \
    "the file's lines end with carriage returns alone: read it with --line-ends cr (auto for " \
    "mixed line ends)") \
  /* a byte 26 with bytes after it; count: those bytes, not read */ \
  X(kEarlyEndOfFileMark, 102, "early-end-of-file-mark", \
    "take the byte 26 out of the file, or read it with --eof-mark drop") \
  /* a byte 128-255 that no UTF-8 sequence holds: an 8-bit code page */ \
  X(kEightBitByte, 103, "eight-bit-byte", \
    "name the file's encoding with --input-encoding (utf-8, windows-1252, mac-roman, cp437, " \
    "cp850, latin-1), or write the character as a code such as <@233>") \
  X(kControlByte, 104, "control-byte", "take the control byte out of the file") \
  /* at its first byte; bytes: the whole sequence */ \
  X(kUtf8Sequence, 105, "utf-8-sequence", \
    "read the file with --input-encoding utf-8, or write the character as a code such as <@233>") \
  /* Codes and items. Item findings stand at the item's "<". */ \
  /* bytes: the letter, which ends the group and is lost */ \
  X(kUnknownCodeLetter, 200, "unknown-code-letter", \
    "correct the code, or write a literal < as << (export with --doubled-brackets)") \
  /* at the byte the group swallowed in place of its ">"; bytes: it */ \
  X(kUnclosedCodeGroup, 201, "unclosed-code-group", \
    "close the code with >, or write a literal < as <<") \
  /* a ">" with no item to close, dropped */ \
  X(kStrayClosingBracket, 202, "stray-closing-bracket", "write a literal > as >>") \
  /* "<$" dropped; bytes: the letter, kept as text */ \
  X(kUnknownItemLetter, 203, "unknown-item-letter", "correct the item letter after <$") \
  /* an item opened inside ten gets no frame */ \
  X(kItemsNestedTooDeep, 204, "items-nested-too-deep", "nest items at most ten deep") \
  /* closed at the end of its paragraph */ \
  X(kItemLeftOpen, 205, "item-left-open", "close the item with > before the paragraph ends") \
  /* count: padding bytes left out */ \
  X(kItemPaddingCut, 206, "item-padding-cut", \
    "split the paragraph: it reaches the paragraph's bound") \
  /* at the number; count: its value as written (bytes: a digit skipped) */ \
  X(kNumberClamped, 207, "number-clamped", "write a number within the code's range") \
  /* at its "<"; count: the code */ \
  X(kCharacterCodeDropped, 208, "character-code-dropped", \
    "write a character code from 32 to 254, or 9") \
  /* at its opening quote; ended at a line end or the file's end */ \
  X(kUnclosedFontName, 209, "unclosed-font-name", "close the font name with a double quote") \
  /* ended at the end of its paragraph or of the file */ \
  X(kUnclosedLabel, 210, "unclosed-label", "close the label item with >") \
  /* bytes: what "W" took for its digit (lost) */ \
  X(kWeightWithoutDigit, 211, "weight-without-digit", \
    "write W with a digit from 0 to 9 after it") \
  /* "!" or "*" without the style header: the style is switched on */ \
  X(kStyleModifierIgnored, 212, "style-modifier-ignored", \
    "begin the file with the style header (@Z_STYLE70 = ) or leave out the ! or *") \
  /* The "!" item's parameter byte stored as 0: "<" and a character that is neither a digit nor \
     "<" (bytes: both), or a byte or code that a reader would take for structure (bytes: the \
     byte; count: the code). At its first character. */ \
  X(kParameterValueZeroed, 213, "parameter-value-zeroed", \
    "write the ! item's value as a character or a code such as <65>") \
  /* A character code in a font name without its ">": its character is lost and the character \
     after the digits (bytes) stands in its place. At its "<"; count: the byte the code gave. */ \
  X(kUnclosedCharacterCodeInFontName, 214, "unclosed-character-code-in-font-name", \
    "close the character code in the font name with >") \
  /* The host's quote or dash character is a stream code: the file's own character is kept. At \
     that character; bytes: the host's character. */ \
  X(kHostCharacterRefused, 215, "host-character-refused", \
    "give the host a quote or dash character that is not a stream code (0, 6 or 24 to 27 are " \
    "not)") \
  /* Names and paragraphs. */ \
  /* at the character after the 257th, which is lost */ \
  X(kTagNameCut, 300, "tag-name-cut", "shorten the tag name to 257 characters or fewer") \
  /* at the first character left out; count: characters left out */ \
  X(kLabelCut, 301, "label-cut", "shorten the label to 2,000 characters or fewer") \
  /* at the first character left out; count: characters left out */ \
  X(kFontNameCut, 302, "font-name-cut", "shorten the font name to 64 characters or fewer") \
  /* at the first byte not used; count: bytes of the file from there */ \
  X(kParagraphCut, 303, "paragraph-cut", \
    "split the paragraph with a blank line (if its lines end otherwise than CR LF, read the " \
    "file with --line-ends)") \
  /* at the paragraph; count: bytes of its stream not delivered */ \
  X(kDefaultTagSkipped, 304, "default-tag-skipped", \
    "tag the paragraph otherwise, or import without that default tag name (the tool's own " \
    "default skips none)") \
  /* the same, said only when it held something */ \
  X(kStyleHeaderSkipped, 305, "style-header-skipped", \
    "move the text out of the style header paragraph") \
  /* a tag with no "=" on its line; at the line end */ \
  X(kTagRunsOverLineEnd, 306, "tag-runs-over-line-end", \
    "end the paragraph tag with \" = \" on its line, or write a literal @ at the start as @@") \
  /* Export. */ \
  X(kBracketWillNotReadBack, 400, "bracket-will-not-read-back", \
    "export with --doubled-brackets") \
  X(kByte255, 401, "byte-255", \
    "the format reads no code for the byte 255: use another character") \
  X(kExportTagNameCut, 402, "export-tag-name-cut", \
    "shorten the tag name to 255 characters or fewer") \
  X(kExportLabelCut, 403, "export-label-cut", "shorten the label to 2,000 characters or fewer") \
  X(kBracketInLabel, 404, "bracket-in-label", "take the > out of the label") \
  X(kEndOfFileMarkDropped, 405, "end-of-file-mark-dropped", \
    "take the byte 26 out of the host's text") \
  /* a byte the format has no way to say in that place */ \
  X(kUnsayableByteDropped, 406, "unsayable-byte-dropped", \
    "take the byte out: the format has no way to say it in that place") \
  /* a tag the import takes for the style header or a table tag, or skips */ \
  X(kReservedTagName, 407, "reserved-tag-name", \
    "rename the tag: the import reads it as the style header or a table tag, or skips it") \
  /* a label inside a table: it comes back as a T item, not as the label */ \
  X(kLabelReadAsItem, 408, "label-read-as-item", \
    "give no label to a paragraph inside a table: the import reads it as an item there") \
  /* a T item first in a paragraph: it comes back as the label */ \
  X(kItemReadAsLabel, 409, "item-read-as-label", \
    "put something before the T item, or make it the paragraph's label") \
  /* an item nested past ten deep, left out whole; bytes: the item */ \
  X(kItemLeftOut, 410, "item-left-out", "nest items at most ten deep") \
  /* an M or R item's content after its first "]", not written */ \
  X(kContentAfterBracket, 411, "content-after-bracket", \
    "end the M or R item's content at its first ]") \
  /* A paragraph tagged "Body Text" gets no tag line, and the import of a host whose default tag \
     is another name reads it back untagged; bytes: the tag. */ \
  X(kDefaultTagNotWritten, 412, "default-tag-not-written", \
    "export and import with --host exact (its default tag is Body Text), or give the paragraph " \
    "another tag")
// clang-format on

enum class FindingCode : uint16_t {
#define TAGTEXT_FINDING_ENUMERATOR(enumerator, number, name, fix) enumerator = number,
  TAGTEXT_FINDINGS(TAGTEXT_FINDING_ENUMERATOR)
#undef TAGTEXT_FINDING_ENUMERATOR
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
