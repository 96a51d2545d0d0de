// The model's JSON text, written field by field into the output buffer: the
// keys in the value writer's order, numbers and strings in the forms
// nlohmann's dump gives them, the layout of cli/model/json_layout.cpp.
#include "cli/formats/json_text_writer.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>

#include "cli/formats/format_table.h"
#include "cli/model/document_json.h"
#include "cli/model/json_layout.h"
#include "cli/support/host_text.h"
#include "host/byte_lanes.h"
#include "host/frame_parser.h"

namespace tagtext::tool {

using namespace tagtext::stream;

// A small buffer in front of the output: the many short pieces of an
// element cost one append to the output, not one each.
class JsonTextStage {
 public:
  explicit JsonTextStage(std::string& out) : out_(out) {}
  ~JsonTextStage() { Flush(); }
  JsonTextStage(const JsonTextStage&) = delete;
  JsonTextStage& operator=(const JsonTextStage&) = delete;

  void append(const char* text, size_t n) {
    if (n > sizeof buf_ - n_) return Spill(text, n);
    std::memcpy(buf_ + n_, text, n);
    n_ += n;
  }
  JsonTextStage& operator+=(char c) {
    if (n_ == sizeof buf_) Flush();
    buf_[n_++] = c;
    return *this;
  }
  JsonTextStage& operator+=(const std::string& text) {
    append(text.data(), text.size());
    return *this;
  }
  JsonTextStage& operator+=(const char* text) {
    append(text, std::strlen(text));
    return *this;
  }
  size_t size() const { return out_.size() + n_; }
  void resize(size_t size) {
    Flush();
    out_.resize(size);
  }
  // The output itself, with everything staged written to it.
  std::string& Flushed() {
    Flush();
    return out_;
  }

 private:
  void Flush() {
    out_.append(buf_, n_);
    n_ = 0;
  }
  // Out of the way of the common case: what does not fit goes on after
  // what is staged.
  [[gnu::noinline]] void Spill(const char* text, size_t n) {
    Flush();
    if (n > sizeof buf_) {
      out_.append(text, n);
      return;
    }
    std::memcpy(buf_, text, n);
    n_ = n;
  }

  std::string& out_;
  char buf_[512];
  size_t n_ = 0;
};

namespace {

std::string& Flushed(std::string& out) { return out; }
std::string& Flushed(JsonTextStage& out) { return out.Flushed(); }

// A literal, its length known at compile time.
template <size_t N, class Out>
void Put(const char (&text)[N], Out& out) {
  out.append(text, N - 1);
}

// What a byte of a host text needs in a JSON string: nothing, an escape
// (the quote, the backslash, control characters) or UTF-8 (bytes from 0x80).
enum : uint8_t { kPlain, kEscape, kHigh };
constexpr std::array<uint8_t, 256> kByteKinds = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 32; ++c) t[static_cast<size_t>(c)] = kEscape;
  t['"'] = kEscape;
  t['\\'] = kEscape;
  for (int c = 0x80; c < 256; ++c) t[static_cast<size_t>(c)] = kHigh;
  return t;
}();

template <class Out>
void AppendEscape(unsigned char c, Out& out) {
  switch (c) {
    case '"':
      Put("\\\"", out);
      return;
    case '\\':
      Put("\\\\", out);
      return;
    case '\b':
      Put("\\b", out);
      return;
    case '\f':
      Put("\\f", out);
      return;
    case '\n':
      Put("\\n", out);
      return;
    case '\r':
      Put("\\r", out);
      return;
    case '\t':
      Put("\\t", out);
      return;
    default: {
      static constexpr char kDigits[] = "0123456789abcdef";  // lower case, as dump writes them
      char u[6] = {'\\', 'u', '0', '0', kDigits[c >> 4], kDigits[c & 15]};
      out.append(u, sizeof u);
    }
  }
}

// Whether any of eight bytes is not plain: below 0x20, from 0x80, a quote
// or a backslash. A byte's borrow reaches only bytes above one that is
// not plain, so the answer for the eight is exact.
bool AnyNotPlain(const char* p) {
  using namespace host::lanes;
  const uint64_t v = Load(p);
  return Any(Below(v, 0x20) | Equal(v, '"') | Equal(v, '\\') | v);
}

