// Paragraph streams <-> the document model.
//
// The parser gives every byte of a stream one element: text runs, named
// stream codes, attribute records (as the formatting they carry), item frames
// (found by nesting, the way the importer writes them), object references,
// and raw bytes for whatever the readable kinds cannot carry. The encoder
// writes each element's bytes back in order, so the round trip is exact.
#include "cli/model/document_model.h"

#include <cstring>

#include "cli/support/host_text.h"
#include "host/frame_parser.h"

namespace tagtext::tool {

using namespace tagtext::stream;

namespace {

struct CodeNameEntry {
  uint8_t code;
  const char* name;
};
constexpr CodeNameEntry kCodeNames[] = {{kTab, "tab"},
                                        {kLineBreak, "line-break"},
                                        {kUnderscoreCode, "underscore"},
                                        {kTildeCode, "tilde"},
                                        {kPlusCode, "plus"},
                                        {kBarCode, "bar"},
                                        {kFixedSpace, "fixed-space"},
                                        {kMinusCode, "minus"},
                                        {kECode, "e-code"},
                                        {kEndOfParagraph, "end-of-paragraph"}};

// --- stream -> model --------------------------------------------------------

// The model's side of the frame parser: elements, with a list of its own
// for each open frame.
class ContentParser : public host::FrameVisitor {
 public:
  explicit ContentParser(const uint8_t* s) : s_(s) { levels_.emplace_back(); }

  std::vector<Element> Run(size_t limit) {
    // Room for most of a paragraph's elements (prose with formatting has
    // one in 15 to 30 bytes), so that the list seldom moves them as it grows.
    levels_.front().all.reserve(limit / 32 + 4);
    host::ParseFrames(s_, limit, *this, static_cast<size_t>(kMaxItemDepth));
    return std::move(levels_.front().all);
  }

  void Text(const uint8_t* bytes, size_t count) override {
    Push(Element::Kind::kText).bytes.assign(reinterpret_cast<const char*>(bytes), count);
  }
  void Zeros(size_t count) override {
    Level& level = levels_.back();
    if (level.atMark) {  // the padding
      level.padding = static_cast<uint32_t>(count);
      level.atMark = false;
      return;
    }
    Raw(std::string(count, '\0'));
  }
  void Record(const uint8_t* record) override {
    AttributeState state;
    if (ReadableRecord(record, state)) {
      Push(Element::Kind::kFormat).state = state;
    } else {
      Raw(std::string(reinterpret_cast<const char*>(record), kRecordSize));
    }
  }
  void Object(uint32_t handle) override { Push(Element::Kind::kObject).handle = handle; }
  void Byte(uint8_t b) override {
    if (CodeName(b) != nullptr) {
      Push(Element::Kind::kCode).code = b;
    } else {
      Raw(std::string(1, static_cast<char>(b)));  // a byte without meaning, or a stray item end
    }
  }
  void CountedEnd(const host::FrameHead&, size_t) override {
    Level& level = levels_.back();
    level.marked = true;
    level.atMark = true;
    level.markIndex = level.all.size();
  }
  void OpenItem(const host::FrameHead&) override {
    levels_.back().atMark = false;
    levels_.emplace_back();
  }
  void CloseItem(const host::FrameHead& frame, bool closed, size_t) override {
    Level f = std::move(levels_.back());
    levels_.pop_back();
    std::vector<Element>& all = f.all;
    Item item;
    item.code = frame.code;
    item.open = !closed;
    if (f.marked && closed) {
      item.content.assign(
          std::make_move_iterator(all.begin()),
          std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(f.markIndex)));
      item.after.assign(std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(f.markIndex)),
                        std::make_move_iterator(all.end()));
      if (f.padding != ItemPadding(frame.code, frame.length)) item.padding = f.padding;
    } else {
      // The counted end is not on an element boundary, lies past the item
      // end, or the frame is open: keep the length and all the content.
      item.length = frame.length;
      if (f.marked) {
        item.content.assign(
            std::make_move_iterator(all.begin()),
            std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(f.markIndex)));
        if (f.padding > 0) {
          Element& zeros = item.content.emplace_back();
          zeros.kind = Element::Kind::kRaw;
          zeros.bytes.assign(f.padding, '\0');
        }
        for (size_t i = f.markIndex; i < all.size(); ++i) {
          if (all[i].kind == Element::Kind::kRaw && !item.content.empty() &&
              item.content.back().kind == Element::Kind::kRaw) {
            item.content.back().bytes += all[i].bytes;
          } else {
            item.content.push_back(std::move(all[i]));
          }
        }
      } else {
        item.content = std::move(all);
      }
    }
    Push(Element::Kind::kItem).item.push_back(std::move(item));
  }

 private:
  struct Level {
    std::vector<Element> all;
    bool marked = false;  // the counted end was met on an element boundary
    bool atMark = false;  // nothing has come since it: zeros now are the padding
    size_t markIndex = 0;
    uint32_t padding = 0;
  };

  Element& Push(Element::Kind kind) {
    Level& level = levels_.back();
    level.atMark = false;
    level.all.emplace_back().kind = kind;
    return level.all.back();
  }

  void Raw(const std::string& bytes) {
    Level& level = levels_.back();
    std::vector<Element>& out = level.all;
    bool split = level.marked && level.markIndex == out.size();
    if (!out.empty() && out.back().kind == Element::Kind::kRaw && !split) {
      level.atMark = false;
      out.back().bytes += bytes;
      return;
    }
    Push(Element::Kind::kRaw).bytes = bytes;
  }

  const uint8_t* s_;
  std::vector<Level> levels_;
};

// --- model -> stream --------------------------------------------------------

void Encode(const std::vector<Element>& content, std::vector<uint8_t>& out);

