// Paragraphs become pandoc's blocks by their tags: the profile's and the
// style map's heading tags become Header, the title tag's first paragraph the
// metadata title, the list tags lists (their markers taken off), the block
// quote, code block and definition tags those blocks, and every other tag a
// Div with custom-style, which pandoc's docx and ODT writers keep as the
// paragraph style. Tables come from the table tags.
//
// Inside a paragraph, runs of the same formatting are gathered and nested as
// pandoc nests them: the formatting that lasts longest is the outer one, so
// one bold run that holds an italic stays one Strong. Weights and style
// letters with a pandoc constructor use it (Strong, Emph, Underline,
// Strikeout, Superscript, Subscript, SmallCaps); text in the style map's
// code font is Code; the rest of the formatting goes into Span attributes.
// The host's quotes around text become Quoted again. Footnote items become
// Note, index items an empty Span of class "index" with the term as its
// attribute, so that no item's text runs into the text around it.
#include "cli/formats/pandoc_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "cli/formats/format_table.h"
#include "cli/model/layout.h"
#include "cli/pandoc/pandoc_reader.h"
#include "cli/pandoc/span_styles.h"
#include "cli/support/host_text.h"

namespace tagtext::tool {

using nlohmann::json;
using stream::AttributeState;

namespace {

json Node(const char* type, json content) { return json{{"t", type}, {"c", std::move(content)}}; }
json Node(const char* type) { return json{{"t", type}}; }
json Attr(const std::string& id = "", json classes = json::array(), json pairs = json::array()) {
  return json::array({id, std::move(classes), std::move(pairs)});
}

bool Is(const json& node, const char* type) {
  return node.is_object() && node.contains("t") && node["t"] == type;
}

// Text as Str and Space inlines; every other character stays in the Str.
void Words(const std::string& utf8, json& out) {
  std::string word;
  for (char c : utf8) {
    if (c == ' ') {
      if (!word.empty()) out.push_back(Node("Str", word));
      word.clear();
      out.push_back(Node("Space"));
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(Node("Str", word));
}

// Adjacent Str inlines as one, as pandoc's readers give them.
json MergeStr(json list) {
  json out = json::array();
  for (auto& n : list) {
    if (Is(n, "Str") && !out.empty() && Is(out.back(), "Str")) {
      out.back()["c"] = out.back()["c"].get<std::string>() + n["c"].get<std::string>();
    } else if (!(Is(n, "Str") && n["c"].get<std::string>().empty())) {
      out.push_back(std::move(n));
    }
  }
  return out;
}

// The text of inlines as a reader reads it (Code and Str as they stand).
std::string PlainText(const json& inlines) {
  std::string out;
  for (const json& n : inlines) {
    if (Is(n, "Str")) out += n["c"].get<std::string>();
    if (Is(n, "Space") || Is(n, "SoftBreak")) out += ' ';
    if (Is(n, "LineBreak")) out += '\n';
    if (Is(n, "Code")) out += n["c"][1].get<std::string>();
    for (const char* t :
         {"Emph", "Strong", "Underline", "Strikeout", "Superscript", "Subscript", "SmallCaps"})
      if (Is(n, t)) out += PlainText(n["c"]);
    if (Is(n, "Span")) out += PlainText(n["c"][1]);
  }
  return out;
}

// Code as it was typed: the import keeps the second and later blanks of a
// run as fixed spaces, which in code are blanks.
std::string CodeText(std::string text) {
  for (size_t p; (p = text.find("\u00a0")) != std::string::npos;) text.replace(p, 2, " ");
  return text;
}

bool IsWordCharacter(const std::string& s, size_t at) {
  if (at >= s.size()) return false;
  auto c = static_cast<unsigned char>(s[at]);
  return c >= 0x80 || std::isalnum(c) != 0;
}

bool FollowsBreak(const json& out) {
  return out.empty() || Is(out.back(), "Space") || Is(out.back(), "LineBreak") ||
         Is(out.back(), "SoftBreak");
}

// The first close of a kind in list[i..] that no letter follows, searched
// in Str inlines only, from `from` in list[i] itself. Sets j and p.
bool FindClose(const json& list, size_t i, size_t from, const std::string& close, size_t& j,
               size_t& p) {
  for (j = i; j < list.size(); ++j, from = 0) {
    if (!Is(list[j], "Str")) continue;
    const std::string& s = list[j]["c"].get_ref<const std::string&>();
    p = s.find(close, from);
    while (p != std::string::npos && IsWordCharacter(s, p + close.size())) p = s.find(close, p + 1);
    if (p != std::string::npos) return true;
  }
  return false;
}

// Host quotes around text become Quoted: an opening quote that begins a
// word, and the next closing quote of its kind that no letter follows (so an
// apostrophe stays a character). One pass: what a Quoted takes is moved,
// not copied, and once an open of a kind finds no close, no later open of
// that kind can (it would search a part of the same text), so each level
// of quotes is searched once.
json Requote(json list, const std::string open[2], const std::string close[2]) {
  json out = json::array();
  bool noClose[2] = {false, false};
  size_t i = 0;
  while (i < list.size()) {
    json& n = list[i];
    if (Is(n, "Quoted")) n["c"][1] = Requote(std::move(n["c"][1]), open, close);
    bool quoted = false;
    if (Is(n, "Str") && FollowsBreak(out)) {
      const std::string text = n["c"].get<std::string>();
      for (int kind = 0; kind < 2 && !quoted; ++kind) {
        if (noClose[kind] || open[kind].empty() ||
            text.compare(0, open[kind].size(), open[kind]) != 0)
          continue;
        size_t j = 0;
        size_t p = 0;
        if (!FindClose(list, i, open[kind].size(), close[kind], j, p)) {
          noClose[kind] = true;
          continue;
        }
        const std::string s = list[j]["c"].get<std::string>();
        json inner = json::array();
        if (j == i) {
          inner.push_back(Node("Str", s.substr(open[kind].size(), p - open[kind].size())));
        } else {
          inner.push_back(Node("Str", text.substr(open[kind].size())));
          for (size_t k = i + 1; k < j; ++k) inner.push_back(std::move(list[k]));
          inner.push_back(Node("Str", s.substr(0, p)));
        }
        inner = Requote(MergeStr(std::move(inner)), open, close);
        out.push_back(
            Node("Quoted", {Node(kind == 0 ? "DoubleQuote" : "SingleQuote"), std::move(inner)}));
        std::string rest = s.substr(p + close[kind].size());
        // The rest of the closing Str is read next, where it stands.
        if (rest.empty()) {
          i = j + 1;
        } else {
          list[j] = Node("Str", std::move(rest));
          i = j;
        }
        quoted = true;
      }
    }
    if (!quoted) out.push_back(std::move(list[i++]));
  }
  return out;
}

// One run: inlines of one formatting, and the constructors and Span that
// the formatting needs, outermost first by preference.
struct FormatRun {
  json inlines = json::array();
  std::vector<std::string> wrappers;  // "Strong", "Emph", ..., or "Span" + attributes
  bool code = false;                  // in the code font: Code
  // An item or object: its content starts from no formatting, so where it
  // stands it takes the formatting that the runs on both sides share.
  bool neutral = false;
};

// Gives each neutral run the wrappers that its neighbours share, then
// gathers runs of the same formatting.
std::vector<FormatRun> Settle(std::vector<FormatRun> runs) {
  for (size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].neutral) continue;
    const FormatRun* before = nullptr;
    const FormatRun* after = nullptr;
    for (size_t k = i; k-- > 0;)
      if (!runs[k].neutral) {
        before = &runs[k];
        break;
      }
    for (size_t k = i + 1; k < runs.size(); ++k)
      if (!runs[k].neutral) {
        after = &runs[k];
        break;
      }
    runs[i].wrappers.clear();
    if (before != nullptr && after != nullptr)
      for (const std::string& w : before->wrappers)
        if (std::find(after->wrappers.begin(), after->wrappers.end(), w) != after->wrappers.end())
          runs[i].wrappers.push_back(w);
  }
  std::vector<FormatRun> out;
  for (FormatRun& r : runs) {
    if (!out.empty() && out.back().wrappers == r.wrappers && !out.back().code && !r.code) {
      for (auto& n : r.inlines) out.back().inlines.push_back(std::move(n));
    } else {
      out.push_back(std::move(r));
    }
  }
  return out;
}

json Wrap(const std::string& wrapper, json inlines) {
  if (wrapper.rfind("Span", 0) == 0)
    return Node("Span", {json::parse(wrapper.substr(4)), std::move(inlines)});
  return Node(wrapper.c_str(), std::move(inlines));
}

// Nests runs [lo, hi): the wrapper that lasts over the most runs from the
// first goes outside, and the runs inside it are nested again without it.
json Nest(const std::vector<FormatRun>& runs, size_t lo, size_t hi) {
  json out = json::array();
  size_t i = lo;
  while (i < hi) {
    const FormatRun& r = runs[i];
    if (r.wrappers.empty()) {
      if (r.code) {
        out.push_back(Node("Code", {Attr(), CodeText(PlainText(r.inlines))}));
      } else {
        for (const auto& n : r.inlines) out.push_back(n);
      }
      ++i;
      continue;
    }
    size_t bestEnd = i + 1;
    const std::string* best = &r.wrappers.front();
    for (const std::string& w : r.wrappers) {
      size_t j = i + 1;
      while (j < hi && std::find(runs[j].wrappers.begin(), runs[j].wrappers.end(), w) !=
                           runs[j].wrappers.end())
        ++j;
      if (j > bestEnd) bestEnd = j, best = &w;
    }
    std::string wrapper = *best;
    std::vector<FormatRun> inner(runs.begin() + static_cast<std::ptrdiff_t>(i),
                                 runs.begin() + static_cast<std::ptrdiff_t>(bestEnd));
    for (FormatRun& x : inner)
      x.wrappers.erase(std::find(x.wrappers.begin(), x.wrappers.end(), wrapper));
    out.push_back(Wrap(wrapper, Nest(inner, 0, inner.size())));
    i = bestEnd;
  }
  return MergeStr(std::move(out));
}

// A list tag: bullet or ordered, and its depth from 0.
struct ListKind {
  bool ordered = false;
  size_t depth = 0;
};

// Pandoc's table form wants a table whole (its column count comes first,
// its head rows apart from its body rows), so a table is held until it
// closes; one that holds more than this many bytes of paragraph streams is
// written out in parts (LayoutStream::Break), each a table of its own. The
// paragraphs that make one block together (a list, a block quote, a run of
// one tag's paragraphs) are held the same way and to the same bound.
constexpr size_t kMaxHeldTable = 4 << 20;

class Writer : public LayoutEvents {
 public:
  Writer(const ToolProfile& profile, StyleMap map)
      : profile_(profile), map_(std::move(map)), layout_(*this) {
    std::string name;
    if (HostFromUtf8(map_.codeFont, name, nullptr))
      for (const auto& f : profile_.host.fonts)
        if (f.name == name) codeFont_ = f.id;
    const host::HostSettings& h = profile_.host;
    auto character = [](int32_t b) { return Utf8FromHost(std::string(1, static_cast<char>(b))); };
    open_[0] = character(h.openDoubleQuote), close_[0] = character(h.closeDoubleQuote);
    open_[1] = character(h.openSingleQuote), close_[1] = character(h.closeSingleQuote);
    std::string bullet;
    if (HostFromUtf8(map_.bullet, bullet, nullptr)) bullet_ = bullet;
  }

