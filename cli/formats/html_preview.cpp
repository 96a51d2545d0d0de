#include "cli/formats/html_preview.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "cli/formats/format_table.h"
#include "cli/model/layout.h"
#include "cli/pandoc/pandoc_reader.h"
#include "cli/support/host_text.h"
#include "host/byte_lanes.h"
#include "host/frame_parser.h"
#include "platform/fast_paths.h"

// Host text is scanned sixteen bytes at a time where SSE2 is the target's
// own (every x86-64 processor; the playground's WebAssembly SIMD, which
// takes SSE2's intrinsics), eight at a time in a word otherwise and without
// the fast paths.
#if defined(__SSE2__) && TAGTEXT_FAST_PATHS
#define TAGTEXT_HTML_VECTORS 1
#include <emmintrin.h>

#include <bit>
#else
#define TAGTEXT_HTML_VECTORS 0
#endif

namespace tagtext::tool {

using stream::AttributeState;

namespace {

constexpr const char kStyleSheet[] = R"(
body { font-family: Georgia, serif; max-width: 46em; margin: 2em auto; padding: 0 1em 0 13em; line-height: 1.45; color: #111; }
.paragraph { position: relative; margin: 0 0 0.9em 0; }
.paragraph > .tag-name { position: absolute; right: 100%; width: 15em; margin-right: 1.2em; text-align: right; font: 0.7em/2 sans-serif; color: #777; overflow-wrap: anywhere; }
table.tagged .paragraph > .tag-name { position: static; display: block; width: auto; text-align: left; margin: 0; line-height: 1.2; }
#show-tags { position: absolute; left: -100em; }
.switch { position: fixed; top: 0.5em; left: 0.5em; font: 0.75em sans-serif; color: #555; border: 1px solid #bbb; border-radius: 3px; padding: 0.1em 0.5em; background: #fafafa; cursor: pointer; user-select: none; }
.switch::before { content: "\2611  "; }
#show-tags:not(:checked) ~ .switch::before { content: "\2610  "; }
#show-tags:focus-visible ~ .switch { outline: 2px solid #5b7db1; }
#show-tags:not(:checked) ~ main .tag-name { display: none; }
.note-ref { font-size: 0.75em; vertical-align: super; line-height: 0; }
.note-ref a, .note-back { color: #2a5db0; text-decoration: none; }
.notes { border-top: 1px solid #bbb; margin-top: 2em; padding-top: 0.5em; font-size: 0.9em; }
.notes ol { padding-left: 1.5em; }
.index-entry::before { content: "\25C6"; font: 0.55em sans-serif; color: #9a9a9a; vertical-align: 0.6em; padding: 0 0.1em; }
.paragraph > blockquote { margin: 0 0 0 1.5em; padding-left: 0.8em; border-left: 3px solid #ccc; color: #333; }
.paragraph > pre { margin: 0; padding: 0.2em 0.5em; background: #f5f5f5; white-space: pre-wrap; font: 0.9em/1.4 monospace; }
.paragraph > p, .paragraph > h1, .paragraph > h2, .paragraph > h3, .paragraph > h4, .paragraph > h5, .paragraph > h6 { margin: 0; }
.label { font: bold 0.8em sans-serif; background: #fff3c4; border: 1px solid #d9b84a; border-radius: 3px; padding: 0 0.3em; margin-right: 0.4em; }
.item { border: 1px solid #8aa4c8; background: #eef3fb; border-radius: 3px; padding: 0 0.2em; }
.item-letter { font: bold 0.7em sans-serif; color: #fff; background: #5b7db1; border-radius: 2px; padding: 0 0.25em; margin-right: 0.25em; vertical-align: 0.1em; }
.object { font-style: italic; color: #345; }
.tab { white-space: pre; tab-size: 4; border-bottom: 1px dotted #bbb; }
.table-tag { font: 0.7em sans-serif; color: #777; }
table.tagged { border-collapse: collapse; margin: 0 0 1em 0; }
table.tagged td, table.tagged th { border: 1px solid #aaa; padding: 0.2em 0.5em; vertical-align: top; }
table.tagged .paragraph { margin: 0; }
.outline { color: #fff; text-shadow: -1px 0 #111, 1px 0 #111, 0 -1px #111, 0 1px #111; }
)";

std::string Text(const std::string& hostBytes) {
  std::string out;
  AppendHtmlFromHost(hostBytes, out);
  return out;
}

// A CSS font family from a host font name: letters, digits, blanks, - and _.
std::string FontFamily(const std::string& name) {
  std::string out;
  for (unsigned char c : name)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
        c == '-' || c == '_')
      out += static_cast<char>(c);
  return out;
}

class Writer : public LayoutEvents {
 public:
  Writer(const ToolProfile& profile, StyleMap map)
      : profile_(profile), map_(std::move(map)), layout_(*this) {}

  static void Begin(const std::string& title, std::string& out) {
    out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    out +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
        "'unsafe-inline'\">\n";
    out += "<title>" + EscapeHtml(title) + "</title>\n<style>" + std::string(kStyleSheet) +
           "</style>\n</head>\n<body>\n";
    // The switch that shows and hides the tag names: a checkbox and its
    // label, read by the style sheet alone.
    out +=
        "<input type=\"checkbox\" id=\"show-tags\" checked>"
        "<label class=\"switch\" for=\"show-tags\">tag names</label>\n<main>\n";
  }
  void Paragraph(const ModelParagraph& p, std::string& out) {
    out_ = &out;
    layout_.Add(p);
  }
  // The paragraph written from the stream the module delivered, with no
  // model built: its content first, into a buffer of its own, then the
  // paragraph around it as Paragraph lays it out. False, with nothing
  // written, for a stream that holds an item frame (a note keeps its text
  // for the end, an index entry its words): that one goes through the model.
  bool FromStream(const host::DeliveredParagraph& d, std::string& out) {
    size_t n = d.stream.size();
    if (n > 0 && d.stream[n - 1] == stream::kEndOfParagraph) --n;
    content_.clear();
    out_ = &content_;
    StreamContent content(*this);
    host::ParseFrames(d.stream.data(), n, content, static_cast<size_t>(kMaxItemDepth));
    if (content.item) return false;
    head_.tag = d.tagName;
    head_.label = d.labelText;
    head_.tableFlags = d.tableFlag;
    // The layout asks only whether a table tag paragraph has content of its
    // own, which every stream byte is (one raw element stands for it).
    head_.content.resize(n > 0 ? 1 : 0);
    out_ = &out;
    streamed_ = true;
    layout_.Add(head_);
    streamed_ = false;
    return true;
  }
  // The footnotes are held until the end, where they stand: the one thing
  // this page keeps, each a note's text.
  void End(std::string& out) {
    out_ = &out;
    layout_.Finish();
    if (!notes_.empty()) {
      out += "<section class=\"notes\">\n<ol>\n";
      for (size_t i = 0; i < notes_.size(); ++i) {
        std::string n = std::to_string(i + 1);
        out += "<li id=\"note-" + n + "\">" + notes_[i] + " <a class=\"note-back\" href=\"#ref-" +
               n + "\" aria-label=\"back to the text\">\u21a9</a></li>\n";
      }
      out += "</ol>\n</section>\n";
      notes_.clear();
    }
    out += "</main>\n</body>\n</html>\n";
  }

 private:
  void OnOpenTable() override {
    *out_ += "<table class=\"tagged\">\n";
    heads_.push_back(false);
  }
  void OnCloseTable() override {
    *out_ += "</table>\n";
    heads_.pop_back();
  }
  void OnOpenRow(bool head) override {
    *out_ += "<tr>";
    heads_.back() = head;
  }
  void OnCloseRow() override { *out_ += "</tr>\n"; }
  void OnOpenCell() override { *out_ += heads_.back() ? "<th>" : "<td>"; }
  void OnCloseCell() override { *out_ += heads_.back() ? "</th>" : "</td>"; }
  void OnParagraph(const ModelParagraph& p, size_t) override { ParagraphHtml(p); }

  void ParagraphHtml(const ModelParagraph& p) {
    std::string& out = *out_;
    std::string_view tag = p.tag;
    const char* marker = nullptr;
    if (StartsWithTagMarker(tag)) {
      marker = tag[0] == kDefaultTagMarkerByte ? "[default-tag marker]" : "[style-header marker]";
      tag.remove_prefix(1);
    }
    out += "<div class=\"paragraph ";
    out += TagClass(p.tag);
    out += "\" data-tag=\"";
    AppendHtmlFromHost(p.tag, out);
    out += "\"><span class=\"tag-name\">";
    if (p.tableFlags != 0) {
      const char* table = TableTagName(p.tableFlags);
      out += table != nullptr ? table : "table tags";
    } else if (marker == nullptr && tag.empty()) {
      out += "(no tag)";
    } else {
      if (marker != nullptr) out += marker;
      AppendHtmlFromHost(tag, out);
    }
    out += "</span>";
    std::string element = "p";
    const char* inner = "";  // an element inside it: code inside pre
    if (p.tableFlags == 0 && marker == nullptr && !tag.empty()) {
      // The structure the tag stands for, as the pandoc bridge reads it.
      const std::string name = Utf8FromHost(p.tag);
      auto heading = profile_.headings.find(p.tag);
      int level = heading != profile_.headings.end() ? heading->second : map_.HeadingLevel(name);
      if (level == 0 && !profile_.titleTag.empty() &&
          (p.tag == profile_.titleTag || name == profile_.titleTag))
        level = 1;
      if (level > 0) {
        element = "h" + std::to_string(level);
      } else if (name == map_.blockQuote) {
        element = "blockquote";
      } else if (name == map_.codeBlock) {
        element = "pre";
        inner = "code";
      }
    }
    if (p.tableFlags != 0) {
      out += "<p class=\"table-tag\">";
    } else {
      out += '<';
      out += element;
      out += '>';
      if (*inner != '\0') out += std::string("<") + inner + ">";
    }
    if (!p.label.empty()) {
      out += "<span class=\"label\">";
      AppendHtmlFromHost(p.label, out);
      out += "</span>";
    }
    if (streamed_) {
      out += content_;
    } else {
      AttributeState state = stream::NoneState();
      Content(p.content, state, 255);
    }
    if (*inner != '\0' && p.tableFlags == 0) out += std::string("</") + inner + ">";
    out += "</";
    out += element;
    out += "></div>\n";
  }

  std::string Style(const AttributeState& s) {
    std::string css;
    if (s.fontId != -1) {
      for (const auto& f : profile_.host.fonts)
        if (f.id == s.fontId && !FontFamily(f.name).empty())
          css += "font-family:'" + FontFamily(f.name) + "';";
    }
    if (s.size > 0) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "font-size:%gpt;", s.size / 1000.0);
      css += buf;
    }
    if (int w = WeightNumber(s)) css += "font-weight:" + std::to_string(w * 100) + ";";
    uint32_t style = EffectiveStyle(s);
    if (style & stream::kStyleI) css += "font-style:italic;";
    std::string lines;
    if (style & stream::kStyleU) lines += "text-decoration:underline;";
    if (style & stream::kStyleEquals) lines += "text-decoration:underline double;";
    if (style & stream::kStyleL) lines += "text-decoration:underline dotted;";
    if (style & stream::kStyleX) lines += (lines.empty() ? "text-decoration:line-through;" : "");
    css += lines;
    if (style & stream::kStyleCaret) css += "vertical-align:super;font-size:smaller;";
    if (style & stream::kStyleV) css += "vertical-align:sub;font-size:smaller;";
    if (style & stream::kStyleS) css += "font-variant:small-caps;";
    if (style & stream::kStyleA) css += "text-transform:uppercase;";
    if (!stream::IsColourEmpty(s.colour)) {
      std::string colour = CssColour(s.colour);
      if (!colour.empty()) css += "color:" + colour + ";";
    }
    return css;
  }

  // A run of text in its formatting: `write` appends the text itself.
  template <class Write>
  void Run(const AttributeState& s, Write&& write) {
    const RunStyle& style = StyleOf(s);
    *out_ += style.open;
    write();
    *out_ += style.close;
  }
  void Run(const char* text, const AttributeState& s) {
    Run(s, [&] { *out_ += text; });
  }

  // What a run in a state opens and closes with. Text comes in runs whose
  // states come back (a formatting span and the text around it; prose
  // with a font, size or colour a span holds a few hundred of them), so
  // states are kept with their markup in a table of kStyles places, a
  // state's place by its hash; a new state takes the place of the one there.
  struct RunStyle {
    AttributeState state;
    std::string open, close;
    bool used = false;
  };
  static constexpr size_t kStyles = 256;
  static bool SameState(const AttributeState& a, const AttributeState& b) {
    return a.fontId == b.fontId && a.size == b.size && a.weightBits == b.weightBits &&
           a.styleBits == b.styleBits && a.inheritMask == b.inheritMask &&
           std::memcmp(&a.colour, &b.colour, sizeof a.colour) == 0 && a.jValue == b.jValue &&
           a.percentValue == b.percentValue;
  }
  static size_t StatePlace(const AttributeState& s) {
    uint32_t components = 0;
    std::memcpy(&components, s.colour.components, sizeof components);
    const uint32_t colour = s.colour.thirdValue ^ components ^
                            (static_cast<uint32_t>(s.colour.model) << 16 | s.colour.secondValue);
    const uint32_t small = s.inheritMask | static_cast<uint32_t>(s.jValue) << 8 |
                           static_cast<uint32_t>(static_cast<uint8_t>(s.percentValue)) << 16;
    uint32_t h = static_cast<uint32_t>(s.fontId) * 0x9E3779B1u;
    h = (h ^ static_cast<uint32_t>(s.size)) * 0x85EBCA77u;
    h = (h ^ s.styleBits ^ (s.weightBits << 12)) * 0xC2B2AE3Du;
    h = (h ^ colour ^ small) * 0x27D4EB2Fu;
    static_assert(kStyles == 256, "the place is the hash's top byte");
    return h >> 24;
  }
  const RunStyle& StyleOf(const AttributeState& s) {
    RunStyle& style = styles_[StatePlace(s)];
    if (style.used && SameState(style.state, s)) return style;
    style.used = true;
    style.state = s;
    style.open.clear();
    style.close.clear();
    std::string css = Style(s);
    bool outline = (EffectiveStyle(s) & stream::kStyleO) != 0;
    bool strikeToo =
        (EffectiveStyle(s) & stream::kStyleX) && (EffectiveStyle(s) & (stream::kUGroupBits));
    if (css.empty() && !outline && !strikeToo) return style;
    style.open = "<span";
    if (outline) style.open += " class=\"outline\"";
    if (!css.empty()) style.open += " style=\"" + css + "\"";
    style.open += ">";
    if (strikeToo) style.open += "<s>";
    if (strikeToo) style.close += "</s>";
    style.close += "</span>";
    return style;
  }

  void Content(const std::vector<Element>& content, AttributeState& state, uint8_t itemCode) {
    for (const Element& e : content) {
      switch (e.kind) {
        case Element::Kind::kText:
          Run(state, [&] { AppendHtmlFromHost(e.bytes, *out_); });
          break;
        case Element::Kind::kCode:
          Code(e.code, state);
          break;
        case Element::Kind::kFormat:
          state = e.state;
          break;
        case Element::Kind::kRaw:
          break;  // bytes without a meaning a reader sees
        case Element::Kind::kObject:
          Object(e.handle, itemCode);
          break;
        case Element::Kind::kItem:
          ItemHtml(e.item.front());
          break;
      }
    }
  }

  void Code(uint8_t code, const AttributeState& state) {
    switch (code) {
      case stream::kTab:
        Run("<span class=\"tab\">\t</span>", state);
        break;
      case stream::kLineBreak:
        *out_ += "<br>";
        break;
      case stream::kFixedSpace:
        Run("&nbsp;", state);
        break;
      case stream::kMinusCode:
        *out_ += "&shy;";
        break;
      default:
        *out_ += std::string("<span class=\"code\" data-code=\"") + CodeName(code) + "\"></span>";
        break;
    }
  }

  void Object(uint32_t handle, uint8_t itemCode) {
    const auto& texts = itemCode == stream::kReferenceItem ? profile_.host.referenceTexts
                                                           : profile_.host.objectTexts;
    auto it = texts.find(handle);
    std::string text = it != texts.end() ? Text(it->second) : "object " + std::to_string(handle);
    *out_ += "<span class=\"object\">" + text + "</span>";
  }

  // A footnote item: its number here, its text among the notes at the end.
  void NoteHtml(const Item& item) {
    notes_.emplace_back();
    size_t index = notes_.size() - 1;
    std::string n = std::to_string(index + 1);
    *out_ += "<sup class=\"note-ref\"><a href=\"#note-" + n + "\" id=\"ref-" + n + "\">" + n +
             "</a></sup>";
    std::string text;
    std::string* page = out_;
    out_ = &text;
    AttributeState inner = stream::NoneState();  // an item's content starts from no formatting
    Content(item.content, inner, item.code);
    Content(item.after, inner, item.code);
    out_ = page;
    notes_[index] = std::move(text);
  }

  static void PlainText(const std::vector<Element>& content, std::string& out) {
    for (const Element& e : content) {
      if (e.kind == Element::Kind::kText) out += e.bytes;
      if (e.kind == Element::Kind::kCode && e.code != stream::kECode) out += ' ';
      if (e.kind == Element::Kind::kItem) PlainText(e.item.front().content, out);
    }
  }

  // An index item: a small marker drawn by the style sheet, so that the
  // term is no text of the paragraph; the term shows on pointing at it.
  void IndexHtml(const Item& item) {
    std::string term;
    PlainText(item.content, term);
    PlainText(item.after, term);
    std::string shown = Text(term);
    *out_ += "<span class=\"index-entry\" data-term=\"" + shown + "\" title=\"index: " + shown +
             "\" role=\"note\" aria-label=\"index entry: " + shown + "\"></span>";
  }

  void ItemHtml(const Item& item) {
    if (item.code == kFootnoteItem) return NoteHtml(item);
    if (item.code == kIndexItem) return IndexHtml(item);
    char letter = ItemLetter(item.code);
    *out_ += "<span class=\"item\" data-code=\"";
    *out_ += std::to_string(item.code);
    *out_ += "\"><span class=\"item-letter\">";
    if (letter != 0) {
      AppendHtmlFromHost(std::string_view(&letter, 1), *out_);
    } else {
      *out_ += '#';
      *out_ += std::to_string(item.code);
    }
    *out_ += "</span>";
    AttributeState inner = stream::NoneState();  // an item's content starts from no formatting
    Content(item.content, inner, item.code);
    Content(item.after, inner, item.code);
    *out_ += "</span>";
  }

  // A paragraph's content as the frame walk meets it, written as Content
  // writes the model's elements: raw bytes (zeros, bytes of no name,
  // records the model keeps as bytes) show nothing; an item frame stops it.
  class StreamContent final : public host::FrameVisitor {
   public:
    explicit StreamContent(Writer& writer) : writer_(writer) {}
    void Text(const uint8_t* bytes, size_t count) override {
      if (item) return;
      writer_.Run(state_, [&] {
        AppendHtmlFromHost(std::string_view(reinterpret_cast<const char*>(bytes), count),
                           *writer_.out_);
      });
    }
    void Zeros(size_t /*count*/) override {}
    void Record(const uint8_t* record) override {
      AttributeState state;
      if (ReadableRecord(record, state)) state_ = state;
    }
    void Object(uint32_t handle) override {
      if (!item) writer_.Object(handle, 255);
    }
    void Byte(uint8_t b) override {
      if (!item && CodeName(b) != nullptr) writer_.Code(b, state_);
    }
    void CountedEnd(const host::FrameHead& /*frame*/, size_t /*position*/) override { item = true; }
    void OpenItem(const host::FrameHead& /*frame*/) override { item = true; }
    void CloseItem(const host::FrameHead& /*frame*/, bool /*closed*/, size_t /*after*/) override {
      item = true;
    }
    bool item = false;

   private:
    Writer& writer_;
    AttributeState state_ = stream::NoneState();
  };

  const ToolProfile& profile_;
  StyleMap map_;
  LayoutStream layout_;
  ModelParagraph head_;  // FromStream's paragraph: tag, label and table tags
  std::string content_;  // FromStream's content, written before the paragraph around it
  bool streamed_ = false;
  std::vector<bool> heads_;  // per open table: whether its open row is a head row
  std::string* out_ = nullptr;
  std::vector<std::string> notes_;  // the footnotes, numbered from 1, as HTML
  std::array<RunStyle, kStyles> styles_;
};

}  // namespace

std::string EscapeHtml(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\'':
        out += "&#39;";
        continue;
      default:
        break;
    }
    bool control = (c < 32 && c != '\t' && c != '\n') || c == 0x7F;
    // U+0080-U+009F arrive as C2 80-9F.
    bool c1 = c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
              static_cast<unsigned char>(s[i + 1]) <= 0x9F;
    if (control || c1) {
      out += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
      if (c1) ++i;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

namespace {

// What EscapeHtml makes of each ASCII byte: itself (0), an entity, or the
// replacement character.
constexpr const char* kReplacement = "\xEF\xBF\xBD";
constexpr std::array<const char*, 128> kAsciiHtml = [] {
  std::array<const char*, 128> t{};
  for (int c = 0; c < 32; ++c) t[static_cast<size_t>(c)] = kReplacement;
  t['\t'] = nullptr;
  t['\n'] = nullptr;
  t[0x7F] = kReplacement;
  t['&'] = "&amp;";
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  t['"'] = "&quot;";
  t['\''] = "&#39;";
  return t;
}();

// Whether any of eight bytes may need more than a copy: below 0x20, from
// 0x7F, or one of & < > " '. Only such a byte, or a borrow or carry from
// one, sets a high bit, so "none" is exact (tab and line feed are looked at
// one by one).
bool AnyHtmlSpecial(const char* p) {
  using namespace host::lanes;
  const uint64_t v = Load(p);
  const uint64_t angle = Equal(v | (kOnes * 2), '>');  // < and > alike
  return Any(Below(v, 0x20) | Rubout(v) | angle | Equal(v, '&') | Equal(v, '"') | Equal(v, '\'') |
             v);
}

#if TAGTEXT_HTML_VECTORS
// The bytes of the sixteen at p that AnyHtmlSpecial looks for, one bit
// each, exactly: below 0x20 or from 0x80 (below 0x20 as signed bytes), 0x7F,
// & < > " '.
uint32_t HtmlSpecialMask16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i m =
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
  m = _mm_or_si128(m, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8('>')));
  for (char c : {'&', '"', '\''}) m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
  return static_cast<uint32_t>(_mm_movemask_epi8(m));
}
#endif

// The first byte from `i` on that may need more than a copy, or n: sixteen
// at a time with the vector compares, then eight at a time, then one.
size_t NextHtmlSpecial(const char* s, size_t i, size_t n) {
#if TAGTEXT_HTML_VECTORS
  for (; i + 16 <= n; i += 16)
    if (const uint32_t m = HtmlSpecialMask16(s + i); m != 0)
      return i + static_cast<size_t>(std::countr_zero(m));
#endif
  while (i + 8 <= n && !AnyHtmlSpecial(s + i)) i += 8;
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 || kAsciiHtml[c] != nullptr) return i;
  }
  return n;
}

}  // namespace

void AppendHtmlFromHost(std::string_view bytes, std::string& out) {
  const char* s = bytes.data();
  size_t n = bytes.size(), run = 0;
  for (size_t i = NextHtmlSpecial(s, 0, n); i < n; i = NextHtmlSpecial(s, i + 1, n)) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 && kAsciiHtml[c] == nullptr) continue;  // a tab or a line feed
    out.append(s + run, i - run);
    run = i + 1;
    if (c < 0x80) {
      out += kAsciiHtml[c];
      continue;
    }
    // A high byte as its character; the code page's C1 characters (the bytes
    // it leaves without one) are not allowed as text.
    const size_t at = out.size();
    AppendUtf8FromHost(s + i, 1, out);
    if (static_cast<unsigned char>(out[at]) == 0xC2 &&
        static_cast<unsigned char>(out[at + 1]) <= 0x9F) {
      out.resize(at);
      out += kReplacement;
    }
  }
  out.append(s + run, n - run);
}

std::string TagClass(const std::string& tag) {
  if (tag.empty()) return "untagged";
  std::string out = "tag-";
  for (unsigned char c : tag)
    out += ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_')
               ? static_cast<char>(c)
               : '_';
  return out;
}

struct HtmlWriter::Impl {
  Impl(const ToolProfile& profile, const StyleMap& map) : writer(profile, map) {}
  Writer writer;
};

HtmlWriter::HtmlWriter(const ToolProfile& profile, const StyleMap& map)
    : impl_(std::make_unique<Impl>(profile, map)) {}
HtmlWriter::~HtmlWriter() = default;
void HtmlWriter::Begin(const std::string& title, std::string& out) { Writer::Begin(title, out); }
void HtmlWriter::Paragraph(const ModelParagraph& p, std::string& out) {
  impl_->writer.Paragraph(p, out);
}
bool HtmlWriter::FromStream(const host::DeliveredParagraph& paragraph, std::string& out) {
  return impl_->writer.FromStream(paragraph, out);
}
void HtmlWriter::End(std::string& out) { impl_->writer.End(out); }

std::string HtmlPreview(const Document& document, const ToolProfile& profile,
                        const std::string& title, const StyleMap& map) {
  std::string out;
  HtmlWriter w(profile, map);
  HtmlWriter::Begin(title, out);
  for (const ModelParagraph& p : document.paragraphs) w.Paragraph(p, out);
  w.End(out);
  return out;
}

}  // namespace tagtext::tool

namespace tagtext::tool {

namespace {

class HtmlFormatWriter : public FormatWriter {
 public:
  explicit HtmlFormatWriter(const WriterSetup& setup)
      : writer_(setup.profile, setup.map), title_(setup.title) {}
  void Begin(std::string& out) override { HtmlWriter::Begin(title_, out); }
  bool FromStream(const host::DeliveredParagraph& paragraph, std::string& out) override {
    return writer_.FromStream(paragraph, out);
  }
  void Paragraph(const ModelParagraph& paragraph, std::string& out) override {
    writer_.Paragraph(paragraph, out);
  }
  void End(const host::ImportRecord& /*record*/, std::string& out) override { writer_.End(out); }

 private:
  HtmlWriter writer_;
  std::string title_;
};

}  // namespace

std::unique_ptr<FormatWriter> MakeHtmlWriter(const WriterSetup& setup) {
  return std::make_unique<HtmlFormatWriter>(setup);
}

}  // namespace tagtext::tool
