#include "host/notation.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "host/frame_parser.h"

namespace tagtext::host {

using namespace tagtext::stream;

namespace {

constexpr char kStyleLetters[] = "IUV^XSO=LA";  // style bits 1 to 512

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

int CodeByName(std::string_view word) {
  for (int b = 0; b < 32; ++b) {
    const char* name = CodeName(static_cast<uint8_t>(b));
    if (name != nullptr && word == name) return b;
  }
  return -1;
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

std::string Points(int32_t thousandths) {
  std::string out;
  int64_t v = thousandths;
  if (v < 0) {
    out += '-';
    v = -v;
  }
  out += std::to_string(v / 1000);
  int64_t f = v % 1000;
  if (f != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(f));
    std::string frac = buf;
    while (frac.back() == '0') frac.pop_back();
    out += frac;
  }
  return out;
}

std::string StyleText(uint32_t bits) {
  if (bits == 0) return "0";
  if ((bits & ~0x3FFu) != 0) return Hex(bits);
  std::string out;
  for (int i = 0; i < 10; ++i)
    if (bits & (1u << i)) out += kStyleLetters[i];
  return out;
}

std::string WeightText(uint32_t bits) {
  for (int n = 1; n <= 9; ++n)
    if (bits == (1u << (n - 1))) return std::to_string(n);
  return Hex(bits);
}

// The listing's side of the frame parser: tokens, with a string of its own
// for each open frame.
class Formatter : public FrameVisitor {
 public:
  explicit Formatter(const uint8_t* s) : s_(s) { levels_.emplace_back(); }

  std::string Run(size_t n) {
    ParseFrames(s_, n, *this);
    return levels_.front().out;
  }

  void Text(const uint8_t* bytes, size_t count) override {
    Token(QuoteText(std::string_view(reinterpret_cast<const char*>(bytes), count)));
  }
  void Zeros(size_t count) override { Token("pad " + std::to_string(count)); }
  void Record(const uint8_t* record) override { Token(RecordText(record)); }
  void Object(uint32_t handle) override { Token("obj=" + std::to_string(handle)); }
  void Byte(uint8_t b) override {
    if (const char* name = CodeName(b)) {
      Token(name);
    } else {
      Token("#" + std::to_string(b));
    }
  }
  void CountedEnd(const FrameHead& frame, size_t position) override {
    // Shown where it is not the item end, and not for an empty counted part,
    // which reads better as len=1.
    if (s_[position] == kItemEnd || position == frame.codePos + 1) return;
    Token("|");
    levels_.back().marked = true;
  }
  void OpenItem(const FrameHead&) override { levels_.emplace_back(); }
  void CloseItem(const FrameHead& frame, bool closed, size_t after) override {
    Level inner = std::move(levels_.back());
    levels_.pop_back();
    std::string head = "[";
    if (const char letter = ItemLetter(frame.code)) {
      head += letter;
    } else {
      head += "#" + std::to_string(frame.code);
    }
    bool implied = inner.marked || (closed && frame.countedEnd == after - 1);
    if (!implied) head += " len=" + std::to_string(frame.length);
    if (!closed) head += " open";
    if (!inner.out.empty()) head += " " + inner.out;
    if (closed) head += "]";
    Token(head);
  }

 private:
  struct Level {
    std::string out;
    bool marked = false;  // the counted end was shown with "|"
  };

  void Token(const std::string& token) {
    std::string& out = levels_.back().out;
    if (!out.empty()) out += ' ';
    out += token;
  }

  static std::string RecordText(const uint8_t* r) {
    AttributeState s = DecodeRecord(r);
    s.colour.thirdValue = Load32(r + TAGTEXT_RECORD_COLOUR + TAGTEXT_COLOUR_THIRD_VALUE);
    std::string text = FormatState(s);
    std::string extra;
    if (r[TAGTEXT_RECORD_RESERVED] != 0)
      extra += " r2=" + std::to_string(r[TAGTEXT_RECORD_RESERVED]);
    if (r[TAGTEXT_RECORD_RESERVED + 1] != 0)
      extra += " r3=" + std::to_string(r[TAGTEXT_RECORD_RESERVED + 1]);
    if (r[TAGTEXT_RECORD_THIRD_VALUE] != static_cast<uint8_t>(s.colour.thirdValue))
      extra += " b34=" + std::to_string(r[TAGTEXT_RECORD_THIRD_VALUE]);
    if (r[TAGTEXT_RECORD_CLOSE] != kRecord)
      extra += " b35=" + std::to_string(r[TAGTEXT_RECORD_CLOSE]);
    if (!extra.empty()) {
      text.pop_back();  // the closing brace
      if (text.size() > 1) text += ' ';
      text += extra.substr(1) + "}";
    }
    return text;
  }

  const uint8_t* s_;
  std::vector<Level> levels_;
};

// --- parsing ---------------------------------------------------------------

class Parser {
 public:
  Parser(std::string_view text, std::vector<uint8_t>& out, std::string* error)
      : t_(text), out_(out), error_(error) {}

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
  struct Open {
    size_t begin;
    std::optional<uint32_t> length;
    std::optional<size_t> mark;
    bool open = false;
  };