// A host text as a JSON string, quotes included: runs of plain bytes are
// copied whole, high bytes go through the host code page.
template <class Out>
void AppendHostString(std::string_view bytes, Out& out) {
  out += '"';
  const char* s = bytes.data();
  size_t n = bytes.size(), run = 0;
  for (size_t i = 0; i < n;) {
    // Eight plain bytes at a time, the common case of text.
    while (i + 8 <= n && !AnyNotPlain(s + i)) i += 8;
    while (i < n && kByteKinds[static_cast<unsigned char>(s[i])] == kPlain) ++i;
    if (i == n) break;
    uint8_t kind = kByteKinds[static_cast<unsigned char>(s[i])];
    out.append(s + run, i - run);
    if (kind == kEscape) {
      AppendEscape(static_cast<unsigned char>(s[i]), out);
      ++i;
    } else {
      size_t high = i;
      while (i < n && kByteKinds[static_cast<unsigned char>(s[i])] == kHigh) ++i;
      AppendUtf8FromHost(s + high, i - high, Flushed(out));
    }
    run = i;
  }
  out.append(s + run, n - run);
  out += '"';
}

// A name the model gives (codes, table tags, letters): plain ASCII.
template <class Out>
void AppendName(const char* name, Out& out) {
  out += '"';
  out += name;
  out += '"';
}

// A key after the first of an object: `,"key":` on one line, `, "key": `
// in the laid-out form.
template <class Out>
void AppendKey(const char* key, bool spaced, Out& out) {
  out += spaced ? ", \"" : ",\"";
  out += key;
  out += spaced ? "\": " : "\":";
}

template <class T, class Out>
void AppendNumber(T value, Out& out) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, static_cast<size_t>(end - buf));
}

template <class Out>
void AppendHex(const std::string& bytes, Out& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += '"';
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (i != 0) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  out += '"';
}

// A point size in thousandths: a whole number where it is one, else the
// value as a double in dump's shortest form (a scalar, no tree).
template <class Out>
void AppendPoints(int32_t size, Out& out) {
  if (size % 1000 == 0) return AppendNumber(size / 1000, out);
  out += nlohmann::ordered_json(size / 1000.0).dump();
}

template <class Out>
void AppendColour(const ColourRecord& c, Out& out) {
  Put("{\"model\":", out);
  AppendNumber(c.model, out);
  Put(",\"second\":", out);
  AppendNumber(c.secondValue, out);
  Put(",\"third\":", out);
  AppendNumber(c.thirdValue, out);
  Put(",\"components\":[", out);
  const uint8_t* b = c.components;
  switch (ColourComponentsOf(c.model)) {
    case ColourComponents::kTwoWords:
      AppendNumber(Load16(b), out);
      out += ',';
      AppendNumber(Load16(b + 2), out);
      break;
    case ColourComponents::kWordTwoBytes:
      AppendNumber(Load16(b), out);
      out += ',';
      AppendNumber(b[2], out);
      out += ',';
      AppendNumber(b[3], out);
      break;
    case ColourComponents::kByteSignedSignedByte:
      AppendNumber(b[0], out);
      out += ',';
      AppendNumber(static_cast<int8_t>(b[1]), out);
      out += ',';
      AppendNumber(static_cast<int8_t>(b[2]), out);
      out += ',';
      AppendNumber(b[3], out);
      break;
    case ColourComponents::kFourBytes:
      for (int i = 0; i < 4; ++i) {
        if (i != 0) out += ',';
        AppendNumber(b[i], out);
      }
      break;
  }
  Put("]}", out);
}

// `key` and the letters of the set bits among the first `count`, closed
// as a string.
template <size_t N, class Out>
void AppendLetters(const char (&key)[N], uint32_t bits, const char* letters, int count, Out& out) {
  char text[N + 16];
  size_t n = sizeof key - 1;
  std::memcpy(text, key, n);
  for (int i = 0; i < count; ++i)
    if (bits & (1u << i)) text[n++] = letters[i];
  text[n++] = '"';
  out.append(text, n);
}

// The blanks of an indent, taken whole from here up to its size.
constexpr char kBlanks[] =
    "                                                                "
    "                                                                ";

template <class Out>
void AppendIndent(size_t indent, Out& out) {
  if (indent < sizeof kBlanks) {
    out.append(kBlanks, indent);
  } else {
    Flushed(out).append(indent, ' ');
  }
}

// The elements that are one field each, as the model and the stream
// writer both write them.
template <class Out>
void TextElement(std::string_view bytes, Out& out) {
  Put("{\"kind\":\"text\",\"text\":", out);
  AppendHostString(bytes, out);
  out += '}';
}
template <class Out>
void RawElement(const std::string& bytes, Out& out) {
  Put("{\"kind\":\"raw\",\"bytes\":", out);
  AppendHex(bytes, out);
  out += '}';
}
template <class Out>
void CodeElement(const char* name, Out& out) {
  Put("{\"kind\":\"code\",\"code\":", out);
  AppendName(name, out);
  out += '}';
}
template <class Out>
void ObjectElement(uint32_t handle, Out& out) {
  Put("{\"kind\":\"object\",\"handle\":", out);
  AppendNumber(handle, out);
  out += '}';
}

