/*
 * Turns paragraph streams into a readable text notation and reads that notation back into bytes.
 * For writing, ParseFrames walks the stream and calls a Formatter, which appends tokens to the
 * caller's string and puts an item's head in once the item has ended. For reading, a Parser moves
 * one cursor through the text, appends bytes to the caller's vector and keeps a stack of
 * unfinished items whose lengths it fills in later. Both directions share the code names and the
 * style letters, and must agree on when an item's length may be left out. The paragraph listing is
 * built on the writing half and has no reader here.
 */
#include "host/notation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/byte_lanes.h"
#include "host/frame_parser.h"

namespace tagtext::host {

using namespace tagtext::stream;

namespace {

// The index of a letter is its bit number, for AppendStyle and ParseStyle alike: bits 5 (1 + 4)
// are written "IV" and read back as 5. Reordering the letters changes both directions and the
// meaning of stored listings.
constexpr char kStyleLetters[] = "IUV^XSO=LA";  // style bits 1 to 512

// Null for a byte without a name, which the Formatter then writes as #N. CodeByName searches this
// same table, so a name added here for a code below 32 is also read back.
const char* CodeName(uint8_t b) {
  switch (b) {
    case kTab:
      return "tab";
    case kLineBreak:
      return "br";
    case kUnderscoreCode:
      return "under";
    case kTildeCode:
      return "tilde";
    case kPlusCode:
      return "plus";
    case kBarCode:
      return "bar";
    case kFixedSpace:
      return "fs";
    case kMinusCode:
      return "minus";
    case kEndOfParagraph:
      return "end";
    case kECode:
      return "ecode";
    default:
      return nullptr;
  }
}

// Returns -1 when no code below 32 has the name. Word asks here first, so a code name equal to
// another keyword, such as "pad", would hide that keyword.
int CodeByName(std::string_view word) {
  for (int b = 0; b < 32; ++b) {
    const char* name = CodeName(static_cast<uint8_t>(b));
    if (name != nullptr && word == name) return b;
  }
  return -1;
}

// The listing is written into one buffer: every piece appends to `out`.
template <size_t N>
void Put(const char (&text)[N], std::string& out) {
  // N counts the literal's closing zero, which must not reach the listing.
  out.append(text, N - 1);
}

template <class T>
void AppendNumber(T value, std::string& out) {
  // Any 64-bit integer with its sign fits in 24 characters, so the conversion cannot run out of
  // room. A uint8_t or int8_t comes out as decimal digits, not as a character.
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void AppendHex(uint32_t v, std::string& out) {
  char buf[16] = {'0', 'x'};
  char* end = std::to_chars(buf + 2, buf + sizeof buf, v, 16).ptr;
  // to_chars writes lower-case digits. The loop starts behind the prefix so that the x stays
  // small: the parser recognises raw bits by "0x".
  for (char* c = buf + 2; c != end; ++c)
    *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  out.append(buf, end);
}

void AppendPoints(int32_t thousandths, std::string& out) {
  // Widened first, because the lowest 32-bit value has no positive counterpart and negating it in
  // 32 bits would overflow.
  int64_t v = thousandths;
  if (v < 0) {
    out += '-';
    v = -v;
  }
  AppendNumber(v / 1000, out);
  int f = static_cast<int>(v % 1000);
  if (f == 0) return;
  // Three decimals with trailing zeros dropped: 12500 gives "12.5" and 12050 gives "12.05". The
  // trimming loop stops before the point because f is not zero here.
  char frac[4] = {'.', static_cast<char>('0' + f / 100), static_cast<char>('0' + f / 10 % 10),
                  static_cast<char>('0' + f % 10)};
  size_t n = 4;
  while (frac[n - 1] == '0') --n;
  out.append(frac, n);
}

// Zero needs a sign of its own, since no letters at all would read as a missing value. A bit above
// the tenth has no letter, so the whole value goes out in hex: 0x401 stays "0x401" rather than
// losing its high bit.
void AppendStyle(uint32_t bits, std::string& out) {
  if (bits == 0) return Put("0", out);
  if ((bits & ~0x3FFu) != 0) return AppendHex(bits, out);
  for (int i = 0; i < 10; ++i)
    if (bits & (1u << i)) out += kStyleLetters[i];
}

// A single bit among the lowest nine is written as its position, so 256 gives 9. Other values,
// zero and combinations included, are written in hex, and the 0x tells the parser not to take them
// for a position.
void AppendWeight(uint32_t bits, std::string& out) {
  for (int n = 1; n <= 9; ++n)
    if (bits == (1u << (n - 1))) return AppendNumber(n, out);
  AppendHex(bits, out);
}

// Bytes that stand for themselves in quoted text: 32-126 but the quote and
// the backslash.
constexpr std::array<bool, 256> kPlainInQuotes = [] {
  std::array<bool, 256> t{};
  for (int c = 32; c < 127; ++c) t[static_cast<size_t>(c)] = c != '"' && c != '\\';
  return t;
}();

// Whether any of eight bytes is not plain in quotes: below 0x20, from 0x7F,
// the quote or the backslash. Only such a byte, or a borrow or carry from
// one, sets a high bit, so "none" is exact.
bool AnyNotPlainInQuotes(const char* p) {
  using namespace lanes;
  // Eight bytes must be readable at p. For a quote, the exclusive or leaves 0 in its lane and
  // subtracting one borrows, which sets the high bit; 0x7F reaches 0x80 by adding one.
  const uint64_t v = Load(p);
  return Any(Below(v, 0x20) | Rubout(v) | Equal(v, '"') | Equal(v, '\\') | v);
}

// Text before `run` is already in the output, and the bytes from `run` to `i` are plain ones
// waiting to be copied in one piece. A byte that needs an escape flushes them and moves `run` past
// itself.
void AppendQuoted(std::string_view text, std::string& out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out += '"';
  size_t run = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    // Eight plain bytes at a time, the common case of text.
    while (i + 8 <= n && !AnyNotPlainInQuotes(text.data() + i)) i += 8;
    // The eight-byte steps can land exactly on the end, where there is no byte left to read.
    if (i == n) break;
    auto c = static_cast<unsigned char>(text[i]);
    if (kPlainInQuotes[c]) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (c == '"' || c == '\\') {
      char escaped[2] = {'\\', static_cast<char>(c)};
      out.append(escaped, 2);
    } else {
      // Two digits even for small values, since the parser takes exactly two: byte 10 becomes
      // \x0A, and a digit in the text after it is not drawn into the escape.
      char escaped[4] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
      out.append(escaped, 4);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

// Written as model/second/third:components, where the model decides how the four component bytes
// are split. ParseColour must keep the same split. For model 12, bytes 50, 0xF6, 20, 0 give
// "50,-10,20,0", because the middle two are signed.
void AppendColour(const ColourRecord& c, std::string& out) {
  AppendNumber(c.model, out);
  out += '/';
  AppendNumber(c.secondValue, out);
  out += '/';
  AppendNumber(c.thirdValue, out);
  out += ':';
  const uint8_t* b = c.components;
  auto next = [&](auto v) {
    out += ',';
    AppendNumber(v, out);
  };
  switch (c.model) {
    case 1:
    case 8:
      AppendNumber(Load16(b), out);
      next(Load16(b + 2));
      return;
    case 6:
    case 7:
      AppendNumber(Load16(b), out);
      next(b[2]);
      next(b[3]);
      return;
    case 12:
      AppendNumber(b[0], out);
      next(static_cast<int8_t>(b[1]));
      next(static_cast<int8_t>(b[2]));
      next(b[3]);
      return;
    default:
      AppendNumber(b[0], out);
      next(b[1]);
      next(b[2]);
      next(b[3]);
      return;
  }
}

// The fields of a record that differ from the none state, each after a
// blank but the first; `extra` gives the record's own bytes where they are
// not as the importer writes them.
void AppendState(const AttributeState& s, const uint8_t* extra, std::string& out) {
  out += '{';
  // The length at the brace tells a first field, which gets no blank, from later ones. A state
  // with nothing to show becomes "{}", which the parser reads as the none state.
  const size_t open = out.size();
  auto field = [&](const auto& key) {
    if (out.size() != open) out += ' ';
    Put(key, out);
  };
  if (s.fontId != -1) {
    field("font=");
    AppendNumber(s.fontId, out);
  }
  if (s.size != -1) {
    field("size=");
    AppendPoints(s.size, out);
  }
  if (s.weightBits != 0xFFFFFFFFu) {
    field("weight=");
    AppendWeight(s.weightBits, out);
  }
  if (s.styleBits != 0xFFFFFFFFu) {
    field("style=");
    AppendStyle(s.styleBits, out);
  }
  if (s.inheritMask != kAllInherited) {
    field("inherit=");
    AppendNumber(s.inheritMask, out);
  }
  if (!IsInitialColour(s.colour)) {
    field("colour=");
    AppendColour(s.colour, out);
  }
  if (s.jValue != 0) {
    field("j=");
    AppendNumber(s.jValue, out);
  }
  if (s.percentValue != 0) {
    field("pct=");
    AppendNumber(s.percentValue, out);
  }
  // FormatState passes null, having no record bytes to compare. The parser stores these four keys
  // at bytes 2, 3, 34 and 35, so the offsets used here must stay in step with those numbers for a
  // record to read back the same.
  if (extra != nullptr) {
    const uint8_t* r = extra;
    if (r[TAGTEXT_RECORD_RESERVED] != 0) {
      field("r2=");
      AppendNumber(r[TAGTEXT_RECORD_RESERVED], out);
    }
    if (r[TAGTEXT_RECORD_RESERVED + 1] != 0) {
      field("r3=");
      AppendNumber(r[TAGTEXT_RECORD_RESERVED + 1], out);
    }
    // Compared with the low byte of the third value, so the key appears when the two disagree.
    // Without it, the parser leaves the byte as EncodeRecord wrote it.
    if (r[TAGTEXT_RECORD_THIRD_VALUE] != static_cast<uint8_t>(s.colour.thirdValue)) {
      field("b34=");
      AppendNumber(r[TAGTEXT_RECORD_THIRD_VALUE], out);
    }
    if (r[TAGTEXT_RECORD_CLOSE] != kRecord) {
      field("b35=");
      AppendNumber(r[TAGTEXT_RECORD_CLOSE], out);
    }
  }
  out += '}';
}

// The listing's side of the frame parser: tokens, written into one buffer.
// An item's head is known only at its end (whether its length is implied,
// whether it closed), so it goes in before the item's tokens then.
class Formatter : public FrameVisitor {
 public:
  // The outermost level starts at the buffer's present end, so text already there brings no
  // leading blank. This level stays on the stack for the whole walk, which keeps levels_.back()
  // valid outside items too.
  Formatter(const uint8_t* s, std::string& out) : s_(s), out_(out) {
    levels_.push_back({out.size(), false});
  }

  void Run(size_t n) { ParseFrames(s_, n, *this); }

  void Text(const uint8_t* bytes, size_t count) override {
    Separate();
    AppendQuoted(std::string_view(reinterpret_cast<const char*>(bytes), count), out_);
  }
  void Zeros(size_t count) override {
    Separate();
    Put("pad ", out_);
    AppendNumber(count, out_);
  }
  void Record(const uint8_t* r) override {
    Separate();
    AttributeState s = DecodeRecord(r);
    // Replaces the decoded value with the 32 bits as they stand in the record, so that the listing
    // and the b34 check in AppendState both work from the stored bytes.
    s.colour.thirdValue = Load32(r + TAGTEXT_RECORD_COLOUR + TAGTEXT_COLOUR_THIRD_VALUE);
    AppendState(s, r, out_);
  }
  void Object(uint32_t handle) override {
    Separate();
    Put("obj=", out_);
    AppendNumber(handle, out_);
  }
  void Byte(uint8_t b) override {
    Separate();
    if (const char* name = CodeName(b)) {
      out_ += name;
    } else {
      out_ += '#';
      AppendNumber(b, out_);
    }
  }
  void CountedEnd(const FrameHead& frame, size_t position) override {
    // Shown where it is not the item end, and not for an empty counted part,
    // which reads better as len=1.
    if (s_[position] == kItemEnd || position == frame.codePos + 1) return;
    // The frame that reaches its counted end is the innermost open one, so the top level is its
    // own. Once marked, CloseItem leaves len= out, and the parser takes the length from where the
    // | stands.
    Separate();
    out_ += '|';
    levels_.back().marked = true;
  }
  // Writes nothing yet; the buffer's length is kept as the place where CloseItem will insert the
  // head.
  void OpenItem(const FrameHead&) override { levels_.push_back({out_.size(), false}); }
  void CloseItem(const FrameHead& frame, bool closed, size_t after) override {
    Level inner = levels_.back();
    levels_.pop_back();
    // The longest head, a blank, [, #255, " len=65535", " open" and a blank, takes 22 characters,
    // so 32 are enough.
    char head[32];
    size_t n = 0;
    if (inner.start > levels_.back().start) head[n++] = ' ';  // the item is not its level's first
    head[n++] = '[';
    if (const char letter = ItemLetter(frame.code)) {
      head[n++] = letter;
    } else {
      head[n++] = '#';
      n = static_cast<size_t>(std::to_chars(head + n, head + sizeof head, frame.code).ptr - head);
    }
    // The length counts from the item code, so three content bytes with the item end straight
    // after them imply 4. An item the stream's end cut off has no item end to measure to, so
    // without a mark its length is written out.
    bool implied = inner.marked || (closed && frame.countedEnd == after - 1);
    if (!implied) {
      std::copy_n(" len=", 5, head + n);
      n = static_cast<size_t>(std::to_chars(head + n + 5, head + sizeof head, frame.length).ptr -
                              head);
    }
    if (!closed) {
      std::copy_n(" open", 5, head + n);
      n += 5;
    }
    // The inner level's first token was written without a blank, so the head brings it. An empty
    // item stays "[", letter, "]".
    if (out_.size() > inner.start) head[n++] = ' ';
    // Enclosing levels start at or before this point, so the insertion leaves their start
    // positions right.
    out_.insert(inner.start, head, n);
    if (closed) out_ += ']';
  }

 private:
  struct Level {
    size_t start;  // where the level's tokens begin in the buffer
    bool marked;   // the counted end was shown with "|"
  };

  // A blank before every token of a level but its first.
  void Separate() {
    if (out_.size() > levels_.back().start) out_ += ' ';
  }

  const uint8_t* s_;
  std::string& out_;
  std::vector<Level> levels_;
};

// --- parsing ---------------------------------------------------------------

class Parser {
 public:
  Parser(std::string_view text, std::vector<uint8_t>& out, std::string* error)
      : t_(text), out_(out), error_(error) {}

  // Each handler begins with p_ on its token's first character and leaves it behind the token. On
  // failure `out_` keeps the bytes read so far, so a caller must go by the result.
  bool Run() {
    out_.clear();
    while (SkipSpace(), p_ < t_.size()) {
      char c = t_[p_];
      bool ok = c == '"'   ? String()
                : c == '{' ? Record()
                : c == '[' ? OpenItem()
                : c == ']' ? CloseItem()
                : c == '|' ? Mark()
                           : Word();
      if (!ok) return false;
    }
    // Items still on the stack must have said "open". With no item end to measure to, they also
    // need len= or |; the 0 passed to Finish is a filler that one of those overrides.
    while (!items_.empty()) {
      Open& it = items_.back();
      if (!it.open) return Fail("item not closed with ]");
      if (!it.length && !it.mark) return Fail("an open item needs len= or |");
      Finish(it, it.mark.value_or(0));
      items_.pop_back();
    }
    return true;
  }

 private:
  // `begin` is an offset into out_, not a pointer, because the vector may move as it grows.
  struct Open {
    size_t begin;
    std::optional<uint32_t> length;
    std::optional<size_t> mark;
    bool open = false;
  };

  // Returns false so that handlers can report and leave in one statement. The offset is the
  // cursor's, which for a bad word is already behind that word.
  bool Fail(const std::string& message) {
    if (error_ != nullptr) *error_ = "at offset " + std::to_string(p_) + ": " + message;
    return false;
  }
  void SkipSpace() {
    while (p_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[p_]))) ++p_;
  }
  // A | does not end a word, so it needs a blank before it there: "tab |" is two tokens, "tab|" an
  // unknown word.
  std::string_view NextWord() {
    size_t start = p_;
    while (p_ < t_.size() && !std::isspace(static_cast<unsigned char>(t_[p_])) && t_[p_] != ']' &&
           t_[p_] != '[' && t_[p_] != '{' && t_[p_] != '"')
      ++p_;
    return t_.substr(start, p_ - start);
  }
  // The copy gives strtoll the closing zero a string_view lacks. Base 0 accepts 0x for hex and a
  // leading 0 for octal, so "010" is 8; anything left over after the digits makes the word no
  // number.
  static bool Number(std::string_view w, int64_t& v) {
    if (w.empty()) return false;
    std::string s(w);
    char* end = nullptr;
    v = std::strtoll(s.c_str(), &end, 0);
    return end != nullptr && *end == '\0';
  }

  bool String() {
    ++p_;
    while (p_ < t_.size() && t_[p_] != '"') {
      char c = t_[p_++];
      if (c != '\\') {
        out_.push_back(static_cast<uint8_t>(c));
        continue;
      }
      if (p_ >= t_.size()) return Fail("escape at end");
      char e = t_[p_++];
      if (e == 'x') {
        if (p_ + 2 > t_.size() || !std::isxdigit(static_cast<unsigned char>(t_[p_])) ||
            !std::isxdigit(static_cast<unsigned char>(t_[p_ + 1])))
          return Fail("\\x wants two hex digits");
        // Two digits are cut out first, since strtol would go on through further ones: \x4142 is
        // the byte 0x41 followed by the text "42".
        out_.push_back(
            static_cast<uint8_t>(std::strtol(std::string(t_.substr(p_, 2)).c_str(), nullptr, 16)));
        p_ += 2;
      } else if (e == '"' || e == '\\') {
        out_.push_back(static_cast<uint8_t>(e));
      } else {
        return Fail(std::string("unknown escape \\") + e);
      }
    }
    if (p_ >= t_.size()) return Fail("unterminated text");
    ++p_;
    return true;
  }

  bool Word() {
    std::string_view w = NextWord();
    if (w.empty()) return Fail("unexpected character");
    int code = CodeByName(w);
    if (code >= 0) {
      out_.push_back(static_cast<uint8_t>(code));
      return true;
    }
    int64_t v = 0;
    if (w[0] == '#') {
      if (!Number(w.substr(1), v) || v < 0 || v > 255) return Fail("#N wants a byte");
      out_.push_back(static_cast<uint8_t>(v));
      return true;
    }
    if (w == "pad") {
      SkipSpace();
      // The count is a word of its own. Its range is checked before the conversion to size_t,
      // where a negative number would turn into a huge one.
      if (!Number(NextWord(), v) || v < 0 || v > 1000000) return Fail("pad wants a count");
      out_.insert(out_.end(), static_cast<size_t>(v), 0);
      return true;
    }
    if (w.substr(0, 4) == "obj=") {
      if (!Number(w.substr(4), v)) return Fail("obj= wants a handle");
      // Accepted at any point of the text, though ParseFrames recognises a reference only directly
      // behind the code of an item that may hold one.
      uint8_t reference[kObjectReferenceSize];
      tagtext_object_reference(reference, static_cast<uint32_t>(v));
      out_.insert(out_.end(), reference, reference + kObjectReferenceSize);
      return true;
    }
    // True while no byte has followed the innermost item's head. Neither word adds bytes, so
    // "len=" and "open" may come in either order; after content they are unknown words.
    if (!items_.empty() && out_.size() == items_.back().begin + kItemHeadSize) {
      if (w == "open") {
        items_.back().open = true;
        return true;
      }
      if (w.substr(0, 4) == "len=") {
        if (!Number(w.substr(4), v) || v < 0 || v > 65535) return Fail("len= wants 0-65535");
        items_.back().length = static_cast<uint32_t>(v);
        return true;
      }
    }
    return Fail("unknown word '" + std::string(w) + "'");
  }

  bool OpenItem() {
    ++p_;
    if (p_ >= t_.size()) return Fail("item letter missing");
    int code = -1;
    // A # before a digit starts a numeric code, the form the Formatter uses for codes without a
    // letter. Any other # is looked up as a letter itself.
    if (t_[p_] == '#' && p_ + 1 < t_.size() &&
        std::isdigit(static_cast<unsigned char>(t_[p_ + 1]))) {
      ++p_;
      int64_t v = 0;
      if (!Number(NextWord(), v) || v < 0 || v > 255) return Fail("item code wants a byte");
      code = static_cast<int>(v);
    } else {
      code = ItemCodeOfLetter(static_cast<uint8_t>(t_[p_]));
      if (code == kNoItem) return Fail("unknown item letter");
      ++p_;
    }
    Open it;
    it.begin = out_.size();
    uint8_t head[kItemHeadSize];
    tagtext_item_head(head, static_cast<uint8_t>(code), 1);  // the length is set at the close
    out_.insert(out_.end(), head, head + kItemHeadSize);
    items_.push_back(it);
    return true;
  }

  // Belongs to the innermost item and notes the position of the next byte to be written. A second
  // | in the same item replaces the first.
  bool Mark() {
    ++p_;
    if (items_.empty()) return Fail("| outside an item");
    items_.back().mark = out_.size();
    return true;
  }

  bool CloseItem() {
    ++p_;
    if (items_.empty()) return Fail("] with no open item");
    Open it = items_.back();
    items_.pop_back();
    if (it.open) return Fail("an open item has no ]");
    // The implied length stops before the item end, so it must be taken before that byte is
    // appended. An item with no content gets length 1, the code alone.
    Finish(it, out_.size());
    out_.push_back(kItemEnd);
    return true;
  }

  // An explicit len= wins over |, and | over the implied end. This order lets the notation
  // describe items whose stored length disagrees with their real extent.
  void Finish(const Open& it, size_t impliedEnd) {
    size_t codePos = it.begin + kItemCodeOffset;
    uint32_t length = it.length ? *it.length
                      : it.mark ? static_cast<uint32_t>(*it.mark - codePos)
                                : static_cast<uint32_t>(impliedEnd - codePos);
    Store16(out_.data() + it.begin + 1, static_cast<uint16_t>(length));
  }

  bool Record() {
    size_t close = t_.find('}', p_);
    if (close == std::string_view::npos) return Fail("record without }");
    std::string_view body = t_.substr(p_ + 1, close - p_ - 1);
    // Keys left out keep the none state's values, matching what AppendState omits. A key given
    // twice takes its last value.
    AttributeState s = NoneState();
    // -1 means b34 was not given, so the encoded byte stays. The other three are written in any
    // case, with the values AppendState treats as ordinary.
    int r2 = 0, r3 = 0, b34 = -1, b35 = kRecord;
    size_t q = 0;
    while (q < body.size()) {
      while (q < body.size() && std::isspace(static_cast<unsigned char>(body[q]))) ++q;
      size_t start = q;
      while (q < body.size() && !std::isspace(static_cast<unsigned char>(body[q]))) ++q;
      if (q == start) break;
      std::string_view field = body.substr(start, q - start);
      size_t eq = field.find('=');
      if (eq == std::string_view::npos) return Fail("record field wants key=value");
      std::string_view key = field.substr(0, eq), value = field.substr(eq + 1);
      int64_t v = 0;
      bool ok = true;
      if (key == "font") {
        ok = Number(value, v);
        s.fontId = static_cast<int32_t>(v);
      } else if (key == "size") {
        ok = ParsePoints(value, s.size);
      } else if (key == "weight") {
        ok = Number(value, v);
        // Hex is taken as raw bits; otherwise 1 to 9 names one bit, so 4 becomes 8. Any other
        // number clears `ok` through the comma expression.
        s.weightBits = (value.substr(0, 2) == "0x") ? static_cast<uint32_t>(v)
                       : (v >= 1 && v <= 9)         ? (1u << (v - 1))
                                                    : (ok = false, 0u);
      } else if (key == "style") {
        ok = ParseStyle(value, s.styleBits);
      } else if (key == "inherit") {
        ok = Number(value, v) && v >= 0 && v <= 255;
        s.inheritMask = static_cast<uint8_t>(v);
      } else if (key == "colour") {
        ok = ParseColour(value, s.colour);
      } else if (key == "j") {
        ok = Number(value, v);
        s.jValue = static_cast<uint8_t>(v);
      } else if (key == "pct") {
        ok = Number(value, v);
        s.percentValue = static_cast<int8_t>(v);
      } else if (key == "r2" || key == "r3" || key == "b34" || key == "b35") {
        ok = Number(value, v) && v >= 0 && v <= 255;
        (key == "r2" ? r2 : key == "r3" ? r3 : key == "b34" ? b34 : b35) = static_cast<int>(v);
      } else {
        return Fail("unknown record field '" + std::string(key) + "'");
      }
      if (!ok) return Fail("bad value for '" + std::string(key) + "'");
    }
    uint8_t r[kRecordSize];
    // Encoding fills the whole record, so the separately given bytes must be stored after it or
    // they would be overwritten. The stream receives nothing until every field has been accepted.
    EncodeRecord(s, r);
    r[2] = static_cast<uint8_t>(r2);
    r[3] = static_cast<uint8_t>(r3);
    if (b34 >= 0) r[34] = static_cast<uint8_t>(b34);
    r[35] = static_cast<uint8_t>(b35);
    out_.insert(out_.end(), r, r + kRecordSize);
    p_ = close + 1;
    return true;
  }

  // The reverse of AppendPoints: "12.5" is 12 * 1000 + 5 * 100 = 12500. Digits are needed before
  // the point, and more than three after it are refused rather than rounded.
  static bool ParsePoints(std::string_view v, int32_t& out) {
    bool negative = !v.empty() && v[0] == '-';
    if (negative) v.remove_prefix(1);
    size_t dot = v.find('.');
    std::string_view whole = v.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view{} : v.substr(dot + 1);
    if (whole.empty() || frac.size() > 3) return false;
    int64_t value = 0;
    for (char c : whole) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      value = value * 10 + (c - '0');
    }
    value *= 1000;
    int64_t scale = 100;
    for (char c : frac) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      value += (c - '0') * scale;
      scale /= 10;
    }
    // The sign is applied to the finished sum, because "-0.5" has a whole part of 0 that could not
    // carry it.
    out = static_cast<int32_t>(negative ? -value : value);
    return true;
  }