  bool Fail(const std::string& message) {
    if (error_ != nullptr) *error_ = "at offset " + std::to_string(p_) + ": " + message;
    return false;
  }
  void SkipSpace() {
    while (p_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[p_]))) ++p_;
  }
  std::string_view NextWord() {
    size_t start = p_;
    while (p_ < t_.size() && !std::isspace(static_cast<unsigned char>(t_[p_])) && t_[p_] != ']' &&
           t_[p_] != '[' && t_[p_] != '{' && t_[p_] != '"')
      ++p_;
    return t_.substr(start, p_ - start);
  }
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
      if (!Number(NextWord(), v) || v < 0 || v > 1000000) return Fail("pad wants a count");
      out_.insert(out_.end(), static_cast<size_t>(v), 0);
      return true;
    }
    if (w.substr(0, 4) == "obj=") {
      if (!Number(w.substr(4), v)) return Fail("obj= wants a handle");
      uint8_t reference[kObjectReferenceSize];
      tagtext_object_reference(reference, static_cast<uint32_t>(v));
      out_.insert(out_.end(), reference, reference + kObjectReferenceSize);
      return true;
    }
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
    Finish(it, out_.size());
    out_.push_back(kItemEnd);
    return true;
  }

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
    AttributeState s = NoneState();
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
    EncodeRecord(s, r);
    r[2] = static_cast<uint8_t>(r2);
    r[3] = static_cast<uint8_t>(r3);
    if (b34 >= 0) r[34] = static_cast<uint8_t>(b34);
    r[35] = static_cast<uint8_t>(b35);
    out_.insert(out_.end(), r, r + kRecordSize);
    p_ = close + 1;
    return true;
  }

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
      if (hit == nullptr || c == '\0') return false;
      out |= 1u << (hit - kStyleLetters);
    }
    return !v.empty();
  }

 public:
  static bool ParseColour(std::string_view v, ColourRecord& c) {
    size_t colon = v.find(':');
    std::string_view head = v.substr(0, colon);
    std::string_view tail =
        colon == std::string_view::npos ? std::string_view{} : v.substr(colon + 1);
    std::vector<int64_t> h, t;
    auto split = [](std::string_view s, char sep, std::vector<int64_t>& out) {
      size_t q = 0;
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
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out + "\"";
}

std::string FormatColour(const ColourRecord& c) {
  std::string out = std::to_string(c.model) + "/" + std::to_string(c.secondValue) + "/" +
                    std::to_string(c.thirdValue) + ":";
  const uint8_t* b = c.components;
  switch (c.model) {
    case 1:
    case 8:
      return out + std::to_string(Load16(b)) + "," + std::to_string(Load16(b + 2));
    case 6:
    case 7:
      return out + std::to_string(Load16(b)) + "," + std::to_string(b[2]) + "," +
             std::to_string(b[3]);
    case 12:
      return out + std::to_string(b[0]) + "," + std::to_string(static_cast<int8_t>(b[1])) + "," +
             std::to_string(static_cast<int8_t>(b[2])) + "," + std::to_string(b[3]);
    default:
      return out + std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]) +
             "," + std::to_string(b[3]);
  }
}

std::string FormatState(const AttributeState& s) {
  std::string out;
  auto field = [&](const std::string& f) {
    if (!out.empty()) out += ' ';
    out += f;
  };
  if (s.fontId != -1) field("font=" + std::to_string(s.fontId));
  if (s.size != -1) field("size=" + Points(s.size));
  if (s.weightBits != 0xFFFFFFFFu) field("weight=" + WeightText(s.weightBits));
  if (s.styleBits != 0xFFFFFFFFu) field("style=" + StyleText(s.styleBits));
  if (s.inheritMask != kAllInherited) field("inherit=" + std::to_string(s.inheritMask));
  ColourRecord initial;
  InitColour(initial);
  if (std::memcmp(&s.colour, &initial, sizeof initial) != 0)
    field("colour=" + FormatColour(s.colour));
  if (s.jValue != 0) field("j=" + std::to_string(s.jValue));
  if (s.percentValue != 0) field("pct=" + std::to_string(s.percentValue));
  return "{" + out + "}";
}

std::string FormatStream(const uint8_t* bytes, size_t length) {
  return Formatter(bytes).Run(length);
}

bool ParseStream(std::string_view text, std::vector<uint8_t>& bytes, std::string* error) {
  return Parser(text, bytes, error).Run();
}

namespace {
std::string TagText(const std::string& tag) {
  if (!tag.empty() && tag[0] == kDefaultTagMarker)
    return "default-marker+" + QuoteText(tag.substr(1));
  if (!tag.empty() && tag[0] == kHeaderMarker) return "header-marker+" + QuoteText(tag.substr(1));
  return QuoteText(tag);
}
}  // namespace

std::string FormatListingParagraph(size_t number, const DeliveredParagraph& p) {
  return "paragraph " + std::to_string(number) + " tag=" + TagText(p.tagName) +
         " label=" + QuoteText(p.labelText) + " table=" + Hex(p.tableFlag) + "\n" + "  " +
         (p.textPut ? FormatStream(p.stream) : std::string("(no text)")) + "\n";
}

std::string FormatListingEnd(const ImportRecord& record) {
  return "status " + std::to_string(record.status) + " flags " + Hex(record.flags) + "\n";
}

std::string FormatImportListing(const ImportRecord& record) {
  std::string out;
  if (record.initResult == 0) out += "init failed\n";
  size_t n = 0;
  for (const auto& p : record.paragraphs) out += FormatListingParagraph(++n, p);
  return out + FormatListingEnd(record);
}

std::string FoldWhitespace(std::string_view text) {
  std::string out;
  bool space = false, quoted = false, escaped = false;
  for (char c : text) {
    if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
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
