/*
 * Splits a tagged text into lines, paragraphs and tokens, and answers which of them stands at a
 * byte offset. A LineTable comes first, since FindParagraphs joins its non-empty lines and cuts
 * off a leading tag. Tokenize then walks one paragraph and lists its constructs, with offsets into
 * the whole text. TokenAt and ParagraphAt search those results. Every offset is tied to the text
 * it was computed from, so a changed text needs a new table and new paragraphs.
 */
#include "cli/support/text_places.h"

#include <algorithm>
#include <cstring>

#include "stream/vocabulary.h"

namespace tagtext::tool {
namespace {

using namespace stream;  // the format's vocabulary

constexpr char kCr = static_cast<char>(kCarriageReturn);
constexpr char kLf = static_cast<char>(kLineFeed);

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// UTF-16 units of the UTF-8 text in [begin, end).
uint32_t Utf16Units(const std::string& text, size_t begin, size_t end) {
  uint32_t units = 0;
  for (size_t k = begin; k < end; ++k) {
    // Unsigned, because a plain char may be negative for bytes from 0x80 up and would then fail
    // the 0xF0 comparison.
    const auto c = static_cast<unsigned char>(text[k]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    units += c >= 0xF0 ? 2 : 1;        // a character past U+FFFF is a surrogate pair
  }
  return units;
}

// Letters that take a value, and which characters the value may hold.
bool TakesNumber(char letter) { return std::strchr("PpJj%KkCc", letter) != nullptr; }
bool NumberCharacter(char c, char letter) {
  if (IsDigit(c) || c == '.' || c == ' ' || c == '+') return true;
  // A minus is refused only for P; F, read as 'F', accepts it, so "F-1" keeps "-1" as its value.
  if (c == '-') return letter != 'P' && letter != 'p';
  return c == ',' && (letter == 'C' || letter == 'c');
}
// strchr also finds the terminating NUL of its list, so a zero character has to be ruled out
// first.
bool IsStyleLetter(char c) { return c != 0 && std::strchr("IiUu=LlVv^SsXxOoAa", c) != nullptr; }
bool IsCodeLetter(char c) {
  return c != 0 && (std::strchr("BbMmWwDdPpFfCcJj%Kk", c) != nullptr || IsStyleLetter(c) ||
                    std::strchr("RrNnTtEe_~|+-", c) != nullptr);
}

}  // namespace

// Holds a reference to the text, which must outlive the table. The first start is 0 even for an
// empty text, so there is at least one line.
LineTable::LineTable(const std::string& text) : text_(text) {
  starts_.push_back(0);
  for (size_t k = 0; k < text.size(); ++k) {
    // Steps onto the LF of a CR LF so that the pair starts one line, not two: "a\r\nb" gives the
    // starts 0 and 3.
    if (text[k] == kCr && k + 1 < text.size() && text[k + 1] == kLf) ++k;
    if (text[k] == kCr || text[k] == kLf) starts_.push_back(k + 1);
  }
}

size_t LineTable::LineEnd(size_t line) const {
  size_t end = line + 1 < starts_.size() ? starts_[line + 1] : text_.size();
  if (line + 1 < starts_.size()) {
    --end;  // the LF or the CR
    // Takes off the CR of a CR LF as well. The check against the line's start keeps an empty line
    // from reading the byte before it.
    if (text_[end] == kLf && end > starts_[line] && text_[end - 1] == kCr) --end;
  }
  return end;
}

size_t LineTable::BreakLength(size_t line) const {
  if (line + 1 >= starts_.size()) return 0;
  return starts_[line + 1] - LineEnd(line);
}

TextPosition LineTable::PositionOf(size_t offset) const {
  offset = std::min(offset, text_.size());
  // Finds the first start past the offset; the line before it holds the offset. As the first start
  // is 0, there is always such a line.
  const auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const auto line = static_cast<size_t>(next - starts_.begin()) - 1;
  return {static_cast<uint32_t>(line), Utf16Units(text_, starts_[line], offset)};
}

size_t LineTable::OffsetOf(TextPosition position) const {
  if (position.line >= starts_.size()) return text_.size();
  size_t at = starts_[position.line];
  const size_t end = LineEnd(position.line);
  uint32_t units = 0;
  // Moves by whole characters, so a position between the two units of a surrogate pair lands after
  // the character, never inside its bytes.
  while (at < end && units < position.character) {
    const auto c = static_cast<unsigned char>(text_[at]);
    units += c >= 0xF0 ? 2 : 1;
    ++at;
    while (at < end && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) ++at;
  }
  return at;
}

std::vector<Paragraph> FindParagraphs(const std::string& text, const LineTable& lines) {
  std::vector<Paragraph> paragraphs;
  const size_t count = lines.LineCount();
  for (size_t line = 0; line < count; ++line) {
    // Only a line of no bytes is blank; one holding a single space still belongs to a paragraph.
    if (lines.LineEnd(line) == lines.LineStart(line)) continue;  // a blank line
    Paragraph p;
    p.firstLine = line;
    p.begin = lines.LineStart(line);
    while (line + 1 < count && lines.LineEnd(line + 1) > lines.LineStart(line + 1)) ++line;
    p.lastLine = line;
    p.end = lines.LineEnd(line);
    p.contentBegin = p.begin;
    // "@Name = ": one blank before the "=" is taken off the name, one after
    // it belongs to the tag; "@@" is an "@" of text.
    if (text[p.begin] == '@' && (p.begin + 1 >= p.end || text[p.begin + 1] != '@')) {
      const size_t firstEnd = lines.LineEnd(p.firstLine);
      const size_t equals = text.find('=', p.begin + 1);
      // The search may run on into later lines, so an "=" beyond the first line does not make a
      // tag.
      if (equals != std::string::npos && equals < firstEnd) {
        p.tagged = true;
        size_t nameEnd = equals;
        // For "@Body = Text" the "=" is at 6, the name ends at 5 and the content begins at 8.
        if (nameEnd > p.begin + 1 && text[nameEnd - 1] == ' ') --nameEnd;
        p.tag = text.substr(p.begin + 1, nameEnd - p.begin - 1);
        p.tagBegin = p.begin;
        p.tagEnd = equals + 1;
        if (p.tagEnd < firstEnd && text[p.tagEnd] == ' ') ++p.tagEnd;
        p.contentBegin = p.tagEnd;
      }
    }
    paragraphs.push_back(std::move(p));
  }
  return paragraphs;
}

std::vector<Token> Tokenize(const std::string& text, const Paragraph& p) {
  std::vector<Token> tokens;
  if (p.tagged) tokens.push_back({Construct::kTag, p.tagBegin, p.tagEnd, 0, {}, true, 0});
  size_t at = p.contentBegin;
  if (!p.tagged && text.compare(at, 2, "@@") == 0) {
    tokens.push_back({Construct::kDoubledBracket, at, at + 2, 0, {}, true, 0});
    at += 2;
  }
  // The label: a T item at the paragraph's start, taken up to its first ">".
  if (text.compare(at, 3, "<$T") == 0) {
    const size_t close = text.find('>', at + 3);
    const size_t end = close == std::string::npos || close >= p.end ? p.end : close + 1;
    // The label's closing ">" is inside this token, so the label is not put on the stack of open
    // items.
    tokens.push_back({Construct::kLabel, at, end, 'T', {}, true, 0});
    at = end;
  }
  std::vector<char> open;  // the letters of the items open here
  while (at < p.end) {
    const char c = text[at];
    // Inside a T or G item the first ">" closes it even when another follows; elsewhere ">>" is a
    // doubled bracket.
    const bool closesOnFirst = !open.empty() && (open.back() == 'T' || open.back() == 'G');
    const bool doubled = at + 1 < p.end && text[at + 1] == c;
    if ((c == '<' && doubled) || (c == '>' && doubled && !closesOnFirst)) {
      tokens.push_back({Construct::kDoubledBracket, at, at + 2, 0, {}, true, 0});
      at += 2;
    } else if (c == '>') {
      // The end token carries the letter of the item it closes, so it is built before the stack is
      // popped.
      tokens.push_back({open.empty() ? Construct::kStrayBracket : Construct::kItemEnd,
                        at,
                        at + 1,
                        open.empty() ? '\0' : open.back(),
                        {},
                        true,
                        0});
      if (!open.empty()) open.pop_back();
      ++at;
    } else if (c == '<' && at + 1 < p.end && text[at + 1] == '$') {
      const char letter = at + 2 < p.end ? text[at + 2] : '\0';
      if (ItemCodeOfLetter(static_cast<uint8_t>(letter)) != kNoItem) {
        // Covers just the three bytes of the opening; the item's content is tokenized by the same
        // loop, which lets items nest.
        tokens.push_back({Construct::kItem, at, at + 3, letter, {}, true, 0});
        open.push_back(letter);
        at += 3;
      } else {
        // Nothing is pushed here, so a later ">" closes an enclosing item or counts as stray.
        at += 2;  // "<$" is dropped; the letter is text
      }
    } else if (c == '<') {
      size_t k = at + 1;
      if (k < p.end && text[k] == '@') ++k;
      size_t digits = k;
      while (digits < p.end && IsDigit(text[digits])) ++digits;
      // Needs at least one digit and a ">" right after: "<130>" passes, while "<12B>" is read
      // again below as a code group.
      if (digits > k && digits < p.end && text[digits] == '>') {
        tokens.push_back({Construct::kCharacterCode, at, digits + 1, 0, {}, true, 0});
        at = digits + 1;
        continue;
      }
      // Starts as not closed; a group cut off by the paragraph's end stays so, with no bad
      // character.
      Token group{Construct::kCodeGroup, at, at + 1, 0, {}, false, 0};
      k = at + 1;
      while (k < p.end) {
        const char letter = text[k];
        if (letter == '>') {
          group.closed = true;
          ++k;
          break;
        }
        if (!IsCodeLetter(letter)) {
          group.bad = letter;
          if (letter != '<') ++k;  // dropped with the group; a "<" starts afresh
          break;
        }
        CodeLetter one{letter, k, ""};
        ++k;
        if (letter == 'F' || letter == 'f') {
          if (k < p.end && text[k] == '"') {
            const size_t close = text.find('"', k + 1);
            // The value keeps its quotes, and a ">" between them does not end the group. Without a
            // closing quote the name runs to the paragraph's end.
            const size_t end = close == std::string::npos || close >= p.end ? p.end : close + 1;
            one.value = text.substr(k, end - k);
            k = end;
          } else {
            while (k < p.end && NumberCharacter(text[k], 'F')) one.value += text[k++];
          }
        } else if (TakesNumber(letter)) {
          while (k < p.end && NumberCharacter(text[k], letter)) one.value += text[k++];
        } else if (letter == 'W' || letter == 'w') {
          // W takes exactly one character, whatever it is, except the ">" that closes the group.
          if (k < p.end && text[k] != '>') one.value = text.substr(k++, 1);
        } else if (IsStyleLetter(letter) && k < p.end && (text[k] == '!' || text[k] == '*')) {
          one.value = text.substr(k++, 1);
        }
        group.letters.push_back(std::move(one));
      }
      group.end = k;
      tokens.push_back(std::move(group));
      at = k;
    } else {
      ++at;
    }
  }
  return tokens;
}

const Paragraph* ParagraphAt(const std::vector<Paragraph>& paragraphs, const LineTable& lines,
                             size_t offset) {
  // Compares lines, not offsets, so an offset within the last line's break still finds its
  // paragraph. The pointer is into the caller's vector.
  const size_t line = lines.PositionOf(offset).line;
  for (const Paragraph& p : paragraphs)
    if (line >= p.firstLine && line <= p.lastLine) return &p;
  return nullptr;
}

// Tokenizes the whole paragraph on each call, because what a ">" means depends on the items opened
// before it. Plain text gives kNone.
Token TokenAt(const std::string& text, const std::vector<Paragraph>& paragraphs, size_t offset) {
  for (const Paragraph& p : paragraphs) {
    if (offset < p.begin || offset > p.end) continue;
    for (Token& token : Tokenize(text, p))
      if (offset >= token.begin && offset < token.end) return token;
  }
  return {};
}

}  // namespace tagtext::tool
