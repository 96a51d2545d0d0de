// Walks pandoc's AST once, block by block, and builds the paragraphs of the
// document model as it goes: a paragraph for each Para, Plain, Header,
// LineBlock and CodeBlock, the table tag paragraphs around each table's
// cells, items for notes and index entries. Formatting is kept as a stack
// of what the enclosing inlines set; a format element goes into the content
// only where the formatting in force changes.
#include "cli/pandoc/pandoc_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string_view>

#include "cli/model/layout.h"
#include "cli/pandoc/span_styles.h"
#include "stream/vocabulary.h"

namespace tagtext::tool {

using nlohmann::json;
using stream::AttributeState;

// Only the key's presence is tested; Run checks the version's value. An array or a string is
// simply not pandoc's JSON and gives false.
bool IsPandocJson(const json& j) { return j.is_object() && j.contains("pandoc-api-version"); }

namespace {

// Flags for paragraphs that carry no content, written through TableTag. Begin and end flags come
// in pairs around a table, a row and a cell; kHead and kBody appear only in a table that has head
// rows.
constexpr uint32_t kTableBegin = TAGTEXT_TABLE_BEGIN, kTableEnd = TAGTEXT_TABLE_END,
                   kRowBegin = TAGTEXT_TABLE_ROW_BEGIN, kRowEnd = TAGTEXT_TABLE_ROW_END,
                   kCellBegin = TAGTEXT_TABLE_CELL_BEGIN, kCellEnd = TAGTEXT_TABLE_CELL_END,
                   kHead = TAGTEXT_TABLE_HEAD, kBody = TAGTEXT_TABLE_BODY;

// A fault in the AST itself: the JSON path and what is wrong there.
struct BadAst {
  // The path is built on the way down, as "/blocks/3/c/0", and is "" for the root, which
  // ReadPandoc shows as "/". The throw leaves the whole walk; ReadPandoc alone catches it.
  std::string path, what;
};

// Checks the size before indexing, because a const json list may not be indexed past its end.
// Index 2 in a list of two throws "wants a list of at least 3 elements". The result refers into
// the AST, so it is good as long as the AST is.
const json& Field(const json& v, size_t i, const std::string& path) {
  if (!v.is_array() || v.size() <= i)
    throw BadAst{path, "wants a list of at least " + std::to_string(i + 1) + " elements"};
  return v[i];
}

// A node that is not an object has no "c" either, so it throws here rather than at the index
// below.
const json& Contents(const json& node, const std::string& path) {
  if (!node.contains("c")) throw BadAst{path, "has no \"c\""};
  return node["c"];
}

std::string String(const json& v, const std::string& path) {
  if (!v.is_string()) throw BadAst{path, "wants a string"};
  return v.get<std::string>();
}

const json& List(const json& v, const std::string& path) {
  if (!v.is_array()) throw BadAst{path, "wants a list"};
  return v;
}

// Serves everything pandoc tags with "t", not only blocks and inlines: quote types, list styles
// and delimiters, column alignments and widths, metadata values.
std::string Type(const json& node, const std::string& path) {
  if (!node.is_object() || !node.contains("t") || !node["t"].is_string())
    throw BadAst{path, "wants an element with \"t\""};
  return node["t"].get<std::string>();
}

// The attributes of an element: identifier, classes, key-value pairs.
struct Attributes {
  std::string id;
  std::vector<std::string> classes;
  std::vector<std::pair<std::string, std::string>> pairs;

  bool HasClass(const std::string& c) const {
    return std::find(classes.begin(), classes.end(), c) != classes.end();
  }
  // The first pair with the key wins. The pointer leads into `pairs` and goes stale when they are
  // replaced, as Span does after reading a style name.
  const std::string* Value(const std::string& key) const {
    for (const auto& [k, v] : pairs)
      if (k == key) return &v;
    return nullptr;
  }
};

// All three parts must be there, even if empty, and each carries its own path, so that a fault in
// the second pair's key is named as ".../2/1/0".
Attributes ReadAttributes(const json& v, const std::string& path) {
  Attributes a;
  a.id = String(Field(v, 0, path), path + "/0");
  const json& classes = List(Field(v, 1, path), path + "/1");
  for (size_t i = 0; i < classes.size(); ++i)
    a.classes.push_back(String(classes[i], path + "/1/" + std::to_string(i)));
  const json& pairs = List(Field(v, 2, path), path + "/2");
  for (size_t i = 0; i < pairs.size(); ++i) {
    std::string at = path + "/2/" + std::to_string(i);
    a.pairs.emplace_back(String(Field(pairs[i], 0, at), at + "/0"),
                         String(Field(pairs[i], 1, at), at + "/1"));
  }
  return a;
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

// The three numbers of "rgb(r, g, b)", blanks allowed around each; what
// follows the ")" is not looked at.
bool ReadRgb(std::string_view v, unsigned& r, unsigned& g, unsigned& b) {
  // For "rgb(255, 0, 16)" the loop reads 255 and wants ",", reads 0 and wants ",", reads 16 and
  // wants ")". A "%" after a number fails that test, and a minus sign is not taken for an unsigned
  // number. On false some of r, g and b may already be set, so they count only when the result is
  // true.
  constexpr std::string_view kOpen = "rgb(";
  if (!v.starts_with(kOpen)) return false;
  const char* at = v.data() + kOpen.size();
  const char* const end = v.data() + v.size();
  auto skipBlanks = [&] {
    while (at < end && std::isspace(static_cast<unsigned char>(*at))) ++at;
  };
  unsigned* const parts[3] = {&r, &g, &b};
  for (int i = 0; i < 3; ++i) {
    skipBlanks();
    const std::from_chars_result read = std::from_chars(at, end, *parts[i]);
    if (read.ec != std::errc{}) return false;
    at = read.ptr;
    skipBlanks();
    if (at == end || *at != (i < 2 ? ',' : ')')) return false;
    ++at;
  }
  return true;
}

// "#rrggbb" from "#rrggbb", "#rgb" or "rgb(r, g, b)"; "" for anything else.
std::string CanonicalColour(std::string v) {
  while (!v.empty() && v.back() == ' ') v.pop_back();
  while (!v.empty() && v.front() == ' ') v.erase(0, 1);
  // Lower case first, so that "#FFF" and "#fff" give one result and "RGB(" is recognised below.
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  if (v.size() == 7 && v[0] == '#' && std::all_of(v.begin() + 1, v.end(), hex)) return v;
  // Each digit is doubled: "#1af" becomes "#11aaff".
  if (v.size() == 4 && v[0] == '#' && std::all_of(v.begin() + 1, v.end(), hex))
    return std::string{'#', v[1], v[1], v[2], v[2], v[3], v[3]};
  // ReadRgb accepts any unsigned number; the tests against 256 keep each part to two hex digits,
  // so "#", six digits and the final zero fill `buf` exactly. "rgb(255, 0, 16)" gives "#ff0010".
  unsigned r = 0, g = 0, b = 0;
  if (ReadRgb(v, r, g, b) && r < 256 && g < 256 && b < 256) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, b);
    return buf;
  }
  return "";
}

// Whether `id` is the identifier pandoc makes of a heading's text: the
// letters, digits, "_", "-" and "." from the first letter on, blanks as
// "-", lower case; "section" for none; and "-N" after a repeated one.
bool IsMadeIdentifier(const std::string& id, std::string text) {
  // Curly quotes and dashes are no part of a made identifier, yet their bytes are above 0x80 and
  // the loop below would keep them. Each takes three bytes in UTF-8, hence the 3.
  for (const char* mark : {"\u201c", "\u201d", "\u2018", "\u2019", "\u2013", "\u2014"})
    for (size_t p; (p = text.find(mark)) != std::string::npos;) text.erase(p, 3);
  // "2. Open Files" gives "open-files": the digit, the point and the first blank are passed over
  // because nothing has been kept yet, and the later blank becomes "-".
  std::string made;
  for (unsigned char c : text) {
    if (c >= 0x80 || std::isalnum(c) || c == '_' || c == '-' || c == '.') {
      if (made.empty() && !(c >= 0x80 || std::isalpha(c))) continue;
      made += static_cast<char>(std::tolower(c));
    } else if (std::isspace(c) && !made.empty()) {
      made += '-';
    }
  }
  if (made.empty()) made = "section";
  if (id == made) return true;
  // At least one character must follow the "-", and the search below wants digits only:
  // "open-files-1" counts as made from "open-files", while "open-files-" and "open-files-b" are
  // the document's own.
  if (id.size() <= made.size() + 1 || id.compare(0, made.size(), made) != 0 ||
      id[made.size()] != '-')
    return false;
  return id.find_first_not_of("0123456789", made.size() + 1) == std::string::npos;
}

// Points from "12", "12pt" or "12.5pt"; negative for anything else.
double Points(std::string v) {
  while (!v.empty() && v.back() == ' ') v.pop_back();
  // The length test leaves a bare "pt" alone; it then fails below as text that is no number.
  if (v.size() > 2 && v.compare(v.size() - 2, 2, "pt") == 0) v.resize(v.size() - 2);
  char* end = nullptr;
  double d = std::strtod(v.c_str(), &end);
  // The whole text must be the number. Written as !(d > 0), the test also turns away a NaN, which
  // d <= 0 would let through; the upper bound turns away infinity.
  if (v.empty() || end == nullptr || *end != '\0' || !(d > 0) || d > 2000) return -1;
  return d;
}

// The formatting that the enclosing inlines set.
struct Formatting {
  // The superscript, subscript and small caps bits exclude each other; Style and Span clear that
  // group before they set one of them.
  uint32_t style = 0;  // style bits in force
  bool strong = false;
  // A host font id; -1 when no enclosing inline set a font.
  int32_t font = -1;
  int32_t size = -1;  // thousandths
  ColourRecord colour{};
};

// Where content goes: a paragraph's content or an item's, with the
// formatting last written there.
struct Sink {
  // Points into the last paragraph of doc_ or into an item inside it, so it holds only while that
  // vector does not grow. Begin sets it anew for each paragraph.
  std::vector<Element>* content;
  AttributeState written;
};

// What the blocks being read inherit from their container.
struct Context {
  std::string tag;  // host bytes; the tag of a Para or Plain here
  // Needed beside `tag` because an empty tag is a real value, the untagged paragraph, and must not
  // fall back to the quote's or the default tag.
  bool hasTag = false;
  // Asked only when hasTag is false, so a list, a definition or a styled div inside a quote keeps
  // its own tag.
  bool inQuote = false;
  // Makes Table turn a table found here into plain paragraphs of the cell.
  bool inCell = false;
  // 0 outside every list. Bullet and ordered lists count alike, so a bullet list inside an ordered
  // one is at depth 1.
  size_t listDepth = 0;
  std::string continueTag;  // the tag of a list item's later paragraphs
};

// One Reader reads one document. Begin opens a paragraph with a fresh sink and format stack, the
// inline methods write through Put, and End closes it; only one paragraph is open at a time. Lose
// can be called at any point and takes its place from the counters, so these must be up to date
// before each call.
class Reader {
 public:
  Reader(const StyleMap& map, const ToolProfile& profile,
         const std::function<void(const ModelParagraph&)>& paragraph, std::vector<Loss>& losses)
      : map_(map), profile_(profile), paragraph_(paragraph), losses_(losses) {}