// An item laid out over lines once its one-line form passes this width
// (indent included).
constexpr size_t kLineWidth = 110;
// Where a paragraph's elements stand in the laid-out document.
constexpr size_t kContentIndent = 8;

}  // namespace

JsonTextWriter::JsonTextWriter(const host::HostSettings& host) {
  for (const auto& f : host.fonts) {
    if (fonts_.contains(f.id)) continue;
    std::string& font = fonts_[f.id];
    Put(",\"font\":{\"id\":", font);
    AppendNumber(f.id, font);
    if (!f.name.empty()) {
      Put(",\"name\":", font);
      AppendHostString(f.name, font);
    }
    font += '}';
  }
}

void JsonTextWriter::Format(const AttributeState& s, JsonTextStage& out) const {
  Put("{\"kind\":\"format\"", out);
  if (s.fontId != -1) {
    auto font = fonts_.find(s.fontId);
    if (font != fonts_.end()) {
      out += font->second;
    } else {
      Put(",\"font\":{\"id\":", out);
      AppendNumber(s.fontId, out);
      out += '}';
    }
  }
  if (s.size != -1) {
    Put(",\"size\":", out);
    AppendPoints(s.size, out);
  }
  if (s.weightBits != stream::kBitsNone) {
    // A weight of 1 to 9 is a single bit, the others go as their bits.
    if (std::has_single_bit(s.weightBits) && s.weightBits < (1u << 9)) {
      Put(",\"weight\":", out);
      out += static_cast<char>('1' + std::countr_zero(s.weightBits));
    } else {
      Put(",\"weightBits\":", out);
      AppendNumber(s.weightBits, out);
    }
  }
  if (s.styleBits != stream::kBitsNone) {
    if ((s.styleBits & ~stream::kAllStyleBits) == 0) {
      AppendLetters(",\"style\":\"", s.styleBits, kStyleLetters, 10, out);
    } else {
      Put(",\"styleBits\":", out);
      AppendNumber(s.styleBits, out);
    }
  }
  if (s.inheritMask != kAllInherited) {
    if (s.inheritMask < 64) {
      AppendLetters(",\"inherit\":\"", s.inheritMask, kInheritLetters, 6, out);
    } else {
      Put(",\"inheritMask\":", out);
      AppendNumber(s.inheritMask, out);
    }
  }
  if (!IsInitialColour(s.colour)) {
    Put(",\"colour\":", out);
    AppendColour(s.colour, out);
  }
  if (s.jValue != 0) {
    Put(",\"j\":", out);
    AppendNumber(s.jValue, out);
  }
  if (s.percentValue != 0) {
    Put(",\"percent\":", out);
    AppendNumber(s.percentValue, out);
  }
  out += '}';
}

// An item's fields; `indent` set lays its content lists out on lines.
void JsonTextWriter::ItemFields(const Item& item, const size_t* indent, JsonTextStage& out) const {
  const bool spaced = indent != nullptr;
  out += spaced ? "{\"kind\": \"item\"" : "{\"kind\":\"item\"";
  if (char letter = ItemLetter(item.code)) {
    AppendKey("letter", spaced, out);
    AppendHostString(std::string_view(&letter, 1), out);
  }
  AppendKey("code", spaced, out);
  AppendNumber(item.code, out);
  AppendKey("content", spaced, out);
  if (spaced) {
    LaidOutContent(item.content, *indent + 2, out);
  } else {
    CompactContent(item.content, out);
  }
  if (item.length) {
    AppendKey("length", spaced, out);
    AppendNumber(*item.length, out);
  }
  if (item.padding) {
    AppendKey("padding", spaced, out);
    AppendNumber(*item.padding, out);
  }
  if (!item.after.empty()) {
    AppendKey("after", spaced, out);
    if (spaced) {
      LaidOutContent(item.after, *indent + 2, out);
    } else {
      CompactContent(item.after, out);
    }
  }
  if (item.open) {
    AppendKey("open", spaced, out);
    Put("true", out);
  }
  out += '}';
}

void JsonTextWriter::CompactElement(const Element& e, JsonTextStage& out) const {
  switch (e.kind) {
    case Element::Kind::kText:
      TextElement(e.bytes, out);
      break;
    case Element::Kind::kRaw:
      RawElement(e.bytes, out);
      break;
    case Element::Kind::kCode:
      CodeElement(CodeName(e.code), out);
      break;
    case Element::Kind::kFormat:
      Format(e.state, out);
      break;
    case Element::Kind::kObject:
      ObjectElement(e.handle, out);
      break;
    case Element::Kind::kItem:
      ItemFields(e.item.front(), nullptr, out);
      break;
  }
}