  // The document object's keys in the order nlohmann's json writes them;
  // pandoc reads them in any order, so the title found on the way goes
  // into the metadata at the end.
  static void Begin(std::string& out) { out += "{\"blocks\":["; }
  void Paragraph(const ModelParagraph& p, std::string& out) {
    out_ = &out;
    layout_.Add(p);
    if (heldBytes_ > kMaxHeldTable) {
      layout_.Break();
      ++splits_;
    }
  }
  void End(std::string& out) {
    out_ = &out;
    layout_.Finish();
    FlushGroup();
    json meta = json::object();
    if (title_) meta["title"] = Node("MetaInlines", *title_);
    if (!title_ && !pageTitle_.empty())
      meta[pageTitleAsTitle_ ? "title" : "pagetitle"] = Node("MetaString", pageTitle_);
    out += "],\"meta\":" + meta.dump() + ",\"pandoc-api-version\":[1,22,2,1]}\n";
  }
  size_t splits() const { return splits_; }
  void SetPageTitle(const std::string& utf8, bool asTitle) {
    pageTitle_ = utf8;
    pageTitleAsTitle_ = asTitle;
  }
  void SetCarrier(Carrier carrier) { carrier_ = carrier; }
  bool titled() const { return title_.has_value(); }

 private:
  // ---- the paragraphs as they arrive ----