  void Run(const json& ast) {
    if (!ast.is_object()) throw BadAst{"", "pandoc's JSON is an object"};
    if (!ast.contains("pandoc-api-version")) throw BadAst{"", "has no \"pandoc-api-version\""};
    const json& version = ast["pandoc-api-version"];
    // [1, 23, 1] passes and [1, 24] fails: only the first two numbers count. This comes before
    // anything is written, so a version with another layout yields an error and no paragraphs.
    if (!version.is_array() || version.size() < 2 || version[0] != 1 ||
        !version[1].is_number_integer() || version[1].get<int>() < 20 || version[1].get<int>() > 23)
      throw BadAst{"/pandoc-api-version",
                   "is " + version.dump() +
                       ": this reader knows pandoc's API 1.20 to 1.23 (pandoc 2.10 to 3.x)"};
    // Looked up once, before the first block. A missing font is therefore reported with block 0
    // and paragraph 1.
    codeFont_ = FindFont(map_.codeFont, "the code font of the style map");
    if (!ast.contains("blocks")) throw BadAst{"", "has no \"blocks\""};
    const json& blocks = List(ast["blocks"], "/blocks");
    // Found ahead of the walk because Meta, which comes first, must already know whether the page
    // shows its title. Every test guards the next index, so a malformed block is passed over here
    // and reported by Block.
    bool titleBlock = false;
    for (const json& b : blocks)
      titleBlock |= b.is_object() && b.value("t", json()) == "Div" && b.contains("c") &&
                    b["c"].is_array() && !b["c"].empty() && b["c"][0].is_array() &&
                    !b["c"][0].empty() && b["c"][0][0] == kTitleBlock;
    if (ast.contains("meta")) Meta(ast["meta"], titleBlock);
    // The title paragraph goes out before the first block is read.
    Hand();
    for (size_t i = 0; i < blocks.size(); ++i) {
      // Counted from 1; losses met while reading the metadata carry 0.
      block_ = i + 1;
      Block(blocks[i], "/blocks/" + std::to_string(i), Context{});
      Hand();
    }
  }

  // Hands over the paragraphs that are complete (no paragraph is open
  // between top-level blocks).
  void Hand() {
    for (const ModelParagraph& p : doc_.paragraphs) paragraph_(p);
    // Counting before the clear keeps Written right. Emptying doc_ after each top-level block also
    // means that only one such block's paragraphs are held at a time.
    handed_ += doc_.paragraphs.size();
    doc_.paragraphs.clear();
  }

  // The number of the paragraph being written, from 1.
  size_t Written() const { return handed_ + doc_.paragraphs.size(); }

 private:
  // ---- places and losses ----

  void Lose(LossCode code, const std::string& message) {
    Loss loss;
    loss.code = code;
    loss.message = message;
    loss.block = block_;
    loss.line = line_;
    loss.column = column_;
    if (paragraphOpen_) {
      // With the third paragraph open and five characters written, the loss stands at paragraph 3,
      // character 6: the place of the character that would come next.
      loss.paragraph = Written();
      loss.character = characters_ + 1;
    } else {
      // A block-level loss stands where the next paragraph begins.
      loss.paragraph = Written() + 1;
      loss.character = 1;
    }
    losses_.push_back(std::move(loss));
  }

  // The source position an element's attributes give ("data-pos" of
  // CommonMark's +sourcepos: "FILE@LINE:COLUMN-LINE:COLUMN", the last of
  // them the innermost) becomes the place of the losses from here on; the
  // file is the one read, which the report names already.
  void Position(const json& attr) {
    // Block and Inline pass whatever stands where attributes may be, such as the first inline of a
    // Para or the first item of a list, so another shape is no fault and leaves the place as it
    // was.
    if (!attr.is_array() || attr.size() < 3 || !attr[2].is_array()) return;
    for (const json& pair : attr[2]) {
      if (!pair.is_array() || pair.size() != 2 || pair[0] != kSourcePosition ||
          !pair[1].is_string())
        continue;
      const std::string& v = pair[1].get_ref<const std::string&>();
      const size_t at = v.rfind('@');
      const char* p = v.data() + (at == std::string::npos ? 0 : at + 1);
      const char* end = v.data() + v.size();
      size_t line = 0, column = 0;
      auto read = std::from_chars(p, end, line);
      if (read.ec != std::errc{} || read.ptr == end || *read.ptr != ':') continue;
      if (std::from_chars(read.ptr + 1, end, column).ec != std::errc{} || line == 0) continue;
      // Set only once both numbers are read, so a malformed value leaves the earlier place in
      // force. It stays in force until another position is met, also for elements that have none.
      line_ = line, column_ = column;
    }
  }

  // Whether the attributes are a source position alone: the element
  // stands only for its place (+sourcepos wraps every run and block so).
  static bool OnlyPosition(const json& attr) {
    // An element without any attributes gives false: there must be at least one pair, and each
    // must be a position.
    if (!attr.is_array() || attr.size() < 3 || !attr[0].is_string() ||
        !attr[0].get_ref<const std::string&>().empty() || !attr[1].is_array() || !attr[1].empty() ||
        !attr[2].is_array() || attr[2].empty())
      return false;
    return std::all_of(attr[2].begin(), attr[2].end(), [](const json& pair) {
      return pair.is_array() && !pair.empty() && pair[0] == kSourcePosition;
    });
  }

  // Host bytes of a name; a character with no byte becomes "?", reported.
  std::string HostName(const std::string& utf8, const char* what) {
    std::string bytes, problem;
    // The usual case converts the name whole. Only when that fails is it taken character by
    // character, which finds the ones to replace and reports each.
    if (HostFromUtf8(utf8, bytes, &problem)) return bytes;
    std::string out;
    ForEachCharacter(utf8, [&](const std::string& ch) {
      std::string b;
      if (HostFromUtf8(ch, b, nullptr)) {
        out += b;
      } else {
        out += '?';
        Lose(LossCode::kCharacterWithoutByte, std::string(what) + " " + Quote(utf8) + ": " +
                                                  CharacterName(ch) +
                                                  " has no Windows-1252 byte; \"?\" stands for it");
      }
    });
    return out;
  }

  template <typename F>
  static void ForEachCharacter(const std::string& utf8, F each) {
    for (size_t i = 0; i < utf8.size();) {
      auto c = static_cast<unsigned char>(utf8[i]);
      // The lead byte gives the length: 0xE2 >> 4 is 14, so three bytes. A stray byte that leads
      // nothing is passed on alone, and the min below keeps a sequence cut off at the end within
      // the string. `n` is at least 1, so the loop always moves on.
      size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
      n = std::min(n, utf8.size() - i);
      each(utf8.substr(i, n));
      i += n;
    }
  }