void JsonTextWriter::CompactContent(const std::vector<Element>& content, JsonTextStage& out) const {
  out += '[';
  for (size_t i = 0; i < content.size(); ++i) {
    if (i != 0) out += ',';
    CompactElement(content[i], out);
  }
  out += ']';
}

// The fields before a paragraph's content, and its key.
void JsonTextWriter::HeadFields(std::string_view tag, const std::string& label, uint32_t tableFlags,
                                bool spaced, JsonTextStage& out) {
  const char* marker = nullptr;
  if (StartsWithTagMarker(tag)) {
    marker = tag[0] == kDefaultTagMarkerByte ? "\"default-tag\"" : "\"style-header\"";
    tag.remove_prefix(1);
  }
  out += spaced ? "{\"tag\": " : "{\"tag\":";
  AppendHostString(tag, out);
  if (marker != nullptr) {
    AppendKey("tagMarker", spaced, out);
    out += marker;
  }
  AppendKey("label", spaced, out);
  AppendHostString(label, out);
  if (tableFlags != 0) {
    AppendKey("table", spaced, out);
    if (const char* name = TableTagName(tableFlags)) {
      AppendName(name, out);
    } else {
      AppendNumber(tableFlags, out);
    }
  }
  AppendKey("content", spaced, out);
}

// The fields after a paragraph's content.
template <class Out>
void TailFields(bool terminated, bool spaced, Out& out) {
  if (!terminated) {
    AppendKey("terminated", spaced, out);
    Put("false", out);
  }
  out += '}';
}

// A paragraph's fields: on one line, or (spaced) with its content laid out.
void JsonTextWriter::ParagraphFields(const ModelParagraph& p, bool spaced,
                                     JsonTextStage& out) const {
  HeadFields(p.tag, p.label, p.tableFlags, spaced, out);
  if (spaced) {
    LaidOutContent(p.content, kContentIndent, out);
  } else {
    CompactContent(p.content, out);
  }
  TailFields(p.terminated, spaced, out);
}

// One element a line; an item whose line would pass the width is written
// again with its content lists on lines of their own.
void JsonTextWriter::LaidOutElement(const Element& e, size_t indent, JsonTextStage& out) const {
  const size_t start = out.size();
  AppendIndent(indent, out);
  CompactElement(e, out);
  if (e.kind != Element::Kind::kItem || out.size() - start <= kLineWidth) return;
  out.resize(start);
  AppendIndent(indent, out);
  ItemFields(e.item.front(), &indent, out);
}

void JsonTextWriter::LaidOutContent(const std::vector<Element>& content, size_t indent,
                                    JsonTextStage& out) const {
  if (content.empty()) {
    Put("[]", out);
    return;
  }
  Put("[\n", out);
  for (size_t i = 0; i < content.size(); ++i) {
    LaidOutElement(content[i], indent, out);
    out += i + 1 < content.size() ? ",\n" : "\n";
  }
  AppendIndent(indent - 2, out);
  out += ']';
}

// A paragraph's elements as the frame walk meets them, written as the
// model's elements would be: each run of raw bytes (zeros, bytes of no
// name, records shown as bytes) becomes one element once the next element
// or the end comes. Any item frame gives the stream up to the model, which
// alone nests content.
class JsonTextWriter::StreamContent final : public host::FrameVisitor {
 public:
  StreamContent(const JsonTextWriter& writer, bool spaced, std::string& raw, JsonTextStage& out)
      : writer_(writer), spaced_(spaced), raw_(raw), out_(out) {
    raw_.clear();
  }

  void Text(const uint8_t* bytes, size_t count) override {
    if (Next()) TextElement(std::string_view(reinterpret_cast<const char*>(bytes), count), out_);
  }
  void Zeros(size_t count) override { raw_.append(count, '\0'); }
  void Record(const uint8_t* record) override {
    AttributeState state;
    if (!ReadableRecord(record, state)) {
      raw_.append(reinterpret_cast<const char*>(record), kRecordSize);
    } else if (Next()) {
      writer_.Format(state, out_);
    }
  }
  void Object(uint32_t handle) override {
    if (Next()) ObjectElement(handle, out_);
  }
  void Byte(uint8_t b) override {
    const char* name = CodeName(b);
    if (name == nullptr) {
      raw_ += static_cast<char>(b);
    } else if (Next()) {
      CodeElement(name, out_);
    }
  }
  void CountedEnd(const host::FrameHead&, size_t) override { item_ = true; }
  void OpenItem(const host::FrameHead&) override { item_ = true; }
  void CloseItem(const host::FrameHead&, bool, size_t) override { item_ = true; }