  void OnOpenTable() override {
    if (depth_++ == 0) {
      // A caption paragraph just before the table is its caption.
      caption_ = json::array();
      if (groupKey_ == "caption") {
        source_ = &group_;
        caption_.push_back(Node("Plain", Inlines(group_.paragraphs.back())));
        group_.paragraphs.pop_back();
      }
      FlushGroup();
      tree_ = BlockTree{};
    }
    tree_.OnOpenTable();
  }
  void OnCloseTable() override {
    tree_.OnCloseTable();
    if (--depth_ > 0) return;
    source_ = &held_;
    Write(TableJson(tree_.blocks.front(), std::move(caption_)));
    tree_.blocks.clear();
    held_.paragraphs.clear();
    heldBytes_ = 0;
  }
  void OnOpenRow(bool head) override { tree_.OnOpenRow(head); }
  void OnCloseRow() override { tree_.OnCloseRow(); }
  void OnOpenCell() override { tree_.OnOpenCell(); }
  void OnCloseCell() override { tree_.OnCloseCell(); }
  void OnParagraph(const ModelParagraph& p, size_t) override {
    size_t bytes = EncodedSize(p.content) + p.tag.size() + p.label.size();
    if (depth_ > 0) {
      tree_.OnParagraph(p, held_.paragraphs.size());
      held_.paragraphs.push_back(p);
      heldBytes_ += bytes;
      return;
    }
    std::string key = GroupKey(p);
    if (key != groupKey_ || key.empty()) FlushGroup();
    groupKey_ = key;
    group_.paragraphs.push_back(p);
    groupBytes_ += bytes;
    if (key.empty() || groupBytes_ > kMaxHeldTable) FlushGroup();
  }

  // Which block a paragraph at the top makes together with the ones around
  // it: "" for a block of its own.
  std::string GroupKey(const ModelParagraph& p) const {
    const std::string tag = TagOf(p);
    if (p.tableFlags != 0 || tag != p.tag || tag.empty()) return "";
    if (!title_ && tag == profile_.titleTag) return "";
    if (HeadingLevel(tag) > 0) return "";
    const std::string utf8 = Utf8FromHost(tag);
    if (utf8 == map_.codeBlock) return "";
    if (utf8 == map_.blockQuote) return "quote";
    if (ListOf(utf8) || (utf8 == map_.listContinue && groupKey_ == "list")) return "list";
    if (utf8 == map_.definitionTerm || (utf8 == map_.definition && groupKey_ == "deflist"))
      return "deflist";
    if (utf8 == map_.caption) return "caption";
    return "tag:" + tag;
  }

  void FlushGroup() {
    if (!group_.paragraphs.empty()) {
      source_ = &group_;
      std::list<Block> blocks;
      for (size_t i = 0; i < group_.paragraphs.size(); ++i) blocks.emplace_back().paragraph = i;
      for (auto& b : Blocks(blocks, false)) Write(b);
    }
    group_.paragraphs.clear();
    groupKey_.clear();
    groupBytes_ = 0;
  }

  void Write(const json& block) {
    if (blocks_++ > 0) *out_ += ",";
    *out_ += block.dump();
  }

  // ---- blocks ----

  static std::string TagOf(const ModelParagraph& p) {
    std::string tag = p.tag;
    if (StartsWithTagMarker(tag)) tag.erase(0, 1);
    return tag;
  }

  std::optional<ListKind> ListOf(const std::string& utf8) const {
    for (int ordered = 0; ordered < 2; ++ordered) {
      const auto& tags = ordered ? map_.orderedList : map_.bulletList;
      for (size_t d = 0; d < tags.size(); ++d)
        if (tags[d] == utf8) return ListKind{ordered == 1, d};
    }
    return std::nullopt;
  }

  int HeadingLevel(const std::string& tag) const {
    auto it = profile_.headings.find(tag);
    if (it != profile_.headings.end()) return it->second;
    return map_.HeadingLevel(Utf8FromHost(tag));
  }

