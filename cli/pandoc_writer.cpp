// Paragraphs become Para, or Header for the profile's heading tags; each
// paragraph's inlines sit in a Span that carries the tag name. Weights and
// style letters with a pandoc constructor use it (Strong, Emph, Underline,
// Strikeout, Superscript, Subscript, SmallCaps); the rest of the formatting
// goes into Span attributes. Tables come from the table tags.
#include "cli/pandoc_writer.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "cli/host_text.h"
#include "cli/layout.h"

namespace tagtext::tool {

using nlohmann::json;
using stream::AttributeState;

namespace {

// The brace list of two name and value pairs becomes a JSON object, here {"t": type, "c":
// content}. A constructor without content, such as Space, uses the overload below, which leaves
// the "c" key out.
json Node(const char* type, json content) { return json{{"t", type}, {"c", std::move(content)}}; }
json Node(const char* type) { return json{{"t", type}}; }
// The defaults are empty arrays, so that an attribute without classes or pairs is written with []
// and not null.
json Attr(const std::string& id = "", json classes = json::array(), json pairs = json::array()) {
  return json::array({id, std::move(classes), std::move(pairs)});
}

// Text as Str and Space inlines; every other character stays in the Str.
void Words(const std::string& utf8, json& out) {
  // Splitting byte by byte is sound in UTF-8, where no byte of a longer character equals a space.
  // Each space gives its own Space: "a  b" becomes Str a, Space, Space, Str b.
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

// Pandoc's table form wants a table whole (its column count comes first,
// its head rows apart from its body rows), so a table is held until it
// closes; one that holds more than this many bytes of paragraph streams is
// written out in parts (LayoutStream::Break), each a table of its own.
constexpr size_t kMaxHeldTable = 4 << 20;

// Paragraphs go into layout_, which calls back through the On... methods. Outside a table a
// paragraph is written at once; inside one it is copied to held_ while tree_ records the
// structure, and the outermost close writes the whole table. Begin comes first and End last, as
// they write the text around the blocks.
class Writer : public LayoutEvents {
 public:
  explicit Writer(const ToolProfile& profile) : profile_(profile), layout_(*this) {}

  // The document object's keys in the order nlohmann's json writes them.
  void Begin(std::string& out) { out += "{\"blocks\":["; }
  // The callbacks write through out_, so it is set before layout_ can make any. The size is looked
  // at after the paragraph is added, so the held table can pass the limit by that paragraph.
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
    // Finish comes before the closing text, so that a block it still delivers lands inside the
    // blocks array.
    layout_.Finish();
    out += "],\"meta\":{},\"pandoc-api-version\":[1,22,2,1]}\n";
  }
  // Counts breaks, not tables: a table broken twice adds two.
  size_t splits() const { return splits_; }

 private:
  void OnOpenTable() override {
    // Only the outermost table starts a new tree; a table within it goes into the same tree.
    if (depth_++ == 0) tree_ = BlockTree{};
    tree_.OnOpenTable();
  }
  void OnCloseTable() override {
    tree_.OnCloseTable();
    if (--depth_ > 0) return;
    // The tree holds indexes into held_.paragraphs, so the table is written before those are
    // cleared. Setting heldBytes_ back to 0 keeps the next paragraphs from causing a break for a
    // table already written.
    Write(BlockJson(tree_.blocks.front()));
    tree_.blocks.clear();
    held_.paragraphs.clear();
    heldBytes_ = 0;
  }
  void OnOpenRow(bool head) override { tree_.OnOpenRow(head); }
  void OnCloseRow() override { tree_.OnCloseRow(); }
  void OnOpenCell() override { tree_.OnOpenCell(); }
  void OnCloseCell() override { tree_.OnCloseCell(); }
  void OnParagraph(const ModelParagraph& p, size_t) override {
    if (depth_ == 0) {
      Write(ParagraphJson(p));
      return;
    }
    // The index given to the tree is the paragraph's place in held_, not in the document, so it
    // must be taken before the push_back.
    tree_.OnParagraph(p, held_.paragraphs.size());
    held_.paragraphs.push_back(p);
    heldBytes_ += EncodedSize(p.content) + p.tag.size() + p.label.size();
  }

  void Write(const json& block) {
    // The count of blocks decides the comma: none before the first. dump throws on text that is
    // not UTF-8, which is why host text passes through Utf8FromHost on its way into a node.
    if (blocks_++ > 0) *out_ += ",";
    *out_ += block.dump();
  }

  json BlockJson(const Block& b) {
    if (!b.isTable) return ParagraphJson(held_.paragraphs[b.paragraph]);
    // The widest row sets the column count, and a table without rows still gets one column. With
    // rows of 3 and 2 cells, columns is 3 and the second row is filled up with one empty cell
    // below.
    size_t columns = 1;
    for (const TableRow& r : b.rows) columns = std::max(columns, r.cells.size());
    json colspecs = json::array();
    for (size_t i = 0; i < columns; ++i)
      colspecs.push_back({Node("AlignDefault"), Node("ColWidthDefault")});
    json head = json::array(), body = json::array();
    for (const TableRow& r : b.rows) {
      json cells = json::array();
      for (const TableCell& c : r.cells) {
        json blocks = json::array();
        // A table inside a cell is a block like any other and comes back through this method.
        for (const Block& inner : c.blocks) blocks.push_back(BlockJson(inner));
        // The two ones are the row span and the column span.
        cells.push_back({Attr(), Node("AlignDefault"), 1, 1, blocks});
      }
      for (size_t i = r.cells.size(); i < columns; ++i)
        cells.push_back({Attr(), Node("AlignDefault"), 1, 1, json::array()});
      (r.head ? head : body).push_back({Attr(), cells});
    }
    json caption = {nullptr, json::array()};
    // One body, with no row-head columns and no head rows of its own.
    json bodies = json::array({{Attr(), 0, json::array(), body}});
    return Node("Table",
                {Attr(), caption, colspecs, {Attr(), head}, bodies, {Attr(), json::array()}});
  }

  json ParagraphJson(const ModelParagraph& p) {
    json inlines = json::array();
    if (!p.label.empty()) {
      json label = json::array();
      Words(Utf8FromHost(p.label), label);
      inlines.push_back(Node("Span", {Attr("", {"label"}), label}));
      inlines.push_back(Node("Space"));
    }
    AttributeState state = stream::NoneState();
    Content(p.content, state, 255, inlines);
    std::string tag = p.tag;
    json pairs = json::array();
    // A leading marker byte becomes an attribute and is cut from the name: "\x02Body" gives tag
    // "Body" and tag-marker "style-header". A tag that is the marker alone leaves no tag
    // attribute.
    if (!tag.empty() && (tag[0] == '\x01' || tag[0] == '\x02')) {
      pairs.push_back({"tag-marker", tag[0] == '\x01' ? "default-tag" : "style-header"});
      tag.erase(0, 1);
    }
    // json::array makes the pair one element; a bare brace list could be taken as two elements to
    // insert.
    if (!tag.empty()) pairs.insert(pairs.begin(), json::array({"tag", Utf8FromHost(tag)}));
    if (p.tableFlags != 0) {
      const char* name = TableTagName(p.tableFlags);
      pairs.push_back({"table", name != nullptr ? name : std::to_string(p.tableFlags)});
    }
    json span = Node("Span", {Attr("", json::array(), pairs), inlines});
    // The lookup takes the tag as the document holds it, before the marker is cut or the text
    // converted.
    auto heading = profile_.headings.find(p.tag);
    if (heading != profile_.headings.end())
      return Node("Header", {heading->second, Attr(), {span}});
    return Node("Para", {span});
  }

  // Wraps a run of inlines in the constructors and Span that its formatting needs.
  json Formatted(json inlines, const AttributeState& s) {
    uint32_t style = EffectiveStyle(s);
    // Each call wraps what the calls before it made, so the order of the lines is the nesting:
    // bold italic text becomes Strong around Emph around the words.
    auto wrap = [&](const char* type) { inlines = json::array({Node(type, inlines)}); };
    if (style & stream::kStyleV) wrap("Subscript");
    if (style & stream::kStyleCaret) wrap("Superscript");
    if (style & stream::kStyleS) wrap("SmallCaps");
    if (style & stream::kStyleX) wrap("Strikeout");
    if (style & stream::kUGroupBits) wrap("Underline");
    if (style & stream::kStyleI) wrap("Emph");
    int weight = WeightNumber(s);
    if (weight >= 6) wrap("Strong");
    json pairs = json::array();
    if (s.fontId != -1) {
      std::string name;
      // The last font listed with this id gives the name; an id not listed is written as its
      // number.
      for (const auto& f : profile_.host.fonts)
        if (f.id == s.fontId) name = f.name;
      pairs.push_back({"font", name.empty() ? std::to_string(s.fontId) : Utf8FromHost(name)});
    }
    if (s.size != -1) {
      char buf[32];
      // 10500 gives "10.5" and 12000 gives "12".
      std::snprintf(buf, sizeof buf, "%g", s.size / 1000.0);
      pairs.push_back({"font-size", buf});
    }
    // Weights 4 and 7 need no attribute, as plain text and Strong already say them. Weight 6 gives
    // Strong and "600"; weight 3 gives "300" alone.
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
    if (pairs.empty()) return inlines;
    return json::array({Node("Span", {Attr("", json::array(), pairs), inlines})});
  }

  // Runs of the same formatting are gathered, so that text split by a
  // record that changes nothing reads as one piece.
  struct Pending {
    json inlines = json::array();
    AttributeState state = stream::NoneState();
  };

  void Emit(json inlines, const AttributeState& s, Pending& run, json& out) {
    // The run is flushed before its state is replaced, since Flush formats it with the old one.
    // Comparing states here, not at the format record, lets a change that is undone before the
    // next text leave the run whole.
    if (!run.inlines.empty() && !stream::StatesEqual(run.state, s)) Flush(run, out);
    run.state = s;
    for (auto& i : inlines) run.inlines.push_back(std::move(i));
  }

  void Flush(Pending& run, json& out) {
    // Without this return, an empty run with formatting would leave an empty constructor or Span
    // in the output.
    if (run.inlines.empty()) return;
    for (auto& i : Formatted(std::move(run.inlines), run.state)) out.push_back(std::move(i));
    run.inlines = json::array();
  }

  void Content(const std::vector<Element>& content, AttributeState& state, uint8_t itemCode,
               json& out) {
    // The state belongs to the caller and carries on after the return. itemCode serves only to
    // choose the table in which an object's text is looked up.
    Pending pending;
    for (const Element& e : content) {
      json run = json::array();
      switch (e.kind) {
        case Element::Kind::kText:
          Words(Utf8FromHost(e.bytes), run);
          Emit(run, state, pending, out);
          break;
        case Element::Kind::kCode:
          if (e.code == stream::kLineBreak) {
            // Breaks and special characters go through Emit like words, so they stay inside the
            // formatting around them. Codes not named here are dropped.
            Emit({Node("LineBreak")}, state, pending, out);
          } else if (e.code == stream::kTab) {
            // A tab becomes a Space in a Span of class "tab", so a reader that ignores the class
            // still sees a gap.
            Emit({Node("Span", {Attr("", {"tab"}), {Node("Space")}})}, state, pending, out);
          } else if (e.code == stream::kFixedSpace) {
            Emit({Node("Str", "\u00a0")}, state, pending, out);
          } else if (e.code == stream::kMinusCode) {
            Emit({Node("Str", "\u00ad")}, state, pending, out);
          }
          break;
        case Element::Kind::kFormat:
          state = e.state;
          break;
        case Element::Kind::kRaw:
          break;
        case Element::Kind::kObject: {
          // Objects and items are added to out directly, so the text gathered before them must be
          // written first to keep the order.
          Flush(pending, out);
          const auto& texts = itemCode == stream::kReferenceItem ? profile_.host.referenceTexts
                                                                 : profile_.host.objectTexts;
          auto it = texts.find(e.handle);
          // An object without a text is named by its handle: handle 12 reads "object 12".
          Words(it != texts.end() ? Utf8FromHost(it->second) : "object " + std::to_string(e.handle),
                run);
          out.push_back(Node("Span", {Attr("", {"object"}), run}));
          break;
        }
        case Element::Kind::kItem: {
          Flush(pending, out);
          const Item& item = e.item.front();
          AttributeState inner =
              stream::NoneState();  // an item's content starts from no formatting
          // The content and what follows it share one state, so formatting still on at the end of
          // the first goes on into the second. The outer state is untouched, and text after the
          // item continues as before it.
          Content(item.content, inner, item.code, run);
          Content(item.after, inner, item.code, run);
          char letter = ItemLetter(item.code);
          // The outer json::array keeps this a list of pairs; a plain brace list of such pairs
          // would become an object.
          json pairs = json::array(
              {json::array({"letter", letter != 0 ? std::string(1, letter) : std::string()}),
               json::array({"code", std::to_string(item.code)})});
          out.push_back(Node("Span", {Attr("", {"item"}, pairs), run}));
          break;
        }
      }
    }
    // Writes the last run, which no later change of state would flush.
    Flush(pending, out);
  }

  // Held by reference: the profile must outlive the writer.
  const ToolProfile& profile_;
  LayoutStream layout_;
  BlockTree tree_;
  Document held_;  // the paragraphs of the table being held
  size_t heldBytes_ = 0;
  size_t depth_ = 0;
  size_t blocks_ = 0;
  size_t splits_ = 0;
  std::string* out_ = nullptr;
};

}  // namespace

struct PandocWriter::Impl {
  explicit Impl(const ToolProfile& profile) : writer(profile) {}
  Writer writer;
};

PandocWriter::PandocWriter(const ToolProfile& profile) : impl_(std::make_unique<Impl>(profile)) {}
// Defined here, where Impl is complete, as unique_ptr needs to delete it.
PandocWriter::~PandocWriter() = default;
// The writer appends to out and does not read it back, so a caller may take the text away between
// calls.
void PandocWriter::Begin(std::string& out) { impl_->writer.Begin(out); }
void PandocWriter::Paragraph(const ModelParagraph& p, std::string& out) {
  impl_->writer.Paragraph(p, out);
}
void PandocWriter::End(std::string& out) { impl_->writer.End(out); }
size_t PandocWriter::splitTables() const { return impl_->writer.splits(); }

json PandocDocument(const Document& document, const ToolProfile& profile) {
  // The whole text is built and then parsed, so this result has the same content as the streamed
  // one, at the cost of holding both the text and the tree for a moment.
  std::string out;
  PandocWriter w(profile);
  w.Begin(out);
  for (const ModelParagraph& p : document.paragraphs) w.Paragraph(p, out);
  w.End(out);
  return json::parse(out);
}

}  // namespace tagtext::tool