  // Closes the list; false when the stream held an item.
  bool End() {
    if (item_) return false;
    FlushRaw();
    if (count_ == 0) {
      Put("[]", out_);
    } else if (spaced_) {
      out_ += '\n';
      AppendIndent(kContentIndent - 2, out_);
      out_ += ']';
    } else {
      out_ += ']';
    }
    return true;
  }

 private:
  // Starts the next element, after the raw bytes waiting; false once an
  // item was met, when nothing more is written.
  bool Next() {
    if (item_) return false;
    FlushRaw();
    Separate();
    return true;
  }
  void Separate() {
    if (spaced_) {
      out_ += count_++ == 0 ? "[\n" : ",\n";
      AppendIndent(kContentIndent, out_);
    } else {
      out_ += count_++ == 0 ? '[' : ',';
    }
  }
  void FlushRaw() {
    if (raw_.empty()) return;
    Separate();
    RawElement(raw_, out_);
    raw_.clear();
  }

  const JsonTextWriter& writer_;
  const bool spaced_;
  std::string& raw_;
  JsonTextStage& out_;
  size_t count_ = 0;
  bool item_ = false;
};

bool JsonTextWriter::FromStream(const host::DeliveredParagraph& d, bool lines, std::string& out) {
  const size_t start = out.size();
  const uint8_t* s = d.stream.data();
  size_t n = d.stream.size();
  const bool terminated = n > 0 && s[n - 1] == kEndOfParagraph;
  if (terminated) --n;
  {
    JsonTextStage staged(out);
    if (!lines) staged += count_ == 0 ? "\n    " : ",\n    ";
    HeadFields(d.tagName, d.labelText, d.tableFlag, !lines, staged);
    StreamContent content(*this, !lines, raw_, staged);
    host::ParseFrames(s, n, content, static_cast<size_t>(kMaxItemDepth));
    if (content.End()) {
      TailFields(terminated, !lines, staged);
      if (lines) staged += '\n';
      ++count_;
      return true;
    }
  }
  out.resize(start);
  return false;
}

void JsonTextWriter::Begin(std::string& out) {
  // The header once, from the one place that defines it.
  JsonDocumentText::Begin(DocumentHeaderJson(), out);
}

void JsonTextWriter::Paragraph(const ModelParagraph& p, std::string& out) {
  JsonTextStage staged(out);
  staged += count_++ == 0 ? "\n    " : ",\n    ";
  ParagraphFields(p, true, staged);
}

void JsonTextWriter::End(std::string& out) const { out += count_ == 0 ? "]\n}\n" : "\n  ]\n}\n"; }

void JsonTextWriter::LinesHeader(std::string& out) {
  out += DocumentHeaderJson().dump();
  out += '\n';
}

void JsonTextWriter::Line(const ModelParagraph& p, std::string& out) {
  JsonTextStage staged(out);
  ParagraphFields(p, false, staged);
  staged += '\n';
  ++count_;
}

}  // namespace tagtext::tool

namespace tagtext::tool {

namespace {

// JSON (one document) or JSON Lines (the header, then a paragraph a line).
class JsonFormatWriter : public FormatWriter {
 public:
  JsonFormatWriter(const WriterSetup& setup, bool lines)
      : writer_(setup.profile.host), lines_(lines) {}
  void Begin(std::string& out) override {
    if (lines_) {
      JsonTextWriter::LinesHeader(out);
    } else {
      JsonTextWriter::Begin(out);
    }
  }
  bool FromStream(const host::DeliveredParagraph& paragraph, std::string& out) override {
    return writer_.FromStream(paragraph, lines_, out);
  }
  void Paragraph(const ModelParagraph& paragraph, std::string& out) override {
    if (lines_) {
      writer_.Line(paragraph, out);
    } else {
      writer_.Paragraph(paragraph, out);
    }
  }
  void End(const host::ImportRecord& /*record*/, std::string& out) override {
    if (!lines_) writer_.End(out);
  }

 private:
  JsonTextWriter writer_;
  bool lines_;
};

}  // namespace

std::unique_ptr<FormatWriter> MakeJsonWriter(const WriterSetup& setup) {
  return std::make_unique<JsonFormatWriter>(setup, false);
}
std::unique_ptr<FormatWriter> MakeJsonLinesWriter(const WriterSetup& setup) {
  return std::make_unique<JsonFormatWriter>(setup, true);
}

}  // namespace tagtext::tool
