// Paragraph streams <-> the document model.
//
// The parser gives every byte of a stream one element: text runs, named
// stream codes, attribute records (as the formatting they carry), item frames
// (found by nesting, the way the importer writes them), object references,
// and raw bytes for whatever the readable kinds cannot carry. The encoder
// writes each element's bytes back in order, so the round trip is exact.
#include "cli/document_model.h"

#include <cstring>

namespace tagtext::tool {

using namespace tagtext::stream;

namespace {

// Item letters by item code, as the import reads them.
constexpr char kItemLetters[] = "ISFA&!ERBMVODTX[]N=GQU";
// Leaves out the string's closing NUL, so the letters give 22 codes, 0 to 21, and the padding
// table below has to keep the same length.
constexpr size_t kItemCodes = sizeof kItemLetters - 1;
// Padding counts by item code (item 7: itemLength + 50).
constexpr uint8_t kItemPadding[kItemCodes] = {0,   0, 0,   0,  0, 0, 0, 50, 1, 0, 0,
                                              150, 0, 160, 64, 0, 0, 0, 0,  0, 0, 0};

struct CodeNameEntry {
  uint8_t code;
  const char* name;
};
// Serves both directions of the name lookup, and also decides what the parser keeps as a code
// element: a control byte not listed here and not part of a larger structure ends up raw.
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

// Entry i stands for the flag 0x800 << i, so the order is part of the format: 0x2000 is entry 2,
// Z_TBL_ROW_BEG.
constexpr const char* kTableTags[9] = {"Z_TBL_BEG",     "Z_TBL_END",      "Z_TBL_ROW_BEG",
                                       "Z_TBL_ROW_END", "Z_TBL_CELL_BEG", "Z_TBL_CELL_END",
                                       "Z_TBL_HEAD",    "Z_TBL_BODY",     "Z_TBL_COL_TAGS"};

// Tests the bytes that the formatting state has no place for. A record that differs in any of them
// is kept raw, since encoding it from its state would not give the same bytes back. Reads up to
// index 35, so the caller checks the size first.
bool IsReadableRecord(const uint8_t* r) {
  return r[2] == 0 && r[3] == 0 && r[35] == kRecord && r[34] == r[24];
}

AttributeState RecordState(const uint8_t* r) {
  AttributeState s = DecodeRecord(r);
  s.colour.thirdValue = Load32(r + 24);  // the whole value; byte 34 agrees with its low byte
  return s;
}

// --- stream -> model --------------------------------------------------------

class ContentParser {
 public:
  // Keeps the pointer without copying, so the bytes must outlive the parser. The limit already
  // leaves out a final end-of-paragraph code.
  ContentParser(const uint8_t* s, size_t limit) : s_(s), limit_(limit) {}

  std::vector<Element> Run() {
    std::vector<Element> out;
    bool closed = false;
    Sequence(0, nullptr, out, closed);
    return out;
  }

 private:
  // What one open item needs while its content is read. The counted end is where the stored length
  // says the content stops; the item end code may come later, after padding and further elements.
  struct Frame {
    size_t codePos;
    size_t countedEnd;
    uint8_t code;
    bool marked = false;  // the counted end was met on an element boundary
    // Number of elements read before the counted end; ItemFrame splits the list here into content
    // and what follows.
    size_t markIndex = 0;
    uint32_t padding = 0;
  };

  static Element& Push(std::vector<Element>& out, Element::Kind kind) {
    out.emplace_back().kind = kind;
    return out.back();
  }

  // Joins neighbouring raw bytes into one element, except across the counted end. Joining there
  // would pull bytes from after the mark into the content and shift the split.
  void Raw(std::vector<Element>& out, const Frame* f, const uint8_t* bytes, size_t n) {
    bool split = f != nullptr && f->marked && f->markIndex == out.size();
    if (!out.empty() && out.back().kind == Element::Kind::kRaw && !split) {
      out.back().bytes.append(reinterpret_cast<const char*>(bytes), n);
      return;
    }
    Push(out, Element::Kind::kRaw).bytes.assign(reinterpret_cast<const char*>(bytes), n);
  }

  bool AtCountedEnd(const Frame* f, size_t pos) const {
    return f != nullptr && !f->marked && pos == f->countedEnd;
  }