  static std::string CharacterName(const std::string& ch) {
    const auto* s = reinterpret_cast<const unsigned char*>(ch.data());
    // Puts the payload bits together. For E2 86 92 that is 0x2000 | 0x180 | 0x12, printed as
    // U+2192; a single byte stands for itself.
    uint32_t cp = s[0];
    if (ch.size() == 2) cp = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
    if (ch.size() == 3) cp = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    if (ch.size() == 4)
      cp = ((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
    char buf[32];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return std::string(buf) + " (" + ch + ")";
  }

  int32_t FindFont(const std::string& utf8, const char* what) {
    std::string name, problem;
    // A name that has no host bytes is cleared, and the test below keeps an empty name from
    // matching any font.
    if (!HostFromUtf8(utf8, name, &problem)) name.clear();
    for (const auto& f : profile_.host.fonts)
      if (!name.empty() && f.name == name) return f.id;
    // The set lets a missing font be reported once per document, at its first use; later runs in
    // it get -1 without another loss.
    if (missingFonts_.insert(utf8).second)
      Lose(LossCode::kFontNotInHost,
           std::string(what) + " " + Quote(utf8) +
               " is not one of the host's fonts; the text keeps the font around it");
    return -1;
  }

  // The host's record for a colour, from its palette; false when it lacks it.
  bool FindColour(const std::string& value, ColourRecord& out) {
    // Only an exact match counts; no nearest colour is looked for. `out` is written on a match
    // alone, which lets Span pass the colour in force and keep it when the palette has no such
    // entry.
    std::string css = CanonicalColour(value);
    if (!css.empty()) {
      for (const auto& [number, record] : profile_.host.palette) {
        if (record.model != 0 && CssColour(record) == css) {
          out = record;
          return true;
        }
      }
    }
    Lose(LossCode::kColourNotInPalette,
         "the colour " + Quote(value) +
             (css.empty() ? std::string(" is not a colour this reader knows (#rrggbb, #rgb, rgb())")
                          : std::string(" is not in the host's palette")) +
             "; the text keeps the colour around it");
    return false;
  }

  // ---- content ----

  static AttributeState StateOf(const Formatting& f) {
    AttributeState s = stream::NoneState();
    // Without style bits the state keeps NoneState's mask. With some, the mask starts as all
    // inherited and loses bit i for each kInheritedStyles[i] that is set: the third entry clears 1
    // << 2. The cast is there because ~ works on an int.
    if (f.style != 0) {
      s.styleBits = f.style;
      s.inheritMask = stream::kAllInherited;
      for (uint32_t i = 0; i < std::size(stream::kInheritedStyles); ++i)
        if (f.style & stream::kInheritedStyles[i])
          s.inheritMask &= static_cast<uint8_t>(~(1u << i));
    }
    if (f.strong) s.weightBits = stream::kWeightBold;
    s.fontId = f.font;
    s.size = f.size;
    s.colour = f.colour;
    return s;
  }

  // All content passes through here, whichever sink is open. A change of formatting is written
  // only when something follows it, so an empty Strong leaves no trace, and two neighbours with
  // the same formatting get no element between them.
  void Put(Element e, size_t characters) {
    Sink& sink = sinks_.back();
    AttributeState want = StateOf(format_.back());
    // Compared with what this sink last received, not with the enclosing inline: "a", bold "b",
    // "c" become text, format, text, format, text.
    if (!stream::StatesEqual(want, sink.written)) {
      Element f;
      f.kind = Element::Kind::kFormat;
      f.state = want;
      sink.content->push_back(f);
      sink.written = want;
    }
    // If the formatting changed, a format element is now last and the texts stay apart; otherwise
    // the new text joins the one before. Items and codes also keep texts apart.
    if (e.kind == Element::Kind::kText && !sink.content->empty() &&
        sink.content->back().kind == Element::Kind::kText)
      sink.content->back().bytes += e.bytes;
    else
      sink.content->push_back(std::move(e));
    // Formats are not counted. What is written inside an item counts towards the paragraph that
    // holds it.
    characters_ += characters;
  }

  // A blank between words; one only where a dropped inline (an image, raw
  // content) leaves two side by side, as pandoc never puts them.
  void Blank() {
    const std::vector<Element>& content = *sinks_.back().content;
    // back() on the bytes needs a text that is not empty; PutBytes sees to that by writing none.
    if (!content.empty() && content.back().kind == Element::Kind::kText &&
        content.back().bytes.back() == ' ')
      return;
    PutBytes(" ");
  }

  void PutCode(uint8_t code) {
    Element e;
    e.kind = Element::Kind::kCode;
    e.code = code;
    Put(std::move(e), 1);
  }

  // One host byte is one character, so the size is also the count.
  void PutBytes(const std::string& bytes) {
    if (bytes.empty()) return;
    Element e;
    e.kind = Element::Kind::kText;
    e.bytes = bytes;
    Put(std::move(e), bytes.size());
  }

  // Text of the document: each character as its host byte; the no-break
  // space and the soft hyphen as the stream codes that stand for them.
  void Text(const std::string& utf8) {
    std::string bytes, problem;
    bool plain = HostFromUtf8(utf8, bytes, &problem);
    if (plain) {
      bool special = false;
      // These bytes need the slow way below: control characters are mapped or dropped, and 0xA0
      // and 0xAD have codes of their own. All other text goes out in one piece.
      for (unsigned char c : bytes) special |= c < 32 || c == 0xA0 || c == 0xAD;
      if (!special) return PutBytes(bytes);
    }
    // Plain characters gather in `run` and are written before anything else is: "ab", a tab and
    // "c" become text, code, text.
    std::string run;
    ForEachCharacter(utf8, [&](const std::string& ch) {
      std::string b;
      if (!HostFromUtf8(ch, b, nullptr)) {
        // Written before the loss is reported, so that characters_ gives the place of this very
        // character and not of the run's start.
        PutBytes(run);
        run.clear();
        Lose(LossCode::kCharacterWithoutByte,
             CharacterName(ch) + " has no Windows-1252 byte; \"?\" stands for it");
        PutBytes("?");
        return;
      }
      auto c = static_cast<unsigned char>(b[0]);
      // 0 means that no code stands for the character; it is then plain text from 32 up and a
      // control character below.
      uint8_t code = c == '\t'   ? stream::kTab
                     : c == 0xA0 ? stream::kFixedSpace
                     : c == 0xAD ? stream::kMinusCode
                                 : 0;
      if (code == 0 && c >= 32) {
        run += b;
        return;
      }
      PutBytes(run);
      run.clear();
      if (code != 0) {
        PutCode(code);
      } else if (c == '\n' || c == '\r') {
        // A line end inside a string is only a blank. Callers that want a line break, such as
        // CodeText, split the text first.
        PutBytes(" ");
      } else {
        char buf[48];
        std::snprintf(buf, sizeof buf, "the control character U+%04X was dropped", c);
        Lose(LossCode::kControlCharacter, buf);
      }
    });
    PutBytes(run);
  }

  void WithFormat(const std::function<void(Formatting&)>& set, const std::function<void()>& body) {
    // `set` changes a copy of the formatting in force, so leaving the inline needs no more than
    // the pop; the next Put then sees the difference and writes the format back.
    Formatting f = format_.back();
    set(f);
    format_.push_back(f);
    body();
    format_.pop_back();
  }

  void Style(uint32_t bit, const char* name, const json& inlines, const std::string& path) {
    // True when another bit of the group is already in force: subscript inside superscript is
    // reported, superscript inside superscript is not.
    if ((bit & stream::kVGroupBits) && (format_.back().style & stream::kVGroupBits & ~bit)) {
      Lose(LossCode::kFormattingConflict,
           std::string(name) +
               " inside superscript, subscript or small caps: tagged text "
               "holds one of the three at a time; the inner one is kept");
    }
    WithFormat(
        [bit](Formatting& f) {
          // Cleared before the new bit is set, so at most one bit of the group is ever in force
          // and the inner one wins.
          if (bit & stream::kVGroupBits) f.style &= ~stream::kVGroupBits;
          f.style |= bit;
        },
        [&] { Inlines(inlines, path); });
  }

  // An item frame around whatever `body` writes; its content starts from no
  // formatting, and the formatting after it is what it was before.
  void InItem(uint8_t code, const std::function<void()>& body) {
    Element e;
    e.kind = Element::Kind::kItem;
    e.item.emplace_back();
    e.item.front().code = code;
    // The empty frame goes in first, under the outer formatting, and is filled where it stands.
    Put(std::move(e), 0);
    Element& placed = sinks_.back().content->back();
    // Everything `body` writes goes to this sink, so the outer content does not grow meanwhile and
    // the pointer to the item's content stays good.
    sinks_.push_back(Sink{&placed.item.front().content, stream::NoneState()});
    std::vector<Formatting> saved;
    // The whole stack is put aside, so that a note inside bold text does not become bold. One
    // plain entry must be there, since Put and WithFormat read the last one. The outer sink still
    // knows what it last wrote, so the text after the item goes on without a needless format.
    saved.swap(format_);
    format_.emplace_back();
    body();
    format_.swap(saved);
    sinks_.pop_back();
  }

  // A note read from docx opens with a blank after its reference mark; the
  // item's text starts with the note's first word.
  void TrimLeadingBlank() {
    // Acts on the innermost sink and so has to be called inside InItem's body. It looks past
    // formats to the first real element and takes off one blank at most.
    std::vector<Element>& content = *sinks_.back().content;
    for (Element& e : content) {
      if (e.kind == Element::Kind::kFormat) continue;
      if (e.kind == Element::Kind::kText && !e.bytes.empty() && e.bytes[0] == ' ')
        e.bytes.erase(0, 1);
      break;
    }
  }

  void Inlines(const json& list, const std::string& path) {
    List(list, path);
    for (size_t i = 0; i < list.size(); ++i) Inline(list[i], path + "/" + std::to_string(i));
  }

  void Inline(const json& node, const std::string& path) {
    const std::string t = Type(node, path);
    const std::string at = path + "/c";
    if (t == "Str") return Text(String(Contents(node, path), at));
    if (t == "Span" || t == "Link" || t == "Image" || t == "Code") {
      const json& c = Contents(node, path);
      if (c.is_array() && !c.empty()) {
        // Before the element itself is read, so that a loss it causes already carries its own line
        // and column.
        Position(c[0]);
        // A run wrapped only for its place is its content, a blank after a
        // label included.
        if (t == "Span" && OnlyPosition(c[0])) return Inlines(Field(c, 1, at), at + "/1");
      }
    }
    if (t == "Space" || t == "SoftBreak") {
      // Taken once: the flag is cleared with the blank it swallows, and the next blank is text
      // again.
      if (afterLabel_) return void(afterLabel_ = false);  // the blank the way out puts after it
      return Blank();
    }
    afterLabel_ = false;
    if (t == "LineBreak") return PutCode(stream::kLineBreak);
    // A node without "c" gives null here; whichever Field or List reads it next throws with the
    // path.
    const json& c = node.contains("c") ? node["c"] : json();
    if (t == "Emph") return Style(stream::kStyleI, "italic", c, at);
    if (t == "Underline") return Style(stream::kStyleU, "underline", c, at);
    if (t == "Strikeout") return Style(stream::kStyleX, "strikeout", c, at);
    if (t == "Superscript") return Style(stream::kStyleCaret, "superscript", c, at);
    if (t == "Subscript") return Style(stream::kStyleV, "subscript", c, at);
    if (t == "SmallCaps") return Style(stream::kStyleS, "small caps", c, at);
    if (t == "Strong")
      return WithFormat([](Formatting& f) { f.strong = true; }, [&] { Inlines(c, at); });
    if (t == "Quoted") {
      // Any type other than "SingleQuote" counts as double. The marks are the host's own byte
      // values, written directly since they need no conversion from UTF-8.
      bool single = Type(Field(c, 0, at), at + "/0") == "SingleQuote";
      const host::HostSettings& h = profile_.host;
      auto byte = [](int32_t b) { return std::string(1, static_cast<char>(b & 0xFF)); };
      PutBytes(byte(single ? h.openSingleQuote : h.openDoubleQuote));
      Inlines(Field(c, 1, at), at + "/1");
      PutBytes(byte(single ? h.closeSingleQuote : h.closeDoubleQuote));
      return;
    }
    if (t == "Code") {
      std::string text = String(Field(c, 1, at), at + "/1");
      return WithFormat(
          [this](Formatting& f) {
            // Without a code font in the host the text keeps the font around it.
            if (codeFont_ != -1) f.font = codeFont_;
          },
          [&] { Text(text); });
    }
    if (t == "Math") {
      std::string tex = String(Field(c, 1, at), at + "/1");
      Lose(LossCode::kMath, "the formula " + Quote(tex) + " is kept as its TeX text");
      return Text(tex);
    }
    if (t == "RawInline") {
      std::string format = String(Field(c, 0, at), at + "/0");
      Lose(LossCode::kRawContent,
           "raw " + format + " " + Quote(String(Field(c, 1, at), at + "/1")) + " was dropped");
      // Nothing is written, which can leave the blanks before and after side by side; Blank drops
      // the second.
      return;
    }
    if (t == "Cite") {
      Lose(LossCode::kCitation,
           "a citation is kept as its text; the link to its source was dropped");
      return Inlines(Field(c, 1, at), at + "/1");
    }
    if (t == "Link") {
      const json& target = Field(c, 2, at);
      std::string url = String(Field(target, 0, at + "/2"), at + "/2/0");
      Lose(LossCode::kLinkTarget,
           "the link target " + Quote(url) + " was dropped; its text is kept");
      return Inlines(Field(c, 1, at), at + "/1");
    }
    if (t == "Image") {
      const json& target = Field(c, 2, at);
      std::string url = String(Field(target, 0, at + "/2"), at + "/2/0");
      std::string alt = PlainText(Field(c, 1, at));
      Lose(LossCode::kImage, "the image " + Quote(url) +
                                 (alt.empty() ? std::string() : " (" + Quote(alt) + ")") +
                                 " was dropped");
      return;
    }
    if (t == "Note")
      return InItem(kFootnoteItem, [&] {
        // The trim comes after the blocks and still inside the item, while its content is the
        // innermost sink.
        NoteBlocks(c, at);
        TrimLeadingBlank();
      });
    if (t == "Span") return Span(c, at);
    Lose(LossCode::kUnknownElement,
         "the element " + t + " is not one this reader knows; it was dropped");
  }

  void Span(const json& c, const std::string& at) {
    Attributes a = ReadAttributes(Field(c, 0, at), at + "/0");
    // A pointer, because the content may be exchanged below for an empty list.
    const json* held = &Field(c, 1, at);
    // A span the way out wrote as a character style (for docx) is the span
    // that the style's name holds; the word joiner of an empty one is not text.
    if (const std::string* style = a.Value("custom-style")) {
      // Read into lists of their own, since `style` points into a.pairs, and moved over only when
      // the name is one of these. Then the custom-style pair is gone and the tests below see the
      // classes and pairs it stood for. Any other name stays and is looked up in the style map
      // further down.
      std::vector<std::string> classes;
      SpanPairs pairs;
      if (ReadSpanStyleName(*style, classes, pairs)) {
        a.classes = std::move(classes);
        a.pairs = std::move(pairs);
        // Static, since `held` still points to it after this block ends.
        static const json kNone = json::array();
        if (held->is_array() && held->size() == 1 && (*held)[0].is_object() &&
            (*held)[0].value("c", json()) == kEmptySpanText)
          held = &kNone;
      }
    }
    const json& inlines = *held;
    if (a.HasClass("index")) {
      const std::string* term = a.Value("term");
      if (term == nullptr) {
        // The span's own text is the term, and it stays in the text too.
        std::string text = PlainText(inlines);
        Inlines(inlines, at + "/1");
        InItem(kIndexItem, [&] { Text(text); });
      } else {
        // With a term of its own the entry goes before the span's text; without one, above, it
        // goes after.
        InItem(kIndexItem, [&] { Text(*term); });
        Inlines(inlines, at + "/1");
      }
      return;
    }
    // What the way out writes as spans, since pandoc has no element of it:
    // read back as it was written. A tab's span holds a blank or nothing (a
    // Markdown reader drops the blank); a label opens its paragraph.
    if (a.HasClass("tab")) return PutCode(stream::kTab);
    // A label is taken only outside an item, before anything is written and once per paragraph.
    // Behind a list marker characters_ is no longer 0. A span that fails here goes on below as
    // ordinary text, and its class is reported.
    if (a.HasClass("label") && sinks_.size() == 1 && characters_ == 0 &&
        doc_.paragraphs.back().label.empty()) {
      std::string bytes;
      HostFromUtf8(PlainText(inlines), bytes, nullptr);
      doc_.paragraphs.back().label = bytes;
      afterLabel_ = true;
      return;
    }
    if (a.HasClass("code")) {
      const std::string* code = a.Value("code");
      // Only these codes are read back, compared as decimal text. Any other number falls through,
      // so the span's text is kept and its class is reported as dropped.
      for (uint8_t known : {stream::kUnderscoreCode, stream::kTildeCode, stream::kPlusCode,
                            stream::kBarCode, stream::kECode})
        if (code != nullptr && *code == std::to_string(known)) return PutCode(known);
    }
    if (a.HasClass("item")) {
      // The letter names the item; the code stands for one without a letter.
      const std::string* letter = a.Value("letter");
      const std::string* code = a.Value("code");
      // A value longer than one byte names no item, which leaves the decision to the code.
      uint8_t item = letter != nullptr && letter->size() == 1
                         ? stream::ItemCodeOfLetter(static_cast<uint8_t>((*letter)[0]))
                         : stream::kNoItem;
      char* end = nullptr;
      const long value = code != nullptr ? std::strtol(code->c_str(), &end, 10) : -1;
      // `end` is set only when there is a code, so the null test has to come before *end. The
      // number must fill the whole value and fit a byte: "12" is taken, "12a" and "256" are not.
      if (item == stream::kNoItem && code != nullptr && !code->empty() && *end == '\0' &&
          value >= 0 && value < 256)
        item = static_cast<uint8_t>(value);
      if (item != stream::kNoItem) return InItem(item, [&] { Inlines(inlines, at + "/1"); });
    }
    // Classes and pairs all change this one copy, which is pushed once at the end. Where two set
    // the same thing the later one wins, and pairs come after classes.
    Formatting f = format_.back();
    bool changed = false;
    auto style = [&](uint32_t bit) {
      if (bit & stream::kVGroupBits) f.style &= ~stream::kVGroupBits;
      f.style |= bit;
      changed = true;
    };
    // Shared by the style map, the single attributes and the CSS, each of which fills only the
    // fields it knows. Superscript, subscript and small caps are applied in that order, so the
    // last of them stays if a style names several.
    auto apply = [&](const MappedFormat& m) {
      if (m.bold) f.strong = true, changed = true;
      if (m.italic) style(stream::kStyleI);
      if (m.underline) style(stream::kStyleU);
      if (m.strikeout) style(stream::kStyleX);
      if (m.superscript) style(stream::kStyleCaret);
      if (m.subscript) style(stream::kStyleV);
      if (m.smallCaps) style(stream::kStyleS);
      if (!m.font.empty()) {
        int32_t id = FindFont(m.font, "the font");
        if (id != -1) f.font = id, changed = true;
      }
      // 12.5 points become 12500.
      if (m.size) f.size = static_cast<int32_t>(std::lround(*m.size * 1000)), changed = true;
      if (!m.colour.empty() && FindColour(m.colour, f.colour)) changed = true;
    };
    for (const std::string& cls : a.classes) {
      if (cls == "underline") {
        style(stream::kStyleU);
      } else if (cls == "smallcaps") {
        style(stream::kStyleS);
      } else if (cls != "mark") {
        // Reached by every class but the three named above; "mark" passes without a loss although
        // nothing is done for it.
        Lose(LossCode::kAttribute,
             "the class " + Quote(cls) + " of a span was dropped; its text is kept");
      }
    }
    if (!a.id.empty())
      Lose(LossCode::kAnchor, "the anchor " + Quote(a.id) + " was dropped; its text is kept");
    for (const auto& [key, value] : a.pairs) {
      MappedFormat m;
      // Position has already taken this value, so it is no loss.
      if (key == kSourcePosition) continue;
      if (key == "custom-style") {
        auto it = map_.characterStyles.find(value);
        if (it != map_.characterStyles.end()) {
          apply(it->second);
        } else if (!inlines.empty()) {  // an empty one (a note's reference mark) carries nothing
          Lose(LossCode::kCharacterStyle,
               "the character style " + Quote(value) +
                   " is not in the style map; its text is kept unformatted");
        }
        continue;
      }
      if (key == "font" || key == "font-family") {
        m.font = value;
      } else if (key == "font-size" || key == "size") {
        double p = Points(value);
        // Points gives a negative number for anything that is not a size; the attribute is then
        // reported and the others still apply.
        if (p < 0) {
          Lose(LossCode::kAttribute,
               "the size " + Quote(value) + " is not a size in points; it was dropped");
          continue;
        }
        m.size = p;
      } else if (key == "colour" || key == "color") {
        m.colour = value;
      } else if (key == "style") {
        CssStyle(value, f, changed, apply, style);
        continue;
      } else {
        Lose(LossCode::kAttribute, "the attribute " + key + "=" + Quote(value) +
                                       " of a span was dropped; its text is kept");
        continue;
      }
      apply(m);
    }
    // With nothing changed the formatting in force already fits.
    if (!changed) return Inlines(inlines, at + "/1");
    format_.push_back(f);
    Inlines(inlines, at + "/1");
    format_.pop_back();
  }

  template <typename Apply, typename SetStyle>
  void CssStyle(const std::string& css, Formatting& f, bool& changed, Apply& apply,
                SetStyle& style) {
    // "color: #ff0000; font-weight: bold" gives two declarations, each applied by itself, so a
    // later one overrides an earlier one. What follows the last ";" may be empty and is passed
    // over.
    size_t start = 0;
    while (start < css.size()) {
      size_t end = css.find(';', start);
      if (end == std::string::npos) end = css.size();
      std::string decl = css.substr(start, end - start);
      start = end + 1;
      size_t colon = decl.find(':');
      auto trim = [](std::string s) {
        while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
        size_t i = 0;
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        return s.substr(i);
      };
      if (trim(decl).empty()) continue;
      // A declaration without a colon has an empty value, matches none of the cases below and is
      // reported whole.
      std::string property = colon == std::string::npos ? trim(decl) : trim(decl.substr(0, colon));
      std::string value = colon == std::string::npos ? "" : trim(decl.substr(colon + 1));
      MappedFormat m;
      if (property == "color") {
        m.colour = value;
      } else if (property == "font-family") {
        // Takes the quotes off, so that 'Arial' is looked up as Arial.
        if (value.size() >= 2 && (value[0] == '\'' || value[0] == '"'))
          value = value.substr(1, value.size() - 2);
        m.font = value;
      } else if (property == "font-size" && Points(value) > 0) {
        // Only sizes in points are understood; "1.2em" goes to the loss at the end.
        m.size = Points(value);
      } else if (property == "font-weight" && (value == "bold" || value == "700")) {
        m.bold = true;
      } else if (property == "font-style" && value == "italic") {
        m.italic = true;
      } else if (property == "text-decoration" && value == "underline") {
        m.underline = true;
      } else if (property == "text-decoration" && value == "line-through") {
        m.strikeout = true;
      } else if (property == "font-variant" && value == "small-caps") {
        m.smallCaps = true;
      } else {
        Lose(LossCode::kAttribute, "the style " + Quote(property + ": " + value) +
                                       " of a span was dropped; its text is kept");
        continue;
      }
      apply(m);
    }
    (void)f, (void)changed, (void)style;
  }

  // The text of inlines, as a reader reads it.
  static std::string PlainText(const json& inlines) {
    // Does not throw: a malformed part adds nothing, and the methods that read the same inlines
    // for their content report it. That fits its use in messages and comparisons, where nothing is
    // written to the document.
    std::string out;
    if (!inlines.is_array()) return out;
    for (const json& n : inlines) {
      if (!n.is_object() || !n.contains("t")) continue;
      const std::string t = n["t"].is_string() ? n["t"].get<std::string>() : "";
      if (!n.contains("c")) {
        if (t == "Space" || t == "SoftBreak" || t == "LineBreak") out += ' ';
        continue;
      }
      if (t == "Str" && n["c"].is_string()) {
        out += n["c"].get<std::string>();
      } else if (t == "Space" || t == "SoftBreak" || t == "LineBreak") {
        out += ' ';
      } else if (t == "Code" && n["c"].is_array() && n["c"].size() > 1 && n["c"][1].is_string()) {
        out += n["c"][1].get<std::string>();
      } else if (t == "Quoted" && n["c"].is_array() && n["c"].size() > 1) {
        // Double marks for either kind of quote; IsMadeIdentifier strips them all before it
        // compares.
        out += "\u201c" + PlainText(n["c"][1]) + "\u201d";
      } else if (n.contains("c") && n["c"].is_array()) {
        // Emph and the like hold their inlines as "c"; Link, Span and
        // Cite as the last-but-one or the second field.
        const json& c = n["c"];
        // A Note adds nothing, so a footnote does not end up in an index term. Formulas and raw
        // content also add nothing: their "c" holds strings or a type without text, which the
        // recursion passes over.
        if (t == "Link" || t == "Image" || t == "Span" || t == "Cite")
          out += PlainText(c.size() > 1 ? c[1] : json());
        else if (t != "Note")
          out += PlainText(c);
      }
    }
    return out;
  }

  // A note's blocks in its item: paragraphs joined by line breaks.
  void NoteBlocks(const json& blocks, const std::string& path) {
    List(blocks, path);
    // Shared by all the calls below, through nested divs and lists, so that a line break stands
    // between any two paragraphs however deep they are.
    bool first = true;
    for (size_t i = 0; i < blocks.size(); ++i)
      NoteBlock(blocks[i], path + "/" + std::to_string(i), first);
  }

  void NoteBlock(const json& b, const std::string& path, bool& first) {
    const std::string t = Type(b, path);
    const std::string at = path + "/c";
    // Called once before each paragraph's content. The first call writes nothing; each later one
    // reports the join and writes the break.
    auto next = [&] {
      if (!first) {
        Lose(LossCode::kNoteParagraphs,
             "a note's paragraphs are joined by line breaks: an item holds one paragraph");
        PutCode(stream::kLineBreak);
      }
      first = false;
    };
    if (t == "Para" || t == "Plain") {
      next();
      Inlines(Contents(b, path), at);
    } else if (t == "Header") {
      next();
      Inlines(Field(Contents(b, path), 2, at), at + "/2");
    } else if (t == "LineBlock") {
      next();
      LineBlock(Contents(b, path), at);
    } else if (t == "CodeBlock") {
      next();
      CodeText(String(Field(Contents(b, path), 1, at), at + "/1"));
    } else if (t == "BlockQuote" || t == "Div") {
      // Both shapes are only containers here. A div's attributes are not looked at, since an item
      // has no tag to give them to.
      const json& inner = t == "Div" ? Field(Contents(b, path), 1, at) : Contents(b, path);
      std::string innerPath = t == "Div" ? at + "/1" : at;
      for (size_t i = 0; i < inner.size(); ++i)
        NoteBlock(inner[i], innerPath + "/" + std::to_string(i), first);
    } else if (t == "BulletList" || t == "OrderedList") {
      const json& c = Contents(b, path);
      const json& items = t == "BulletList" ? c : Field(c, 1, at);
      Numbering numbering =
          t == "OrderedList" ? ReadNumbering(Field(c, 0, at), at + "/0") : Numbering{};
      for (size_t k = 0; k < items.size(); ++k) {
        // The break comes before the marker. `first` is then set so that no second break parts the
        // marker from its text, and cleared after the item in case that was empty. A paragraph
        // "See" and bullets "a" and "b" give: See, break, marker, tab, a, break, marker, tab, b.
        next();
        first = true;  // the item's first paragraph follows its marker
        PutBytes(
            HostName(t == "BulletList" ? map_.bullet : Marker(numbering, k), "the list marker"));
        PutCode(stream::kTab);
        const json& item = List(items[k], at + "/" + std::to_string(k));
        for (size_t i = 0; i < item.size(); ++i)
          NoteBlock(item[i], at + "/" + std::to_string(k) + "/" + std::to_string(i), first);
        first = false;
      }
    } else if (t != "Null") {
      // Tables, rules, raw blocks and the like end here; an item cannot hold table tags.
      Lose(LossCode::kNoteContent, "a " + t + " in a note was dropped: an item holds text only");
    }
  }

  void LineBlock(const json& lines, const std::string& at) {
    List(lines, at);
    for (size_t i = 0; i < lines.size(); ++i) {
      // Between lines only, so an empty line shows as two breaks in a row.
      if (i > 0) PutCode(stream::kLineBreak);
      Inlines(lines[i], at + "/" + std::to_string(i));
    }
  }

  // Code text: lines joined by line breaks, in the code font.
  void CodeText(const std::string& text) {
    WithFormat(
        [this](Formatting& f) {
          if (codeFont_ != -1) f.font = codeFont_;
        },
        [&] {
          size_t start = 0;
          // Split here because Text would turn a line end into a blank. "a", an empty line and "b"
          // give a, break, break, b; the empty line writes no text of its own.
          for (;;) {
            size_t nl = text.find('\n', start);
            Text(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) break;
            PutCode(stream::kLineBreak);
            start = nl + 1;
          }
        });
  }

  // ---- blocks ----

  void Begin(const std::string& tag, uint32_t tableFlags = 0) {
    ModelParagraph p;
    p.tag = tag;
    p.tableFlags = tableFlags;
    doc_.paragraphs.push_back(std::move(p));
    paragraphOpen_ = true;
    characters_ = 0;
    // Taken after the push, since pushing may move the paragraphs. For the same reason no other
    // paragraph may begin while this one is being written.
    sinks_.assign(1, Sink{&doc_.paragraphs.back().content, stream::NoneState()});
    // Formatting does not carry over from one paragraph to the next; one plain entry is always
    // there for Put to read.
    format_.assign(1, Formatting{});
  }

  void End() {
    // From here a loss is placed at the start of the next paragraph.
    paragraphOpen_ = false;
    sinks_.clear();
  }

  // A paragraph without tag or content that carries one flag. It counts in Written like any other,
  // so the paragraph numbers of losses include these.
  void TableTag(uint32_t flag) {
    Begin("", flag);
    End();
  }

  // The tag of a tag name from the style map or the document; the host's
  // default tag name, and "Body Text" (which export writes without a tag
  // line, whatever the profile), are the untagged paragraph.
  std::string Tag(const std::string& utf8) {
    std::string bytes = HostName(utf8, "the tag name");
    return bytes == profile_.host.defaultTagName || bytes == stream::kDefaultTagName ? std::string()
                                                                                     : bytes;
  }

  std::string ParagraphTag(const Context& ctx) {
    // The nearest list, definition, caption or div decides first, even with an empty tag; then the
    // quote; then the map's ordinary paragraph.
    if (ctx.hasTag) return ctx.tag;
    if (ctx.inQuote) return Tag(map_.blockQuote);
    return Tag(map_.paragraph);
  }

  void Paragraph(const json& inlines, const std::string& at, const std::string& tag) {
    Begin(tag);
    // Cleared once written, so only an item's first paragraph shows the marker, also when that
    // paragraph stands deeper, in a div or a quote. "1." and the tab count as three characters, so
    // a loss in the first character of the text is at character 4.
    if (!pendingMarker_.empty()) {
      PutBytes(pendingMarker_);
      PutCode(stream::kTab);
      pendingMarker_.clear();
    }
    Inlines(inlines, at);
    End();
  }

  // `titleBlock`: the blocks open with pandoc's HTML title block, which
  // shows the title; without it, the title of a page pandoc wrote is only
  // the page title its HTML writer wants (the file's name, when the
  // document has none).
  void Meta(const json& meta, bool titleBlock) {
    if (!meta.is_object()) throw BadAst{"/meta", "wants an object"};
    // Both fields together are taken as the mark of a page from pandoc's HTML writer.
    const bool pandocPage = meta.contains("generator") && meta["generator"].is_object() &&
                            meta.contains("viewport") &&
                            PlainText(meta["generator"].value("c", json())) == "pandoc";
    for (auto it = meta.begin(); it != meta.end(); ++it) {
      const std::string at = "/meta/" + it.key();
      if (it.key() != "title") {
        Lose(LossCode::kMetadata, "the metadata field " + Quote(it.key()) + " was dropped");
        continue;
      }
      if (pandocPage && !titleBlock) {
        Lose(LossCode::kMetadata,
             "the page title " +
                 Quote(it.value().is_object() ? PlainText(it.value().value("c", json())) : "") +
                 " was dropped: the page shows no title (pandoc gives every page one)");
        continue;
      }
      // Set before the tag is looked for, so that Block also passes over the page's title block
      // when the profile has no title tag.
      titled_ = true;
      if (profile_.titleTag.empty()) {
        Lose(LossCode::kMetadata,
             "the title was dropped: the host profile marks no tag as the title");
        continue;
      }
      const json& v = it.value();
      const std::string t = Type(v, at);
      // The profile's tag is used as it stands, without the conversion Tag makes.
      Begin(profile_.titleTag);
      if (t == "MetaInlines") {
        Inlines(Contents(v, at), at + "/c");
      } else if (t == "MetaString") {
        Text(String(Contents(v, at), at + "/c"));
      } else if (t == "MetaBlocks") {
        // Several blocks are joined as in a note, since the title is one paragraph.
        bool first = true;
        const json& blocks = List(Contents(v, at), at + "/c");
        for (size_t i = 0; i < blocks.size(); ++i)
          NoteBlock(blocks[i], at + "/c/" + std::to_string(i), first);
      } else {
        Lose(LossCode::kMetadata, "the title, a " + t + ", was dropped");
      }
      End();
    }
  }

  struct Numbering {
    int start = 1;
    std::string style = "Decimal", delim = "Period";
  };

  static Numbering ReadNumbering(const json& a, const std::string& at) {
    Numbering n;
    const json& start = Field(a, 0, at);
    if (!start.is_number_integer()) throw BadAst{at + "/0", "wants a whole number"};
    n.start = start.get<int>();
    n.style = Type(Field(a, 1, at), at + "/1");
    n.delim = Type(Field(a, 2, at), at + "/2");
    return n;
  }

  static std::string Roman(int n, bool upper) {
    static const std::pair<int, const char*> kDigits[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string out;
    // Takes the largest value that fits, again and again. The table runs downwards and holds the
    // pairs such as 900 and 4, so 1994 gives m, cm, xc, iv. A number below 1 would give "", which
    // is why Marker does not pass one.
    for (const auto& [value, digits] : kDigits)
      while (n >= value) out += digits, n -= value;
    if (upper)
      for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  }

  static std::string Alpha(int n, bool upper) {
    std::string out;
    while (n > 0) {
      // There is no digit for zero, so each step counts from 1: 28 becomes 27, which gives "b" and
      // leaves 1; that becomes 0 and gives "a", so "ab". 26 is "z" and 27 is "aa".
      --n;
      out.insert(out.begin(), static_cast<char>((upper ? 'A' : 'a') + n % 26));
      n /= 26;
    }
    return out;
  }

  // The marker text of item `index` of an ordered list.
  static std::string Marker(const Numbering& n, size_t index) {
    // `index` counts from 0: a list that starts at 3 gives its third item 5, "e." in LowerAlpha
    // with a period. Numbers below 1 have no letter or roman form and stay decimal; an unknown
    // style does too, and an unknown delimiter gives a point.
    int number = n.start + static_cast<int>(index);
    std::string digits = number < 1                ? std::to_string(number)
                         : n.style == "LowerAlpha" ? Alpha(number, false)
                         : n.style == "UpperAlpha" ? Alpha(number, true)
                         : n.style == "LowerRoman" ? Roman(number, false)
                         : n.style == "UpperRoman" ? Roman(number, true)
                                                   : std::to_string(number);
    if (n.delim == "OneParen") return digits + ")";
    if (n.delim == "TwoParens") return "(" + digits + ")";
    return digits + ".";
  }

  void ListBlock(const json& node, const std::string& path, const Context& ctx, bool ordered) {
    const std::string at = path + "/c";
    const json& c = Contents(node, path);
    const json& items = List(ordered ? Field(c, 1, at) : c, ordered ? at + "/1" : at);
    Numbering numbering = ordered ? ReadNumbering(Field(c, 0, at), at + "/0") : Numbering{};
    std::string itemsAt = ordered ? at + "/1" : at;
    for (size_t k = 0; k < items.size(); ++k) {
      // A fresh copy for each item, because its tag changes after the first block.
      Context inner = ctx;
      inner.listDepth = ctx.listDepth + 1;
      inner.hasTag = true;
      // The depth of this list itself, 0 for an outermost one; the lists inside get the larger
      // depth set above.
      inner.tag = Tag(map_.ListTag(ordered, ctx.listDepth));
      inner.continueTag = Tag(map_.listContinue);
      std::string marker = ordered ? Marker(numbering, k) : map_.bullet;
      // Only set aside here: Paragraph writes it when the item's first paragraph begins, since the
      // item may open with a container.
      pendingMarker_ = HostName(marker, "the list marker");
      const json& blocks = List(items[k], itemsAt + "/" + std::to_string(k));
      for (size_t i = 0; i < blocks.size(); ++i) {
        Block(blocks[i], itemsAt + "/" + std::to_string(k) + "/" + std::to_string(i), inner);
        // The item's later paragraphs continue it, without a marker.
        inner.tag = inner.continueTag;
      }
      if (!pendingMarker_.empty()) {
        // An item without a paragraph of its own still shows its marker.
        Begin(Tag(map_.ListTag(ordered, ctx.listDepth)));
        PutBytes(pendingMarker_);
        pendingMarker_.clear();
        End();
      }
    }
  }

  std::string DivTag(const Attributes& a) {
    if (const std::string* style = a.Value("custom-style")) return StyleTag(*style);
    // Returns in its first round: the first class is the tag, and Block reports the others.
    // Without a style and without classes the result is "", which Block does not use.
    for (const std::string& cls : a.classes) return StyleTag(cls);
    return "";
  }

  std::string StyleTag(const std::string& name) {
    auto it = map_.styles.find(name);
    // A name the map does not hold is itself the tag name.
    return Tag(it != map_.styles.end() ? it->second : name);
  }

  void Block(const json& b, const std::string& path, const Context& ctx) {
    const std::string t = Type(b, path);
    const std::string at = path + "/c";
    // A heading has its level first and its attributes second; the other blocks that have
    // attributes have them first. Position ignores what is not attributes.
    if (b.contains("c") && b["c"].is_array() && !b["c"].empty())
      Position(t == "Header" && b["c"].size() > 1 ? b["c"][1] : b["c"][0]);
    if (t == "Para" || t == "Plain") return Paragraph(Contents(b, path), at, ParagraphTag(ctx));
    if (t == "Header") {
      const json& c = Contents(b, path);
      const json& level = Field(c, 0, at);
      if (!level.is_number_integer()) throw BadAst{at + "/0", "wants a whole number"};
      // Keeps the index into the six headings within 0 to 5; a level of 7 is read as 6.
      int n = std::clamp(level.get<int>(), 1, 6);
      Attributes a = ReadAttributes(Field(c, 1, at), at + "/1");
      // pandoc makes a heading's identifier from its text again; only one
      // of the document's own is lost.
      if (!a.id.empty() && !IsMadeIdentifier(a.id, PlainText(Field(c, 2, at))))
        Lose(LossCode::kAnchor, "the heading's identifier " + Quote(a.id) + " was dropped");
      // The way out names a heading tag other than the map's for the level.
      const std::string* style = a.Value("custom-style");
      // The tag comes from the level or the style and not from ctx, so a heading in a list or a
      // quote stays a heading.
      return Paragraph(
          Field(c, 2, at), at + "/2",
          style != nullptr ? StyleTag(*style) : Tag(map_.headings[static_cast<size_t>(n - 1)]));
    }
    if (t == "LineBlock") {
      Begin(ParagraphTag(ctx));
      LineBlock(Contents(b, path), at);
      End();
      return;
    }
    if (t == "CodeBlock") {
      const json& c = Contents(b, path);
      Attributes a = ReadAttributes(Field(c, 0, at), at + "/0");
      // Begun before the loss is reported, so that the loss names this paragraph. Like a heading,
      // code keeps its own tag wherever it stands.
      Begin(Tag(map_.codeBlock));
      if (!a.classes.empty())
        Lose(LossCode::kCodeLanguage,
             "the code block's language " + Quote(a.classes.front()) + " was dropped");
      CodeText(String(Field(c, 1, at), at + "/1"));
      End();
      return;
    }
    if (t == "RawBlock") {
      const json& c = Contents(b, path);
      Lose(LossCode::kRawContent,
           "a raw " + String(Field(c, 0, at), at + "/0") + " block was dropped");
      return;
    }
    if (t == "BlockQuote") {
      Context inner = ctx;
      // Only marks the blocks inside; ParagraphTag turns the mark into a tag. A quote within a
      // quote therefore looks the same.
      inner.inQuote = true;
      const json& blocks = List(Contents(b, path), at);
      for (size_t i = 0; i < blocks.size(); ++i)
        Block(blocks[i], at + "/" + std::to_string(i), inner);
      return;
    }
    if (t == "BulletList" || t == "OrderedList") return ListBlock(b, path, ctx, t == "OrderedList");
    if (t == "DefinitionList") {
      const json& items = List(Contents(b, path), at);
      for (size_t k = 0; k < items.size(); ++k) {
        std::string here = at + "/" + std::to_string(k);
        // Each term is a paragraph of its own, followed by the blocks of all its definitions,
        // which share one tag.
        Paragraph(Field(items[k], 0, here), here + "/0", Tag(map_.definitionTerm));
        const json& definitions = List(Field(items[k], 1, here), here + "/1");
        Context inner = ctx;
        inner.hasTag = true;
        inner.tag = Tag(map_.definition);
        for (size_t d = 0; d < definitions.size(); ++d) {
          const json& blocks = List(definitions[d], here + "/1/" + std::to_string(d));
          for (size_t i = 0; i < blocks.size(); ++i)
            Block(blocks[i], here + "/1/" + std::to_string(d) + "/" + std::to_string(i), inner);
        }
      }
      return;
    }
    if (t == "HorizontalRule") {
      Lose(LossCode::kHorizontalRule, "a horizontal rule was dropped");
      return;
    }
    if (t == "Table") return Table(Contents(b, path), at, ctx);
    if (t == "Div") {
      const json& c = Contents(b, path);
      Attributes a = ReadAttributes(Field(c, 0, at), at + "/0");
      // pandoc's HTML page shows the metadata's title again at its top: read once, as the title.
      if (a.id == kTitleBlock && titled_ && !paragraphOpen_ && ctx.listDepth == 0 && !ctx.inCell)
        return;
      if (!a.id.empty())
        Lose(LossCode::kAnchor, "the anchor " + Quote(a.id) + " of a div was dropped");
      // Without a custom-style the first class became the tag and is no loss: of "note" and "wide"
      // only "wide" is reported. With one, no class was used and all are.
      for (size_t i = a.Value("custom-style") != nullptr ? 0 : 1; i < a.classes.size(); ++i)
        Lose(LossCode::kAttribute, "the class " + Quote(a.classes[i]) +
                                       " of a div was dropped: its first class is its tag");
      for (const auto& [key, value] : a.pairs)
        if (key != "custom-style" && key != kSourcePosition)
          Lose(LossCode::kAttribute,
               "the attribute " + key + "=" + Quote(value) + " of a div was dropped");
      Context inner = ctx;
      std::string tag = DivTag(a);
      // A div without a style or a class leaves the tag of its container in force.
      if (a.Value("custom-style") != nullptr || !a.classes.empty()) {
        inner.hasTag = true;
        inner.tag = tag;
      }
      const json& blocks = List(Field(c, 1, at), at + "/1");
      for (size_t i = 0; i < blocks.size(); ++i)
        Block(blocks[i], at + "/1/" + std::to_string(i), inner);
      return;
    }
    if (t == "Figure") {  // pandoc 3: the caption and the figure's blocks
      const json& c = Contents(b, path);
      // The caption is a pair, a short form and then the blocks; the blocks are what is read. They
      // come before the figure's own blocks, which keep the tag of the place the figure stands in.
      const json& caption = Field(Field(c, 1, at), 1, at + "/1");
      Context inner = ctx;
      inner.hasTag = true;
      inner.tag = Tag(map_.caption);
      for (size_t i = 0; i < caption.size(); ++i)
        Block(caption[i], at + "/1/1/" + std::to_string(i), inner);
      const json& blocks = List(Field(c, 2, at), at + "/2");
      for (size_t i = 0; i < blocks.size(); ++i)
        Block(blocks[i], at + "/2/" + std::to_string(i), ctx);
      return;
    }
    if (t == "Null") return;
    Lose(LossCode::kUnknownElement,
         "the block " + t + " is not one this reader knows; it was dropped");
  }

  // ---- tables ----

  struct Row {
    // Points into the AST; the rows are gathered first and read later, without copying their
    // cells.
    const json* cells;
    std::string path;
  };

  static void Rows(const json& rows, const std::string& at, std::vector<Row>& out) {
    List(rows, at);
    for (size_t i = 0; i < rows.size(); ++i) {
      std::string here = at + "/" + std::to_string(i);
      out.push_back(Row{&List(Field(rows[i], 1, here), here + "/1"), here + "/1"});
    }
  }

  void Table(const json& c, const std::string& at, const Context& ctx) {
    std::vector<Row> head, body;
    // A table's fields in order: attributes, caption, column specifications, head, bodies, foot.
    // Head and foot hold their rows in field 1; a body has two lists, in fields 2 and 3.
    Rows(Field(Field(c, 3, at), 1, at + "/3"), at + "/3/1", head);
    const json& bodies = List(Field(c, 4, at), at + "/4");
    for (size_t i = 0; i < bodies.size(); ++i) {
      std::string here = at + "/4/" + std::to_string(i);
      Rows(Field(bodies[i], 2, here), here + "/2", body);  // a body's own head rows
      Rows(Field(bodies[i], 3, here), here + "/3", body);
    }
    // Foot rows are added to the same list, after all body rows; the size before that shows
    // whether there were any.
    size_t bodyRows = body.size();
    Rows(Field(Field(c, 5, at), 1, at + "/5"), at + "/5/1", body);
    if (body.size() > bodyRows)
      Lose(LossCode::kTableFoot,
           "the table's foot rows became body rows: tagged text has no table foot");

    if (ctx.inCell) {
      // Tagged text's tables do not nest: the inner table's cells become
      // paragraphs of the cell it stands in, row by row.
      Lose(LossCode::kNestedTable,
           "a table inside a table cell was dropped; its cells' paragraphs are kept in the outer "
           "cell");
      for (auto* rows : {&head, &body})
        for (const Row& r : *rows)
          for (size_t k = 0; k < r.cells->size(); ++k) {
            std::string here = r.path + "/" + std::to_string(k);
            const json& blocks = List(Field((*r.cells)[k], 4, here), here + "/4");
            for (size_t i = 0; i < blocks.size(); ++i)
              Block(blocks[i], here + "/4/" + std::to_string(i), ctx);
          }
      return;
    }

    // Read before the table opens, so the caption's paragraphs stand in front of it and not in a
    // cell.
    const json& caption = List(Field(Field(c, 1, at), 1, at + "/1"), at + "/1/1");
    Context captionContext = ctx;
    captionContext.hasTag = true;
    captionContext.tag = Tag(map_.caption);
    for (size_t i = 0; i < caption.size(); ++i)
      Block(caption[i], at + "/1/1/" + std::to_string(i), captionContext);

    const json& colspecs = List(Field(c, 2, at), at + "/2");
    // Gathered over all columns, so that each kind of loss is reported once for the table, before
    // its first tag.
    bool aligned = false, widths = false;
    for (size_t i = 0; i < colspecs.size(); ++i) {
      std::string here = at + "/2/" + std::to_string(i);
      aligned |= Type(Field(colspecs[i], 0, here), here + "/0") != "AlignDefault";
      widths |= Type(Field(colspecs[i], 1, here), here + "/1") != "ColWidthDefault";
    }
    if (aligned) Lose(LossCode::kTableAlignment, "the table's column alignments were dropped");
    if (widths) Lose(LossCode::kTableWidths, "the table's column widths were dropped");

    TableTag(kTableBegin);
    // Cells start anew: a list's, div's or quote's tag around the table does not reach the text in
    // it.
    Context cell = ctx;
    cell.inCell = true;
    cell.hasTag = false;
    cell.inQuote = false;
    bool spans = false;
    // Writes row begin, then cell begin, the cell's paragraphs and cell end for each cell, then
    // row end. An empty cell still gets its pair, so the columns stay in step.
    auto rows = [&](const std::vector<Row>& list) {
      for (const Row& r : list) {
        TableTag(kRowBegin);
        for (size_t k = 0; k < r.cells->size(); ++k) {
          std::string here = r.path + "/" + std::to_string(k);
          const json& cellNode = (*r.cells)[k];
          const json& rowspan = Field(cellNode, 2, here);
          const json& colspan = Field(cellNode, 3, here);
          // Such a cell is written once and no empty cells are filled in for the places it
          // covered.
          spans |= rowspan != 1 || colspan != 1;
          TableTag(kCellBegin);
          const json& blocks = List(Field(cellNode, 4, here), here + "/4");
          for (size_t i = 0; i < blocks.size(); ++i)
            Block(blocks[i], here + "/4/" + std::to_string(i), cell);
          TableTag(kCellEnd);
        }
        TableTag(kRowEnd);
      }
    };
    // A table without head rows gets neither mark; its rows follow the table's begin directly.
    if (!head.empty()) {
      TableTag(kHead);
      rows(head);
      TableTag(kBody);
    }
    rows(body);
    TableTag(kTableEnd);
    // Known only after all cells are read, so this loss is placed after the table.
    if (spans) {
      paragraphOpen_ = false;
      Lose(LossCode::kTableSpan, "cells spanning rows or columns became single cells");
    }
  }

  // The four references belong to the caller and must outlive the Reader.
  const StyleMap& map_;
  const ToolProfile& profile_;
  const std::function<void(const ModelParagraph&)>& paragraph_;
  std::vector<Loss>& losses_;
  Document doc_;  // the paragraphs of the block being read
  // Paragraphs already given out; together with those in doc_ it keeps the numbering going through
  // the whole document.
  size_t handed_ = 0;
  // The last one receives what is written: the paragraph's own, plus one for each item open inside
  // it. Empty between paragraphs.
  std::vector<Sink> sinks_;
  // The last entry is the formatting in force. InItem exchanges the whole stack while it fills an
  // item.
  std::vector<Formatting> format_;
  bool paragraphOpen_ = false;
  bool afterLabel_ = false;  // a label just read: the blank after it is the way out's
  // Written so far in the open paragraph: one for each text byte and each code, those inside items
  // included.
  size_t characters_ = 0;
  // The top-level block being read, from 1; 0 before the first.
  size_t block_ = 0;
  int32_t codeFont_ = -1;
  // Host bytes of a list marker still to be written; ListBlock sets it, and the item's first
  // paragraph or the end of the item uses it up.
  std::string pendingMarker_;
  // The UTF-8 names already reported, so that each is reported once.
  std::set<std::string> missingFonts_;
  bool titled_ = false;  // the metadata's title was read as a paragraph
  static constexpr const char* kTitleBlock = "title-block-header";
  static constexpr const char* kSourcePosition = "data-pos";
  size_t line_ = 0, column_ = 0;  // the source position in force, 0 for none
};

}  // namespace

bool DocumentFromPandoc(const json& ast, const StyleMap& map, const ToolProfile& profile,
                        Document& document, std::vector<Loss>& losses, std::string* error) {
  // Appends to what the document already holds. On false it keeps the paragraphs of the top-level
  // blocks before the faulty one.
  return ReadPandoc(
      ast, map, profile, [&](const ModelParagraph& p) { document.paragraphs.push_back(p); }, losses,
      error);
}

// Paragraphs are handed over as soon as their top-level block is complete, so a fault found later
// gives false after the caller has received the earlier ones, and their losses are in the list
// too.
bool ReadPandoc(const json& ast, const StyleMap& map, const ToolProfile& profile,
                const std::function<void(const ModelParagraph&)>& paragraph,
                std::vector<Loss>& losses, std::string* error) {
  try {
    // Only a BadAst becomes a message and false; an exception of another type, such as one thrown
    // by the callback, goes on to the caller.
    Reader(map, profile, paragraph, losses).Run(ast);
  } catch (const BadAst& bad) {
    // The message reads like "not pandoc's JSON: /blocks/3/c: wants a list".
    if (error != nullptr)
      *error = "not pandoc's JSON: " + (bad.path.empty() ? std::string("/") : bad.path) + ": " +
               bad.what;
    return false;
  }
  return true;
}

}  // namespace tagtext::tool