void EncodeItem(const Item& item, std::vector<uint8_t>& out) {
  size_t head = out.size();
  out.resize(head + kItemHeadSize);
  Encode(item.content, out);
  uint16_t length =
      item.length ? *item.length : static_cast<uint16_t>(out.size() - head - kItemCodeOffset);
  tagtext_item_head(out.data() + head, item.code, length);
  uint32_t padding = item.padding  ? *item.padding
                     : item.length ? 0
                                   : ItemPadding(item.code, length);
  out.insert(out.end(), padding, 0);
  Encode(item.after, out);
  if (!item.open) out.push_back(kItemEnd);
}

void Encode(const std::vector<Element>& content, std::vector<uint8_t>& out) {
  for (const Element& e : content) {
    switch (e.kind) {
      case Element::Kind::kText:
      case Element::Kind::kRaw:
        out.insert(out.end(), e.bytes.begin(), e.bytes.end());
        break;
      case Element::Kind::kCode:
        out.push_back(e.code);
        break;
      case Element::Kind::kFormat: {
        uint8_t r[kRecordSize];
        EncodeRecord(e.state, r);
        out.insert(out.end(), r, r + kRecordSize);
        break;
      }
      case Element::Kind::kObject: {
        uint8_t r[kObjectReferenceSize];
        tagtext_object_reference(r, e.handle);
        out.insert(out.end(), r, r + kObjectReferenceSize);
        break;
      }
      case Element::Kind::kItem:
        EncodeItem(e.item.front(), out);
        break;
    }
  }
}

}  // namespace

bool ReadableRecord(const uint8_t* r, AttributeState& state) {
  if (r[TAGTEXT_RECORD_RESERVED] != 0 || r[TAGTEXT_RECORD_RESERVED + 1] != 0 ||
      r[TAGTEXT_RECORD_CLOSE] != kRecord ||
      r[TAGTEXT_RECORD_THIRD_VALUE] != r[TAGTEXT_RECORD_COLOUR + TAGTEXT_COLOUR_THIRD_VALUE])
    return false;
  state = DecodeRecord(r);
  // The whole value; the byte after the colour agrees with its low byte.
  state.colour.thirdValue = Load32(r + TAGTEXT_RECORD_COLOUR + TAGTEXT_COLOUR_THIRD_VALUE);
  return true;
}

size_t EncodedSize(const std::vector<Element>& content) {
  std::vector<uint8_t> scratch;
  Encode(content, scratch);
  return scratch.size();
}

const char* CodeName(uint8_t code) {
  for (const auto& c : kCodeNames)
    if (c.code == code) return c.name;
  return nullptr;
}

std::vector<Element> ParseContent(const uint8_t* bytes, size_t length, bool* terminated) {
  bool ends = length > 0 && bytes[length - 1] == kEndOfParagraph;
  if (terminated != nullptr) *terminated = ends;
  return ContentParser(bytes).Run(ends ? length - 1 : length);
}

std::vector<uint8_t> EncodeContent(const std::vector<Element>& content, bool terminated) {
  std::vector<uint8_t> out;
  Encode(content, out);
  if (terminated) out.push_back(kEndOfParagraph);
  return out;
}

int CodeByName(const std::string& name) {
  for (const auto& c : kCodeNames)
    if (name == c.name) return c.code;
  return -1;
}

uint32_t TableTagByName(const std::string& name) {
  for (const TableTag& tag : kTableTags)
    if (name == tag.name) return tag.flag;
  return 0;
}

int ItemCodeByLetter(char letter) {
  const uint8_t code = ItemCodeOfLetter(static_cast<uint8_t>(letter));
  return code != kNoItem ? code : -1;
}

ModelParagraph ParagraphFromImport(const host::DeliveredParagraph& d) {
  ModelParagraph p;
  p.tag = d.tagName;
  p.label = d.labelText;
  p.tableFlags = d.tableFlag;
  p.content = ParseContent(d.stream.data(), d.stream.size(), &p.terminated);
  return p;
}

host::ExportInput ExportInputFor(const ModelParagraph& p) {
  host::ExportInput e;
  e.tagName = p.tag;
  e.labelText = p.label;
  e.tableFlags = p.tableFlags;
  e.stream = EncodeContent(p.content, true);
  // The module finds the end of a stream by its end-of-paragraph code: a
  // run of them after it keeps a record or object reference that raw
  // bytes left unfinished from reading past the stream.
  host::PadStreamEnd(e.stream);
  return e;
}

Document FromImport(const host::ImportRecord& record) {
  Document doc;
  for (const auto& d : record.paragraphs) doc.paragraphs.push_back(ParagraphFromImport(d));
  return doc;
}

std::vector<host::ExportInput> ToExportInput(const Document& document) {
  std::vector<host::ExportInput> out;
  for (const auto& p : document.paragraphs) out.push_back(ExportInputFor(p));
  return out;
}

std::string FirstWords(const ModelParagraph& paragraph) {
  std::string text;
  for (const Element& e : paragraph.content) {
    if (e.kind == Element::Kind::kText) text += e.bytes;
    if (e.kind == Element::Kind::kCode) text += ' ';  // a tab, a line break: a blank
    if (text.size() > 80) break;
  }
  std::string words;
  int count = 0;
  bool cut = false;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && text[i] == ' ') ++i;
    const size_t end = std::min(text.find(' ', i), text.size());
    if (i == end) break;
    if (count == 6 || words.size() + (end - i) > 40) {
      cut = true;
      break;
    }
    words += (words.empty() ? "" : " ") + text.substr(i, end - i);
    ++count;
    i = end;
  }
  return Utf8FromHost(words) + (cut ? "..." : "");
}

}  // namespace tagtext::tool