  json Blocks(const std::list<Block>& list, bool inCell) {
    std::vector<const Block*> blocks;
    for (const Block& b : list) blocks.push_back(&b);
    json out = json::array();
    for (size_t i = 0; i < blocks.size();) {
      const Block& b = *blocks[i];
      if (b.isTable) {
        out.push_back(TableJson(b, json::array()));
        ++i;
        continue;
      }
      const ModelParagraph& p = source_->paragraphs[b.paragraph];
      std::string tag = TagOf(p);
      // The importer tags the untagged paragraphs of a table so.
      if (inCell && p.tag == stream::kTableTextTag) tag.clear();
      const std::string utf8 = Utf8FromHost(tag);
      auto paragraphAt = [&](size_t k) -> const ModelParagraph* {
        if (k >= blocks.size() || blocks[k]->isTable) return nullptr;
        return &source_->paragraphs[blocks[k]->paragraph];
      };
      auto sameTag = [&](size_t k, const std::string& want) {
        const ModelParagraph* q = paragraphAt(k);
        return q != nullptr && TagOf(*q) == want && q->tag == want && q->tableFlags == 0;
      };
      const bool marked = StartsWithTagMarker(p.tag);
      if (p.tableFlags != 0 || marked) {
        // A table tag paragraph with text of its own, or a tag with a
        // marker byte: a Div that says which.
        json pairs = json::array();
        if (!tag.empty()) pairs.push_back(json::array({"custom-style", utf8}));
        if (marked)
          pairs.push_back(
              {"tag-marker", p.tag[0] == kDefaultTagMarkerByte ? "default-tag" : "style-header"});
        if (p.tableFlags != 0) {
          const char* name = TableTagName(p.tableFlags);
          pairs.push_back({"table", name != nullptr ? name : std::to_string(p.tableFlags)});
        }
        out.push_back(
            Node("Div", {Attr("", json::array(), pairs), json::array({Para(p, inCell)})}));
        ++i;
        continue;
      }
      if (!inCell && !title_ && !profile_.titleTag.empty() && tag == profile_.titleTag) {
        title_ = Inlines(p);
        ++i;
        continue;
      }
      if (int level = HeadingLevel(tag); level > 0) {
        // A heading tag other than the map's for its level goes as the
        // heading's custom-style, where the writer keeps attributes.
        json pairs = json::array();
        if (utf8 != map_.headings[static_cast<size_t>(level - 1)] &&
            (carrier_ == Carrier::kEverything || carrier_ == Carrier::kHtml))
          pairs.push_back({"custom-style", utf8});
        out.push_back(Node("Header", {level, Attr("", json::array(), pairs), Inlines(p)}));
        ++i;
        continue;
      }
      if (!tag.empty() && utf8 == map_.codeBlock) {
        out.push_back(Node("CodeBlock", {Attr(), CodeText(PlainText(Inlines(p, false)))}));
        ++i;
        continue;
      }
      if (!tag.empty() && utf8 == map_.blockQuote) {
        json quoted = json::array();
        for (; sameTag(i, tag); ++i) quoted.push_back(Node("Para", Inlines(*paragraphAt(i))));
        out.push_back(Node("BlockQuote", quoted));
        continue;
      }
      if (ListOf(utf8)) {
        for (auto& made : Lists(blocks, i)) out.push_back(std::move(made));
        continue;
      }
      if (!tag.empty() && utf8 == map_.definitionTerm) {
        json items = json::array();
        const std::string definition = HostTag(map_.definition);
        while (sameTag(i, tag)) {
          json term = Inlines(*paragraphAt(i++));
          json blocksOf = json::array();
          for (; sameTag(i, definition); ++i) blocksOf.push_back(Para(*paragraphAt(i), true));
          items.push_back({term, json::array({blocksOf})});
        }
        out.push_back(Node("DefinitionList", items));
        continue;
      }
      if (!tag.empty() && utf8 == map_.caption && i + 1 < blocks.size() && blocks[i + 1]->isTable) {
        out.push_back(TableJson(*blocks[i + 1], json::array({Node("Plain", Inlines(p))})));
        i += 2;
        continue;
      }
      if (tag.empty()) {
        // pandoc's docx writer styles an untagged paragraph after a heading
        // "First Paragraph", which would come back as a tag: named as the
        // body text that comes back untagged.
        if (carrier_ == Carrier::kCharacterStyles && !inCell)
          out.push_back(Node(
              "Div", {Attr("", json::array(),
                           json::array({json::array({"custom-style", stream::kDefaultTagName})})),
                      json::array({Para(p, inCell)})}));
        else
          out.push_back(Para(p, inCell));
        ++i;
        continue;
      }
      // Any other tag is the paragraph style; the paragraphs of one tag in a
      // row are one Div, as pandoc reads them back from Markdown.
      json paragraphs = json::array();
      for (; sameTag(i, tag); ++i) paragraphs.push_back(Para(*paragraphAt(i), inCell));
      out.push_back(
          Node("Div", {Attr("", json::array(), json::array({json::array({"custom-style", utf8})})),
                       paragraphs}));
    }
    return out;
  }

  static std::string HostTag(const std::string& utf8) {
    std::string bytes;
    return HostFromUtf8(utf8, bytes, nullptr) ? bytes : std::string();
  }

  // A paragraph in a table cell (or a definition) is Plain, as pandoc's
  // readers give it.
  json Para(const ModelParagraph& p, bool inCell) {
    return Node(inCell ? "Plain" : "Para", Inlines(p));
  }

  // Consecutive list paragraphs from `i` as nested lists; the paragraphs of
  // the list-continue tag stay in the item before them.
  json Lists(const std::vector<const Block*>& blocks, size_t& i) {
    struct Entry {
      std::optional<ListKind> kind;  // unset: a continuing paragraph
      const ModelParagraph* p;
    };
    std::vector<Entry> entries;
    const std::string continueTag = map_.listContinue;
    for (; i < blocks.size() && !blocks[i]->isTable; ++i) {
      const ModelParagraph& p = source_->paragraphs[blocks[i]->paragraph];
      if (p.tableFlags != 0 || TagOf(p) != p.tag) break;
      std::string utf8 = Utf8FromHost(p.tag);
      auto kind = ListOf(utf8);
      if (!kind && (entries.empty() || utf8 != continueTag)) break;
      entries.push_back(Entry{kind, &p});
    }
    size_t at = 0;
    std::vector<std::pair<std::optional<ListKind>, const ModelParagraph*>> flat;
    flat.reserve(entries.size());
    for (const Entry& e : entries) flat.emplace_back(e.kind, e.p);
    json out = json::array();
    // Lists of another kind at the top depth follow one another.
    while (at < flat.size()) out.push_back(ListAt(flat, at, flat[at].first->depth));
    return out;
  }

  using Entries = std::vector<std::pair<std::optional<ListKind>, const ModelParagraph*>>;

