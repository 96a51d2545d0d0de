// The places of a tagged text's constructs, for what needs them by offset
// (the language server's hover and completion, the check against a style
// list): its lines (editor positions count UTF-16 units, the tool's findings
// byte offsets), its paragraphs and their tags, and which construct of the
// format stands at an offset. What the import makes of them is the module's
// matter; this only finds where a tag, code group or item is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tagtext::tool {

struct TextPosition {
  uint32_t line = 0, character = 0;  // from 0; character in UTF-16 units
};

// Lines end in CR LF, LF or CR alone, as the editor and the check count them.
class LineTable {
 public:
  explicit LineTable(const std::string& text);
  TextPosition PositionOf(size_t offset) const;
  size_t OffsetOf(TextPosition position) const;  // clamped to the line and the text
  size_t LineCount() const { return starts_.size(); }
  size_t LineStart(size_t line) const { return starts_[line]; }
  size_t LineEnd(size_t line) const;  // before its line end
  // The offset of the line end that starts at `offset`'s line end: the
  // length of the break there (2 for CR LF, 1, or 0 at the end of the text).
  size_t BreakLength(size_t line) const;

 private:
  const std::string& text_;
  std::vector<size_t> starts_;
};

// A paragraph: the lines between blank lines.
struct Paragraph {
  size_t begin = 0, end = 0;  // byte offsets of its text, line ends inside included
  size_t firstLine = 0, lastLine = 0;
  bool tagged = false;
  std::string tag;                  // as written, character codes and all
  size_t tagBegin = 0, tagEnd = 0;  // the "@Name = " of the tag
  size_t contentBegin = 0;          // where its text starts, after the tag
};
std::vector<Paragraph> FindParagraphs(const std::string& text, const LineTable& lines);

// A construct of the text.
enum class Construct : uint8_t {
  kNone,
  kTag,             // "@Name = " at a paragraph's start
  kLabel,           // "<$T...>" at a paragraph's start
  kCodeGroup,       // "<P12B>"
  kCharacterCode,   // "<@233>", "<130>"
  kItem,            // "<$F": an item's start
  kItemEnd,         // the ">" that closes an item
  kDoubledBracket,  // "<<", ">>", "@@"
  kStrayBracket,    // a ">" outside any item
};

// One letter of a code group and the value written after it.
struct CodeLetter {
  char letter = 0;
  size_t at = 0;      // offset of the letter
  std::string value;  // as written: "12.5", "\"Courier\"", "!"
};

struct Token {
  Construct kind = Construct::kNone;
  size_t begin = 0, end = 0;        // byte offsets, end past the last byte
  char itemLetter = 0;              // kItem: the letter after "<$"
  std::vector<CodeLetter> letters;  // kCodeGroup
  bool closed = true;               // kCodeGroup: ended by ">"
  char bad = 0;                     // kCodeGroup: the character that ended it, if not ">"
};

// The constructs of one paragraph, in order.
std::vector<Token> Tokenize(const std::string& text, const Paragraph& paragraph);

// The construct that covers `offset`; kind kNone when none does.
Token TokenAt(const std::string& text, const std::vector<Paragraph>& paragraphs, size_t offset);

// The paragraph that holds `offset`'s line, or nullptr on a blank line.
const Paragraph* ParagraphAt(const std::vector<Paragraph>& paragraphs, const LineTable& lines,
                             size_t offset);

}  // namespace tagtext::tool