  static bool ParseStyle(std::string_view v, uint32_t& out) {
    if (v == "0") {
      out = 0;
      return true;
    }
    if (v.substr(0, 2) == "0x") {
      int64_t n = 0;
      if (!Number(v, n)) return false;
      out = static_cast<uint32_t>(n);
      return true;
    }
    out = 0;
    for (char c : v) {
      const char* hit = std::strchr(kStyleLetters, c);
      // strchr also finds the string's closing zero, so a zero character must be refused here or
      // it would set an eleventh bit.
      if (hit == nullptr || c == '\0') return false;
      out |= 1u << (hit - kStyleLetters);
    }
    return !v.empty();
  }

 public:
  // Public and static so that ParseColourText can use it without a parser. The colour is partly
  // overwritten before the number of components is checked, so after false its contents are not to
  // be used.
  static bool ParseColour(std::string_view v, ColourRecord& c) {
    size_t colon = v.find(':');
    std::string_view head = v.substr(0, colon);
    std::string_view tail =
        colon == std::string_view::npos ? std::string_view{} : v.substr(colon + 1);
    std::vector<int64_t> h, t;
    auto split = [](std::string_view s, char sep, std::vector<int64_t>& out) {
      size_t q = 0;
      // The <= lets an empty piece behind a last separator be seen and refused, so "1," fails. An
      // empty string gives no numbers and no error; the size checks below turn it down.
      while (q <= s.size() && !s.empty()) {
        size_t e = s.find(sep, q);
        if (e == std::string_view::npos) e = s.size();
        int64_t n = 0;
        if (!Number(s.substr(q, e - q), n)) return false;
        out.push_back(n);
        q = e + 1;
        if (e == s.size()) break;
      }
      return true;
    };
    if (!split(head, '/', h) || h.size() != 3 || !split(tail, ',', t)) return false;
    c.model = static_cast<uint16_t>(h[0]);
    c.secondValue = static_cast<uint16_t>(h[1]);
    c.thirdValue = static_cast<uint32_t>(h[2]);
    std::memset(c.components, 0, 4);
    switch (c.model) {
      case 1:
      case 8:
        if (t.size() != 2) return false;
        Store16(c.components, static_cast<uint16_t>(t[0]));
        Store16(c.components + 2, static_cast<uint16_t>(t[1]));
        return true;
      case 6:
      case 7:
        if (t.size() != 3) return false;
        Store16(c.components, static_cast<uint16_t>(t[0]));
        c.components[2] = static_cast<uint8_t>(t[1]);
        c.components[3] = static_cast<uint8_t>(t[2]);
        return true;
      default:
        if (t.size() != 4) return false;
        // The cast keeps the low eight bits, which is how a negative component of model 12 returns
        // to its byte: -10 becomes 0xF6.
        for (int i = 0; i < 4; ++i) c.components[i] = static_cast<uint8_t>(t[i]);
        return true;
    }
  }