  json ListAt(const Entries& entries, size_t& at, size_t depth) {
    const bool ordered = entries[at].first->ordered;
    json items = json::array();
    std::string firstMarker;
    while (at < entries.size()) {
      const auto& [kind, p] = entries[at];
      if (!kind || kind->depth != depth || kind->ordered != ordered) break;
      std::string marker;
      json blocks = json::array({Node("Plain", Inlines(*p, true, &marker))});
      if (items.empty()) firstMarker = marker;
      ++at;
      while (at < entries.size()) {
        const auto& [k, q] = entries[at];
        if (!k) {
          blocks.push_back(Node("Para", Inlines(*q)));
          ++at;
        } else if (k->depth > depth) {
          blocks.push_back(ListAt(entries, at, k->depth));
        } else {
          break;
        }
      }
      items.push_back(blocks);
    }
    if (!ordered) return Node("BulletList", items);
    return Node("OrderedList", {Numbering(firstMarker), items});
  }

  // The list attributes that a marker such as "3.", "b)" or "(iv)" stands for.
  static json Numbering(const std::string& marker) {
    std::string m = marker;
    std::string delim = "Period";
    if (m.size() >= 2 && m.front() == '(' && m.back() == ')') {
      delim = "TwoParens";
      m = m.substr(1, m.size() - 2);
    } else if (!m.empty() && m.back() == ')') {
      delim = "OneParen";
      m.pop_back();
    } else if (!m.empty() && m.back() == '.') {
      m.pop_back();
    }
    int start = 1;
    std::string style = "Decimal";
    auto all = [&](const char* set) {
      return !m.empty() && m.find_first_not_of(set) == std::string::npos;
    };
    auto roman = [&](bool upper) {
      int total = 0, last = 0;
      for (char letter : std::string(m.rbegin(), m.rend())) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
        int v = c == 'i'   ? 1
                : c == 'v' ? 5
                : c == 'x' ? 10
                : c == 'l' ? 50
                : c == 'c' ? 100
                : c == 'd' ? 500
                           : 1000;
        total += v < last ? -v : v;
        last = std::max(last, v);
      }
      style = upper ? "UpperRoman" : "LowerRoman";
      return total;
    };
    if (all("0123456789")) {
      // A number past what a list start holds starts the list at the largest.
      if (std::from_chars(m.data(), m.data() + m.size(), start).ec != std::errc{})
        start = std::numeric_limits<int>::max();
    } else if (all("ivxlcdm") && (m.size() > 1 || m == "i")) {
      start = roman(false);
    } else if (all("IVXLCDM") && (m.size() > 1 || m == "I")) {
      start = roman(true);
    } else if (m.size() == 1 && std::islower(static_cast<unsigned char>(m[0]))) {
      start = m[0] - 'a' + 1, style = "LowerAlpha";
    } else if (m.size() == 1 && std::isupper(static_cast<unsigned char>(m[0]))) {
      start = m[0] - 'A' + 1, style = "UpperAlpha";
    }
    return {start, Node(style.c_str()), Node(delim.c_str())};
  }

  json TableJson(const Block& b, json caption) {
    size_t columns = 1;
    for (const TableRow& r : b.rows) columns = std::max(columns, r.cells.size());
    json colspecs = json::array();
    for (size_t i = 0; i < columns; ++i)
      colspecs.push_back({Node("AlignDefault"), Node("ColWidthDefault")});
    json head = json::array(), body = json::array();
    for (const TableRow& r : b.rows) {
      json cells = json::array();
      for (const TableCell& c : r.cells)
        cells.push_back({Attr(), Node("AlignDefault"), 1, 1, Blocks(c.blocks, true)});
      for (size_t i = r.cells.size(); i < columns; ++i)
        cells.push_back({Attr(), Node("AlignDefault"), 1, 1, json::array()});
      (r.head ? head : body).push_back({Attr(), cells});
    }
    json captionJson = {nullptr, std::move(caption)};
    json bodies = json::array({{Attr(), 0, json::array(), body}});
    return Node("Table",
                {Attr(), captionJson, colspecs, {Attr(), head}, bodies, {Attr(), json::array()}});
  }

  // ---- inlines ----

  // A paragraph's inlines. With `marker`, a list item's marker and the tab
  // after it are taken off the front and handed back.
  json Inlines(const ModelParagraph& p, bool requote = true, std::string* marker = nullptr) {
    json inlines = json::array();
    if (!p.label.empty()) {
      json label = json::array();
      Words(Utf8FromHost(p.label), label);
      inlines.push_back(Node("Span", {Attr("", {"label"}), label}));
      inlines.push_back(Node("Space"));
    }
    const std::vector<Element>* content = &p.content;
    std::vector<Element> stripped;
    if (marker != nullptr) {
      // The marker is the text before the first tab, when the paragraph
      // opens with text and a tab.
      size_t k = 0;
      while (k < p.content.size() && p.content[k].kind == Element::Kind::kFormat) ++k;
      if (k + 1 < p.content.size() && p.content[k].kind == Element::Kind::kText &&
          p.content[k + 1].kind == Element::Kind::kCode && p.content[k + 1].code == stream::kTab) {
        *marker = Utf8FromHost(p.content[k].bytes);
        stripped = p.content;
        stripped.erase(stripped.begin() + static_cast<std::ptrdiff_t>(k),
                       stripped.begin() + static_cast<std::ptrdiff_t>(k + 2));
        content = &stripped;
      }
    }
    std::vector<FormatRun> runs;
    AttributeState state = stream::NoneState();
    Content(*content, state, 255, runs);
    runs = Settle(std::move(runs));
    for (auto& n : Nest(runs, 0, runs.size())) inlines.push_back(std::move(n));
    if (requote) inlines = Requote(std::move(inlines), open_, close_);
    if (carrier_ == Carrier::kCharacterStyles) AsCharacterStyles(inlines);
    return inlines;
  }