  // Reads elements until the limit or the end code of frame f, and returns the position after what
  // it consumed. It recurses through ItemFrame for nested items; closed stays false if the limit
  // came first.
  size_t Sequence(size_t pos, Frame* f, std::vector<Element>& out, bool& closed) {
    closed = false;
    while (pos < limit_) {
      // Tested between elements, so a record or nested item that runs across the counted end
      // leaves the frame unmarked, and ItemFrame then keeps the stored length.
      if (AtCountedEnd(f, pos)) {
        f->marked = true;
        f->markIndex = out.size();
        // Zeros directly at the counted end are counted as padding rather than becoming raw
        // elements.
        while (pos < limit_ && s_[pos] == 0) {
          ++f->padding;
          ++pos;
        }
        continue;
      }
      uint8_t b = s_[pos];
      // A text run also stops at the counted end, so that the mark can fall inside what would
      // otherwise be one run. The test at the loop top ensures that each run takes at least one
      // byte.
      if (b >= 32) {
        size_t start = pos;
        while (pos < limit_ && s_[pos] >= 32 && !AtCountedEnd(f, pos)) ++pos;
        Push(out, Element::Kind::kText)
            .bytes.assign(reinterpret_cast<const char*>(s_ + start), pos - start);
        continue;
      }
      if (b == kItemEnd && f != nullptr) {
        closed = true;
        return pos + 1;
      }
      // A record cut off by the limit fails this test, and its bytes are then read one element at
      // a time by the other branches.
      if (b == kRecord && pos + kRecordSize <= limit_) {
        if (IsReadableRecord(s_ + pos)) {
          Push(out, Element::Kind::kFormat).state = RecordState(s_ + pos);
        } else {
          Raw(out, f, s_ + pos, kRecordSize);
        }
        pos += kRecordSize;
        continue;
      }
      // An object reference counts as one just in the first position after the item code, and for
      // items 6 and 7. Elsewhere the same byte falls through to the branches below.
      if (b == kObjectReference && f != nullptr && pos == f->codePos + 1 &&
          (f->code == 6 || f->code == 7) && pos + kObjectReferenceSize <= limit_) {
        Push(out, Element::Kind::kObject).handle = Load32(s_ + pos + 1);
        pos += kObjectReferenceSize;
        continue;
      }
      // The depth bound limits the recursion. Past it, or when the head is cut off, the begin byte
      // is not opened as a frame and the bytes after it are read as ordinary elements.
      if (b == kItemBegin && pos + kItemHeadSize <= limit_ && depth_ < kMaxItemDepth) {
        ++depth_;
        pos = ItemFrame(pos, out);
        --depth_;
        continue;
      }
      if (CodeName(b) != nullptr) {
        Push(out, Element::Kind::kCode).code = b;
        ++pos;
        continue;
      }
      Raw(out, f, s_ + pos, 1);  // a byte without meaning, or an item end with no open item
      ++pos;
    }
    return pos;
  }

  size_t ItemFrame(size_t begin, std::vector<Element>& out) {
    Frame f;
    f.codePos = begin + 3;
    f.code = s_[begin + 3];
    uint16_t length = Load16(s_ + begin + 1);
    // The length counts from the code byte, so 1 means empty content and 0 can never be met. It
    // may point past the limit, which does no harm as it is compared with positions and not used
    // to read.
    f.countedEnd = f.codePos + length;
    std::vector<Element> all;
    bool closed = false;
    size_t after = Sequence(begin + kItemHeadSize, &f, all, closed);

    Item item;
    item.code = f.code;
    item.open = !closed;
    // The regular case: the encoder can work the length out again from the content, so it is not
    // stored. Padding is stored when it differs from the default; item 7 with length 6 and 56
    // zeros needs no entry.
    if (f.marked && closed) {
      item.content.assign(
          std::make_move_iterator(all.begin()),
          std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(f.markIndex)));
      item.after.assign(std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(f.markIndex)),
                        std::make_move_iterator(all.end()));
      if (f.padding != DefaultPadding(f.code, length)) item.padding = f.padding;
    } else {
      // The counted end is not on an element boundary, lies past the item
      // end, or the frame is open: keep the length and all the content.
      item.length = length;
      // An open item whose counted end was met: the zeros go back between the two halves as raw
      // bytes, because the encoder adds no default padding once a length is given.
      if (f.marked) {
        item.content.assign(
            std::make_move_iterator(all.begin()),
            std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(f.markIndex)));
        if (f.padding > 0) {
          Element& zeros = Push(item.content, Element::Kind::kRaw);
          zeros.bytes.assign(f.padding, '\0');
        }
        for (size_t i = f.markIndex; i < all.size(); ++i) {
          // Raw left apart at the mark can be joined now, as the split no longer matters.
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
    Element& e = Push(out, Element::Kind::kItem);
    e.item.push_back(std::move(item));
    return after;
  }

  const uint8_t* s_;
  size_t limit_;
  int depth_ = 0;
};

// --- model -> stream --------------------------------------------------------

void Encode(const std::vector<Element>& content, std::vector<uint8_t>& out);

// Writes the head with a blank length, then the content, and fills the length in before padding
// and trailing elements are added, since it covers neither.
void EncodeItem(const Item& item, std::vector<uint8_t>& out) {
  // An offset rather than a pointer, because the vector may move while the content is encoded.
  size_t head = out.size();
  out.insert(out.end(), {kItemBegin, 0, 0, item.code});
  Encode(item.content, out);
  // Subtracting 3 skips the begin code and the length field: two text bytes after a four-byte head
  // give 6 - 3 = 3, the code byte plus the text.
  uint16_t length = item.length ? *item.length : static_cast<uint16_t>(out.size() - head - 3);
  Store16(out.data() + head + 1, length);
  uint32_t padding = item.padding  ? *item.padding
                     : item.length ? 0
                                   : DefaultPadding(item.code, length);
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
        uint8_t r[kObjectReferenceSize] = {kObjectReference};
        Store32(r + 1, e.handle);
        out.insert(out.end(), r, r + kObjectReferenceSize);
        break;
      }
      case Element::Kind::kItem:
        // An item element must hold an entry in its vector, as front() on an empty one is
        // undefined.
        EncodeItem(e.item.front(), out);
        break;
    }
  }
}

}  // namespace