 private:
  std::string_view t_;
  size_t p_ = 0;
  std::vector<uint8_t>& out_;
  std::string* error_;
  std::vector<Open> items_;
};

}  // namespace

bool ParseColourText(std::string_view text, ColourRecord& colour) {
  return Parser::ParseColour(text, colour);
}

std::string QuoteText(std::string_view text) {
  std::string out;
  AppendQuoted(text, out);
  return out;
}

std::string FormatColour(const ColourRecord& c) {
  std::string out;
  AppendColour(c, out);
  return out;
}

std::string FormatState(const AttributeState& s) {
  std::string out;
  AppendState(s, nullptr, out);
  return out;
}

void AppendStream(const uint8_t* bytes, size_t length, std::string& out) {
  // No flush is needed afterwards: ParseFrames closes the frames still open before it returns, and
  // with that their heads are in the buffer.
  Formatter(bytes, out).Run(length);
}

std::string FormatStream(const uint8_t* bytes, size_t length) {
  std::string out;
  AppendStream(bytes, length, out);
  return out;
}

bool ParseStream(std::string_view text, std::vector<uint8_t>& bytes, std::string* error) {
  return Parser(text, bytes, error).Run();
}

void AppendListingParagraph(size_t number, const DeliveredParagraph& p, std::string& out) {
  Put("paragraph ", out);
  AppendNumber(number, out);
  Put(" tag=", out);
  std::string_view tag = p.tagName;
  // A leading marker byte is shown as a word outside the quotes, so it cannot be mistaken for part
  // of the name. Shortening the view leaves the paragraph's own string alone.
  if (!tag.empty() && tag[0] == kDefaultTagMarker) {
    Put("default-marker+", out);
    tag.remove_prefix(1);
  } else if (!tag.empty() && tag[0] == kHeaderMarker) {
    Put("header-marker+", out);
    tag.remove_prefix(1);
  }
  AppendQuoted(tag, out);
  Put(" label=", out);
  AppendQuoted(p.labelText, out);
  Put(" table=", out);
  AppendHex(p.tableFlag, out);
  Put("\n  ", out);
  // A paragraph whose text was never put is told apart from one with an empty stream, which gives
  // a line of two blanks.
  if (p.textPut) {
    AppendStream(p.stream.data(), p.stream.size(), out);
  } else {
    Put("(no text)", out);
  }
  out += '\n';
}