  // Each span as the character style that names its classes and pairs, for
  // a writer that keeps a span's custom-style alone. It writes no run for a
  // span of no text, nor a style for a blank: an empty span holds a word
  // joiner, a tab's span the tab between two.
  static void AsCharacterStyles(json& inlines) {
    for (json& n : inlines) {
      if (Is(n, "Note")) {
        for (json& block : n["c"])
          if (Is(block, "Para") || Is(block, "Plain")) AsCharacterStyles(block["c"]);
        continue;
      }
      if (Is(n, "Quoted") || Is(n, "Span")) {
        AsCharacterStyles(n["c"][1]);
      } else if (n.contains("c") && n["c"].is_array() && !Is(n, "Code")) {
        AsCharacterStyles(n["c"]);
      }
      if (!Is(n, "Span")) continue;
      json& attr = n["c"][0];
      std::vector<std::string> classes = attr[1].get<std::vector<std::string>>();
      SpanPairs pairs = attr[2].get<SpanPairs>();
      const std::string name = SpanStyleName(classes, pairs);
      if (name.empty()) continue;  // too long a name: reported on the way out
      attr[2].push_back({"custom-style", name});
      json& text = n["c"][1];
      if (std::find(classes.begin(), classes.end(), "tab") != classes.end())
        text = json::array({Node("Str", kTabSpanText)});
      else if (text.empty())
        text = json::array({Node("Str", kEmptySpanText)});
    }
  }

  // The run that formatting needs: its constructors, outer first, and the
  // Span attributes of the rest.
  FormatRun RunFor(const AttributeState& s, bool codeAllowed = true) const {
    FormatRun r;
    uint32_t style = EffectiveStyle(s);
    int weight = WeightNumber(s);
    if (weight >= 6) r.wrappers.emplace_back("Strong");
    if (style & stream::kStyleI) r.wrappers.emplace_back("Emph");
    if (style & stream::kUGroupBits) r.wrappers.emplace_back("Underline");
    if (style & stream::kStyleX) r.wrappers.emplace_back("Strikeout");
    if (style & stream::kStyleS) r.wrappers.emplace_back("SmallCaps");
    if (style & stream::kStyleCaret) r.wrappers.emplace_back("Superscript");
    if (style & stream::kStyleV) r.wrappers.emplace_back("Subscript");
    json pairs = json::array();
    if (s.fontId != -1 && s.fontId == codeFont_ && codeAllowed) {
      r.code = true;
    } else if (s.fontId != -1) {
      std::string name;
      for (const auto& f : profile_.host.fonts)
        if (f.id == s.fontId) name = f.name;
      pairs.push_back({"font", name.empty() ? std::to_string(s.fontId) : Utf8FromHost(name)});
    }
    if (s.size != -1) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", s.size / 1000.0);
      pairs.push_back({"font-size", buf});
    }
    if (weight != 0 && weight != 7 && weight != 4)
      pairs.push_back({"weight", std::to_string(weight * 100)});
    if (style & stream::kStyleEquals) pairs.push_back({"underline", "double"});
    if (style & stream::kStyleL) pairs.push_back({"underline", "dotted"});
    if (style & stream::kStyleO) pairs.push_back({"outline", "true"});
    if (style & stream::kStyleA) pairs.push_back({"caps", "all"});
    if (!stream::IsColourEmpty(s.colour)) {
      std::string css = CssColour(s.colour);
      pairs.push_back({"colour", css.empty() ? "model " + std::to_string(s.colour.model) : css});
    }
    if (s.jValue != 0) pairs.push_back({"j", std::to_string(s.jValue)});
    if (s.percentValue != 0) pairs.push_back({"percent", std::to_string(s.percentValue)});
    if (carrier_ == Carrier::kHtml) pairs = AsCss(std::move(pairs));
    if (!pairs.empty()) r.wrappers.push_back("Span" + Attr("", json::array(), pairs).dump());
    return r;
  }

  // For HTML, the font, size and colour as the CSS a browser shows (which
  // the way in reads as them): one style attribute in place of the pairs. A
  // font name that CSS would need escapes for, or a colour with no CSS form,
  // stays a pair.
  static json AsCss(json pairs) {
    json out = json::array();
    std::string css;
    auto add = [&](const std::string& declaration) {
      css += (css.empty() ? "" : "; ") + declaration;
    };
    for (json& pair : pairs) {
      const std::string key = pair[0], value = pair[1];
      if (key == "font" && value.find_first_of("'\";\\") == std::string::npos) {
        add("font-family: '" + value + "'");
      } else if (key == "font-size") {
        add("font-size: " + value + "pt");
      } else if (key == "colour" && value.rfind('#', 0) == 0) {
        add("color: " + value);
      } else {
        out.push_back(std::move(pair));
      }
    }
    if (!css.empty()) out.push_back({"style", css});
    return out;
  }

  // Adds inlines in the formatting `s`, to the last run when it has the same.
  void Emit(json inlines, const AttributeState& s, std::vector<FormatRun>& runs,
            bool leaf = false) {
    // Code holds text only: a line break or an item in the code font keeps
    // the font as an attribute.
    bool textOnly = !leaf;
    for (const auto& n : inlines) textOnly &= Is(n, "Str") || Is(n, "Space");
    FormatRun r = RunFor(s, textOnly);
    if (leaf) r.neutral = true;
    if (!leaf && !runs.empty() && !runs.back().neutral && runs.back().wrappers == r.wrappers &&
        runs.back().code == r.code) {
      for (auto& i : inlines) runs.back().inlines.push_back(std::move(i));
      return;
    }
    r.inlines = std::move(inlines);
    runs.push_back(std::move(r));
  }

  // The inlines of an item's content, as one list.
  json ItemInlines(const Item& item) {
    std::vector<FormatRun> runs;
    AttributeState inner = stream::NoneState();  // an item's content starts from no formatting
    Content(item.content, inner, item.code, runs);
    Content(item.after, inner, item.code, runs);
    runs = Settle(std::move(runs));
    return Requote(Nest(runs, 0, runs.size()), open_, close_);
  }