// Encodes in full to measure, without the end-of-paragraph code that EncodeContent can add.
size_t EncodedSize(const std::vector<Element>& content) {
  std::vector<uint8_t> scratch;
  Encode(content, scratch);
  return scratch.size();
}

// The parser also uses the null result as its test for bytes that have no name.
const char* CodeName(uint8_t code) {
  for (const auto& c : kCodeNames)
    if (c.code == code) return c.name;
  return nullptr;
}

// Matches a single flag exactly; zero or a combination of flags gives null.
const char* TableTagName(uint32_t flag) {
  for (int i = 0; i < 9; ++i)
    if (flag == (0x800u << i)) return kTableTags[i];
  return nullptr;
}

char ItemLetter(uint8_t code) { return code < kItemCodes ? kItemLetters[code] : 0; }

uint32_t DefaultPadding(uint8_t code, uint16_t itemLength) {
  if (code == 7) return itemLength + 50u;
  return code < kItemCodes ? kItemPadding[code] : 0;
}

// Takes off one final end-of-paragraph code and reports it through terminated, which may be null.
// An earlier one stays in the content as a code element. Empty input gives no elements and false.
std::vector<Element> ParseContent(const uint8_t* bytes, size_t length, bool* terminated) {
  bool ends = length > 0 && bytes[length - 1] == kEndOfParagraph;
  if (terminated != nullptr) *terminated = ends;
  return ContentParser(bytes, ends ? length - 1 : length).Run();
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
  for (int i = 0; i < 9; ++i)
    if (name == kTableTags[i]) return 0x800u << i;
  return 0;
}

int ItemCodeByLetter(char letter) {
  // strchr would find the closing NUL for '\0' and return 22, which is no item code, hence the
  // guard.
  const char* hit = letter != '\0' ? std::strchr(kItemLetters, letter) : nullptr;
  return hit != nullptr ? static_cast<int>(hit - kItemLetters) : -1;
}

Document FromImport(const host::ImportRecord& record) {
  Document doc;
  for (const auto& d : record.paragraphs) {
    ModelParagraph p;
    p.tag = d.tagName;
    p.label = d.labelText;
    p.tableFlags = d.tableFlag;
    p.content = ParseContent(d.stream.data(), d.stream.size(), &p.terminated);
    doc.paragraphs.push_back(std::move(p));
  }
  return doc;
}

std::vector<host::ExportInput> ToExportInput(const Document& document) {
  std::vector<host::ExportInput> out;
  for (const auto& p : document.paragraphs) {
    host::ExportInput e;
    e.tagName = p.tag;
    e.labelText = p.label;
    e.tableFlags = p.tableFlags;
    // Passes true whatever the paragraph's own terminated flag says, as the export needs an end to
    // find.
    e.stream = EncodeContent(p.content, true);
    // The module finds the end of a stream by its end-of-paragraph code: a
    // run of them after it keeps a record or object reference that raw
    // bytes left unfinished from reading past the stream.
    e.stream.insert(e.stream.end(), kRecordSize + kObjectReferenceSize, kEndOfParagraph);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace tagtext::tool