std::string FormatListingParagraph(size_t number, const DeliveredParagraph& p) {
  std::string out;
  AppendListingParagraph(number, p, out);
  return out;
}

std::string FormatListingEnd(const ImportRecord& record) {
  std::string out = "status ";
  AppendNumber(record.status, out);
  Put(" flags ", out);
  AppendHex(record.flags, out);
  return out + "\n";
}

// Paragraphs are numbered from 1. The fuzz targets compare whole listings as strings, so the text
// must depend on the record alone.
std::string FormatImportListing(const ImportRecord& record) {
  std::string out;
  if (record.initResult == 0) out += "init failed\n";
  size_t n = 0;
  for (const auto& p : record.paragraphs) AppendListingParagraph(++n, p, out);
  return out + FormatListingEnd(record);
}

// Brings whitespace outside quotes down to single blanks, drops it at both ends and keeps quoted
// text as it is, so that notation laid out over several lines can be compared with a formatted
// stream.
std::string FoldWhitespace(std::string_view text) {
  std::string out;
  bool space = false, quoted = false, escaped = false;
  for (char c : text) {
    if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    // A blank waits until a further character arrives, which is why trailing whitespace leaves
    // none.
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
    // The character after a backslash is passed over, so an escaped quote does not end the quoted
    // text, while the quote behind an escaped backslash does.
    if (escaped) {
      escaped = false;
    } else if (quoted && c == '\\') {
      escaped = true;
    } else if (c == '"') {
      quoted = !quoted;
    }
  }
  return out;
}

}  // namespace tagtext::host