  void Content(const std::vector<Element>& content, AttributeState& state, uint8_t itemCode,
               std::vector<FormatRun>& runs) {
    for (const Element& e : content) {
      json run = json::array();
      switch (e.kind) {
        case Element::Kind::kText:
          Words(Utf8FromHost(e.bytes), run);
          Emit(run, state, runs);
          break;
        case Element::Kind::kCode:
          if (e.code == stream::kLineBreak) {
            Emit(json::array({Node("LineBreak")}), state, runs);
          } else if (e.code == stream::kTab && carrier_ == Carrier::kOpenDocument) {
            // ODT's tab, which pandoc's ODT writer takes as it stands.
            Emit(json::array({Node("RawInline", {"opendocument", "<text:tab/>"})}), state, runs);
          } else if (e.code == stream::kTab) {
            Emit(json::array({Node("Span", {Attr("", {"tab"}), json::array({Node("Space")})})}),
                 state, runs);
          } else if (e.code == stream::kFixedSpace) {
            Emit(json::array({Node("Str", "\u00a0")}), state, runs);
          } else if (e.code == stream::kMinusCode) {
            Emit(json::array({Node("Str", "\u00ad")}), state, runs);
          } else {
            // A code with no character of its own: an empty span that says
            // which, so that it reads back and no text runs into it.
            json pairs = json::array({json::array({"code", std::to_string(e.code)})});
            Emit(json::array({Node("Span", {Attr("", {"code"}, pairs), json::array()})}), state,
                 runs, true);
          }
          break;
        case Element::Kind::kFormat:
          state = e.state;
          break;
        case Element::Kind::kRaw:
          break;
        case Element::Kind::kObject: {
          const auto& texts = itemCode == stream::kReferenceItem ? profile_.host.referenceTexts
                                                                 : profile_.host.objectTexts;
          auto it = texts.find(e.handle);
          Words(it != texts.end() ? Utf8FromHost(it->second) : "object " + std::to_string(e.handle),
                run);
          Emit(json::array({Node("Span", {Attr("", {"object"}), run})}), state, runs, true);
          break;
        }
        case Element::Kind::kItem: {
          const Item& item = e.item.front();
          json inner = ItemInlines(item);
          if (item.code == kFootnoteItem) {
            Emit(json::array({Node("Note", json::array({Node("Para", inner)}))}), state, runs,
                 true);
          } else if (item.code == kIndexItem) {
            json pairs = json::array({json::array({"term", PlainText(inner)})});
            Emit(json::array({Node("Span", {Attr("", {"index"}, pairs), json::array()})}), state,
                 runs, true);
          } else {
            char letter = ItemLetter(item.code);
            json pairs = json::array(
                {json::array({"letter", letter != 0 ? std::string(1, letter) : std::string()}),
                 json::array({"code", std::to_string(item.code)})});
            Emit(json::array({Node("Span", {Attr("", {"item"}, pairs), inner})}), state, runs,
                 true);
          }
          break;
        }
      }
    }
  }

  const ToolProfile& profile_;
  const StyleMap map_;
  LayoutStream layout_;
  BlockTree tree_;
  Document held_;   // the paragraphs of the table being held
  Document group_;  // the paragraphs of the block being gathered at the top
  std::string groupKey_;
  const Document* source_ = nullptr;  // where the blocks being written point
  json caption_ = json::array();
  size_t heldBytes_ = 0, groupBytes_ = 0;
  size_t depth_ = 0;
  size_t blocks_ = 0;
  size_t splits_ = 0;
  std::string* out_ = nullptr;
  std::string pageTitle_;
  bool pageTitleAsTitle_ = false;
  Carrier carrier_ = Carrier::kEverything;
  int32_t codeFont_ = -1;
  std::string open_[2], close_[2];
  std::string bullet_;
  std::optional<json> title_;
};

}  // namespace

struct PandocWriter::Impl {
  Impl(const ToolProfile& profile, const StyleMap& map) : writer(profile, map) {}
  Writer writer;
};

PandocWriter::PandocWriter(const ToolProfile& profile, const StyleMap& map)
    : impl_(std::make_unique<Impl>(profile, map)) {}
PandocWriter::~PandocWriter() = default;
void PandocWriter::Begin(std::string& out) { Writer::Begin(out); }
void PandocWriter::Paragraph(const ModelParagraph& p, std::string& out) {
  impl_->writer.Paragraph(p, out);
}
void PandocWriter::End(std::string& out) { impl_->writer.End(out); }
size_t PandocWriter::splitTables() const { return impl_->writer.splits(); }
void PandocWriter::SetPageTitle(const std::string& utf8, bool asTitle) {
  impl_->writer.SetPageTitle(utf8, asTitle);
}
void PandocWriter::SetCarrier(Carrier carrier) { impl_->writer.SetCarrier(carrier); }
bool PandocWriter::titled() const { return impl_->writer.titled(); }

json PandocDocument(const Document& document, const ToolProfile& profile, const StyleMap& map) {
  std::string out;
  PandocWriter w(profile, map);
  PandocWriter::Begin(out);
  for (const ModelParagraph& p : document.paragraphs) w.Paragraph(p, out);
  w.End(out);
  return json::parse(out);
}

Carrier CarrierOf(const std::string& to) {
  const std::string base = to.substr(0, to.find_first_of("+-"));
  if (base == "markdown" || base == "native" || base == "json") return Carrier::kEverything;
  if (base.rfind("html", 0) == 0 || base == "revealjs" || base == "slidy" || base == "slideous" ||
      base == "s5" || base == "dzslides" || base.rfind("epub", 0) == 0)
    return Carrier::kHtml;
  if (base == "docx") return Carrier::kCharacterStyles;
  if (base == "odt") return Carrier::kOpenDocument;
  return Carrier::kNothing;
}

namespace {

// The text of an item's content, as its span's term holds it.
std::string ItemText(const std::vector<Element>& content) {
  std::string out;
  for (const Element& e : content)
    if (e.kind == Element::Kind::kText) out += Utf8FromHost(e.bytes);
  return out;
}

}  // namespace

void WayOutLosses(const std::string& to, const ToolProfile& profile, const StyleMap& map,
                  const ModelParagraph& p, size_t paragraph, std::vector<Loss>& losses) {
  const Carrier carrier = CarrierOf(to);
  if (carrier == Carrier::kEverything) return;
  const bool html = carrier == Carrier::kHtml;
  const bool styles = carrier == Carrier::kCharacterStyles;
  // Whether a span of these classes and pairs reaches the file: as it is
  // (HTML), or as its character style when the name is not too long (docx).
  auto carried = [&](const std::vector<std::string>& classes, const SpanPairs& pairs) {
    return html || (styles && !SpanStyleName(classes, pairs).empty());
  };
  auto lose = [&](LossCode code, size_t character, const std::string& message) {
    Loss l;
    l.code = code;
    l.message = message;
    l.paragraph = paragraph;
    l.character = character;
    l.words = FirstWords(p);
    losses.push_back(std::move(l));
  };
  std::string tag = p.tag;
  if (StartsWithTagMarker(tag)) tag.erase(0, 1);
  // (The title tag's paragraph goes as the title, which comes back as it.)
  if (!html && p.tableFlags == 0 && tag == p.tag && !tag.empty() && tag != profile.titleTag) {
    const auto known = profile.headings.find(tag);
    const std::string utf8 = Utf8FromHost(tag);
    const int level = known != profile.headings.end() ? known->second : map.HeadingLevel(utf8);
    const std::string& back = level > 0 ? map.headings[static_cast<size_t>(level - 1)] : utf8;
    if (level > 0 && back != utf8)
      lose(LossCode::kHeadingTag, 1,
           "the heading tag \"" + utf8 + "\" went out as a level " + std::to_string(level) +
               " heading, which comes back tagged \"" + back + "\"");
  }
  if (!p.label.empty() && !carried({"label"}, {}))
    lose(LossCode::kLabel, 1,
         "the label \"" + Utf8FromHost(p.label) + "\" became running text before the paragraph");
  size_t character = 0;
  AttributeState was = stream::NoneState();
  std::function<void(const std::vector<Element>&)> walk = [&](const std::vector<Element>& content) {
    for (const Element& e : content) {
      switch (e.kind) {
        case Element::Kind::kText:
          character += e.bytes.size();
          break;
        case Element::Kind::kCode:
          ++character;
          if (html || styles) break;
          if (e.code == stream::kTab && carrier == Carrier::kOpenDocument)
            lose(LossCode::kTab, character,
                 "a tab is written as ODT's tab, which pandoc's ODT reader reads back as a blank");
          else if (e.code == stream::kTab)
            lose(LossCode::kTab, character, "a tab became a blank");
          else if (e.code != stream::kLineBreak && e.code != stream::kFixedSpace &&
                   e.code != stream::kMinusCode)
            lose(LossCode::kCode, character,
                 "the code " + std::to_string(e.code) +
                     " was dropped; the text on both sides meets");
          break;
        case Element::Kind::kFormat: {
          const AttributeState& s = e.state;
          if (s.fontId != -1 && s.fontId != was.fontId) {
            std::string name;
            for (const auto& f : profile.host.fonts)
              if (f.id == s.fontId) name = Utf8FromHost(f.name);
            if (name.empty()) name = std::to_string(s.fontId);
            if (name != map.codeFont && !carried({}, {{"font", name}}))
              lose(LossCode::kFormatting, character + 1,
                   "the font \"" + name + "\" was dropped; the text is kept");
          }
          if (s.size != -1 && s.size != was.size && !carried({}, {})) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "the size %g pt was dropped; the text is kept",
                          s.size / 1000.0);
            lose(LossCode::kFormatting, character + 1, buf);
          }
          if (!stream::IsColourEmpty(s.colour) &&
              (stream::IsColourEmpty(was.colour) || CssColour(s.colour) != CssColour(was.colour)) &&
              !carried({}, {}))
            lose(LossCode::kFormatting, character + 1,
                 "the colour " + CssColour(s.colour) + " was dropped; the text is kept");
          was = s;
          break;
        }
        case Element::Kind::kItem: {
          ++character;
          const Item& item = e.item.front();
          if (item.code == kFootnoteItem) {
            if (html)
              lose(LossCode::kFootnote, character,
                   "the footnote became a numbered link and an endnote; it reads back as them");
            const size_t at = character;
            walk(item.content);
            character = at;
          } else if (item.code == kIndexItem) {
            if (!carried({"index"}, {{"term", ItemText(item.content)}}))
              lose(LossCode::kItem, character, "the index item was dropped");
          } else if (!carried({"item"}, {})) {
            const char letter = ItemLetter(item.code);
            lose(LossCode::kItem, character,
                 std::string("the item <$") + (letter != 0 ? std::string(1, letter) : "?") +
                     "...> became running text");
          }
          break;
        }
        case Element::Kind::kObject:
          ++character;
          if (!carried({"object"}, {}))
            lose(LossCode::kItem, character, "the object became its text");
          break;
        default:
          break;
      }
    }
  };
  walk(p.content);
}

void WayOutTitleLoss(const std::string& to, const PandocWriter& writer, const std::string& title,
                     const std::string& titleTag, std::vector<Loss>& losses) {
  if (writer.titled() || to.substr(0, 4) != "epub") return;
  Loss l;
  l.code = LossCode::kPageTitle;
  l.message = "no paragraph is tagged \"" + Utf8FromHost(titleTag) + "\": the EPUB is titled \"" +
              title + "\" after the file, and its title comes back as a title paragraph";
  losses.push_back(std::move(l));
}
}  // namespace tagtext::tool

namespace tagtext::tool {

namespace {

class PandocFormatWriter : public FormatWriter {
 public:
  explicit PandocFormatWriter(const WriterSetup& setup) : writer_(setup.profile, setup.map) {}
  void Begin(std::string& out) override { PandocWriter::Begin(out); }
  void Paragraph(const ModelParagraph& paragraph, std::string& out) override {
    writer_.Paragraph(paragraph, out);
  }
  void End(const host::ImportRecord& /*record*/, std::string& out) override { writer_.End(out); }
  std::string Warning() const override {
    if (writer_.splitTables() == 0) return "";
    return std::to_string(writer_.splitTables()) +
           " long table(s) went into the pandoc document in parts of 4 MB "
           "(pandoc's table form needs a table whole in memory)";
  }

 private:
  PandocWriter writer_;
};

}  // namespace

std::unique_ptr<FormatWriter> MakePandocJsonWriter(const WriterSetup& setup) {
  return std::make_unique<PandocFormatWriter>(setup);
}

}  // namespace tagtext::tool
