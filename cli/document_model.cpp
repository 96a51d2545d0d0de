// Paragraph streams <-> the document model <-> JSON.
//
// The parser gives every byte of a stream one element: text runs, named
// stream codes, attribute records (as the formatting they carry), item frames
// (found by nesting, the way the importer writes them), object references,
// and raw bytes for whatever the readable kinds cannot carry. The encoder
// writes each element's bytes back in order, so the round trip is exact.
#include "cli/document_model.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tagtext::tool {

using nlohmann::json;
using ojson = nlohmann::ordered_json;  // written documents keep their keys in reading order
using namespace tagtext::stream;

namespace {

// Items nested deeper than this are kept as raw frame heads and flat
// content: a stream may hold thousands of item begins, and the model's
// readers and writers recurse once per level.
constexpr int kMaxItemDepth = 200;

// Item letters by item code, as the import reads them.
constexpr char kItemLetters[] = "ISFA&!ERBMVODTX[]N=GQU";
constexpr size_t kItemCodes = sizeof kItemLetters - 1;
// Padding counts by item code (item 7: itemLength + 50).
constexpr uint8_t kItemPadding[kItemCodes] = {0,   0, 0,   0,  0, 0, 0, 50, 1, 0, 0,
                                              150, 0, 160, 64, 0, 0, 0, 0,  0, 0, 0};
constexpr char kStyleLetters[] = "IUV^XSO=LA";  // style bits 1 to 512
constexpr char kInheritLetters[] =
    "IUOXAV";  // inheritMask bits 1 to 32, by the group's first letter

// Windows-1252, bytes 0x80-0x9F; the five without a character keep their C1 code point.
constexpr uint16_t kHighCodes[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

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

constexpr const char* kTableTags[9] = {"Z_TBL_BEG",     "Z_TBL_END",      "Z_TBL_ROW_BEG",
                                       "Z_TBL_ROW_END", "Z_TBL_CELL_BEG", "Z_TBL_CELL_END",
                                       "Z_TBL_HEAD",    "Z_TBL_BODY",     "Z_TBL_COL_TAGS"};

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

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
  ContentParser(const uint8_t* s, size_t limit) : s_(s), limit_(limit) {}

  std::vector<Element> Run() {
    std::vector<Element> out;
    bool closed = false;
    Sequence(0, nullptr, out, closed);
    return out;
  }

 private:
  struct Frame {
    size_t codePos;
    size_t countedEnd;
    uint8_t code;
    bool marked = false;  // the counted end was met on an element boundary
    size_t markIndex = 0;
    uint32_t padding = 0;
  };

  static Element& Push(std::vector<Element>& out, Element::Kind kind) {
    out.emplace_back().kind = kind;
    return out.back();
  }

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

  size_t Sequence(size_t pos, Frame* f, std::vector<Element>& out, bool& closed) {
    closed = false;
    while (pos < limit_) {
      if (AtCountedEnd(f, pos)) {
        f->marked = true;
        f->markIndex = out.size();
        while (pos < limit_ && s_[pos] == 0) {
          ++f->padding;
          ++pos;
        }
        continue;
      }
      uint8_t b = s_[pos];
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
      if (b == kRecord && pos + kRecordSize <= limit_) {
        if (IsReadableRecord(s_ + pos)) {
          Push(out, Element::Kind::kFormat).state = RecordState(s_ + pos);
        } else {
          Raw(out, f, s_ + pos, kRecordSize);
        }
        pos += kRecordSize;
        continue;
      }
      if (b == kObjectReference && f != nullptr && pos == f->codePos + 1 &&
          (f->code == 6 || f->code == 7) && pos + kObjectReferenceSize <= limit_) {
        Push(out, Element::Kind::kObject).handle = Load32(s_ + pos + 1);
        pos += kObjectReferenceSize;
        continue;
      }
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
    f.countedEnd = f.codePos + length;
    std::vector<Element> all;
    bool closed = false;
    size_t after = Sequence(begin + kItemHeadSize, &f, all, closed);

    Item item;
    item.code = f.code;
    item.open = !closed;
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
      if (f.marked) {
        item.content.assign(
            std::make_move_iterator(all.begin()),
            std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(f.markIndex)));
        if (f.padding > 0) {
          Element& zeros = Push(item.content, Element::Kind::kRaw);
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

size_t EncodedSize(const std::vector<Element>& content) {
  std::vector<uint8_t> scratch;
  Encode(content, scratch);
  return scratch.size();
}

void EncodeItem(const Item& item, std::vector<uint8_t>& out) {
  size_t head = out.size();
  out.insert(out.end(), {kItemBegin, 0, 0, item.code});
  Encode(item.content, out);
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
        EncodeItem(e.item.front(), out);
        break;
    }
  }
}

// --- JSON ---------------------------------------------------------------------

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string StyleText(uint32_t bits) {
  std::string out;
  for (int i = 0; i < 10; ++i)
    if (bits & (1u << i)) out += kStyleLetters[i];
  return out;
}

std::string InheritText(uint8_t mask) {
  std::string out;
  for (int i = 0; i < 6; ++i)
    if (mask & (1u << i)) out += kInheritLetters[i];
  return out;
}

// The component layout of a colour model, as the listing shows it.
enum class Layout { kTwoWords, kWordTwoBytes, kByteSignedSignedByte, kFourBytes };
Layout ColourLayout(uint16_t model) {
  switch (model) {
    case 1:
    case 8:
      return Layout::kTwoWords;
    case 6:
    case 7:
      return Layout::kWordTwoBytes;
    case 12:
      return Layout::kByteSignedSignedByte;
    default:
      return Layout::kFourBytes;
  }
}

template <class J>
J ColourJson(const ColourRecord& c) {
  J components = J::array();
  const uint8_t* b = c.components;
  switch (ColourLayout(c.model)) {
    case Layout::kTwoWords:
      components = {Load16(b), Load16(b + 2)};
      break;
    case Layout::kWordTwoBytes:
      components = {Load16(b), b[2], b[3]};
      break;
    case Layout::kByteSignedSignedByte:
      components = {b[0], static_cast<int8_t>(b[1]), static_cast<int8_t>(b[2]), b[3]};
      break;
    case Layout::kFourBytes:
      components = {b[0], b[1], b[2], b[3]};
      break;
  }
  return J{{"model", c.model},
           {"second", c.secondValue},
           {"third", c.thirdValue},
           {"components", components}};
}

std::string FontName(const host::HostSettings& host, int32_t id) {
  for (const auto& f : host.fonts)
    if (f.id == id) return f.name;
  return "";
}

ojson FormatJson(const AttributeState& s, const host::HostSettings& host) {
  ojson j = ojson::object();
  j["kind"] = "format";
  if (s.fontId != -1) {
    ojson font = {{"id", s.fontId}};
    std::string name = FontName(host, s.fontId);
    if (!name.empty()) font["name"] = Utf8FromHost(name);
    j["font"] = font;
  }
  if (s.size != -1) {
    if (s.size % 1000 == 0) {
      j["size"] = s.size / 1000;
    } else {
      j["size"] = s.size / 1000.0;
    }
  }
  if (s.weightBits != 0xFFFFFFFFu) {
    int weight = 0;
    for (int n = 1; n <= 9; ++n)
      if (s.weightBits == (1u << (n - 1))) weight = n;
    if (weight != 0) {
      j["weight"] = weight;
    } else {
      j["weightBits"] = s.weightBits;
    }
  }
  if (s.styleBits != 0xFFFFFFFFu) {
    if ((s.styleBits & ~0x3FFu) == 0) {
      j["style"] = StyleText(s.styleBits);
    } else {
      j["styleBits"] = s.styleBits;
    }
  }
  if (s.inheritMask != kAllInherited) {
    if (s.inheritMask < 64) {
      j["inherit"] = InheritText(s.inheritMask);
    } else {
      j["inheritMask"] = s.inheritMask;
    }
  }
  ColourRecord initial;
  InitColour(initial);
  if (std::memcmp(&s.colour, &initial, sizeof initial) != 0)
    j["colour"] = ColourJson<ojson>(s.colour);
  if (s.jValue != 0) j["j"] = s.jValue;
  if (s.percentValue != 0) j["percent"] = s.percentValue;
  return j;
}

ojson ContentJson(const std::vector<Element>& content, const host::HostSettings& host);

ojson ItemJson(const Item& item, const host::HostSettings& host) {
  ojson j = ojson::object();
  j["kind"] = "item";
  if (char letter = ItemLetter(item.code)) j["letter"] = std::string(1, letter);
  j["code"] = item.code;
  j["content"] = ContentJson(item.content, host);
  if (item.length) j["length"] = *item.length;
  if (item.padding) j["padding"] = *item.padding;
  if (!item.after.empty()) j["after"] = ContentJson(item.after, host);
  if (item.open) j["open"] = true;
  return j;
}

ojson ContentJson(const std::vector<Element>& content, const host::HostSettings& host) {
  ojson out = ojson::array();
  for (const Element& e : content) {
    switch (e.kind) {
      case Element::Kind::kText:
        out.push_back({{"kind", "text"}, {"text", Utf8FromHost(e.bytes)}});
        break;
      case Element::Kind::kRaw:
        out.push_back({{"kind", "raw"}, {"bytes", Hex(e.bytes)}});
        break;
      case Element::Kind::kCode:
        out.push_back({{"kind", "code"}, {"code", CodeName(e.code)}});
        break;
      case Element::Kind::kFormat:
        out.push_back(FormatJson(e.state, host));
        break;
      case Element::Kind::kObject:
        out.push_back({{"kind", "object"}, {"handle", e.handle}});
        break;
      case Element::Kind::kItem:
        out.push_back(ItemJson(e.item.front(), host));
        break;
    }
  }
  return out;
}

// --- JSON -> model ------------------------------------------------------------

class Reader {
 public:
  Reader(const host::HostSettings& host, std::string* error) : host_(host), error_(error) {}

  bool Document(const json& j, tool::Document& doc) {
    if (!j.is_object()) return Fail("", "a document is a JSON object");
    if (!Keys(j, "", {"format", "version", "paragraphs"})) return false;
    if (j.contains("format") && j["format"] != "tagtext-document")
      return Fail("/format", "the format is \"tagtext-document\"");
    if (j.contains("version") && j["version"] != 1)
      return Fail("/version", "only version 1 is known");
    if (!j.contains("paragraphs") || !j["paragraphs"].is_array())
      return Fail("/paragraphs", "a document holds a list of paragraphs");
    const json& list = j["paragraphs"];
    for (size_t i = 0; i < list.size(); ++i) {
      ModelParagraph p;
      if (!Paragraph(list[i], "/paragraphs/" + std::to_string(i), p)) return false;
      doc.paragraphs.push_back(std::move(p));
    }
    return true;
  }

 private:
  bool Fail(const std::string& path, const std::string& message) {
    if (error_ != nullptr) *error_ = (path.empty() ? std::string("/") : path) + ": " + message;
    return false;
  }

  bool Keys(const json& j, const std::string& path, std::initializer_list<const char*> known) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      bool ok = false;
      for (const char* k : known) ok = ok || it.key() == k;
      if (!ok) return Fail(path + "/" + it.key(), "unknown key");
    }
    return true;
  }

  bool Integer(const json& j, const std::string& path, int64_t low, int64_t high, int64_t& value) {
    if (!j.is_number_integer()) return Fail(path, "wants a whole number");
    if (j.is_number_unsigned()) {
      uint64_t u = j.get<uint64_t>();
      if (u > static_cast<uint64_t>(high))
        return Fail(path,
                    "wants a number from " + std::to_string(low) + " to " + std::to_string(high));
      value = static_cast<int64_t>(u);
      return true;
    }
    value = j.get<int64_t>();
    if (value < low || value > high)
      return Fail(path,
                  "wants a number from " + std::to_string(low) + " to " + std::to_string(high));
    return true;
  }

  bool String(const json& j, const std::string& path, std::string& value) {
    if (!j.is_string()) return Fail(path, "wants a string");
    value = j.get<std::string>();
    return true;
  }

  // A tag name or label: host bytes, no NUL.
  bool HostText(const json& j, const std::string& path, std::string& bytes) {
    std::string text, what;
    if (!String(j, path, text)) return false;
    if (!HostFromUtf8(text, bytes, &what)) return Fail(path, what);
    if (bytes.find('\0') != std::string::npos) return Fail(path, "holds a NUL character");
    return true;
  }

  bool Paragraph(const json& j, const std::string& path, ModelParagraph& p) {
    if (!j.is_object()) return Fail(path, "a paragraph is a JSON object");
    if (!Keys(j, path, {"tag", "tagMarker", "label", "table", "content", "terminated"}))
      return false;
    if (j.contains("tag") && !HostText(j["tag"], path + "/tag", p.tag)) return false;
    if (j.contains("tagMarker")) {
      std::string marker;
      if (!String(j["tagMarker"], path + "/tagMarker", marker)) return false;
      if (marker == "default-tag") {
        p.tag.insert(p.tag.begin(), '\x01');
      } else if (marker == "style-header") {
        p.tag.insert(p.tag.begin(), '\x02');
      } else {
        return Fail(path + "/tagMarker", "is \"default-tag\" or \"style-header\"");
      }
    }
    if (j.contains("label") && !HostText(j["label"], path + "/label", p.label)) return false;
    if (j.contains("table")) {
      const json& t = j["table"];
      if (t.is_string()) {
        std::string name = t.get<std::string>();
        p.tableFlags = 0;
        for (int i = 0; i < 9; ++i)
          if (name == kTableTags[i]) p.tableFlags = 0x800u << i;
        if (p.tableFlags == 0) return Fail(path + "/table", "unknown table tag \"" + name + "\"");
      } else {
        int64_t v = 0;
        if (!Integer(t, path + "/table", 0, 0xFFFFFFFF, v)) return false;
        p.tableFlags = static_cast<uint32_t>(v);
      }
    }
    if (j.contains("terminated")) {
      if (!j["terminated"].is_boolean()) return Fail(path + "/terminated", "wants true or false");
      p.terminated = j["terminated"].get<bool>();
    }
    if (!j.contains("content")) return true;
    return Content(j["content"], path + "/content", p.content, nullptr);
  }

  // `itemCode` is set for the counted content of an item (an object
  // reference may stand first there).
  bool Content(const json& j, const std::string& path, std::vector<Element>& out,
               const uint8_t* itemCode) {
    if (!j.is_array()) return Fail(path, "content is a list");
    for (size_t i = 0; i < j.size(); ++i) {
      std::string at = path + "/" + std::to_string(i);
      bool objectAllowed = itemCode != nullptr && i == 0 && (*itemCode == 6 || *itemCode == 7);
      if (!One(j[i], at, out, objectAllowed)) return false;
    }
    return true;
  }

  bool One(const json& j, const std::string& path, std::vector<Element>& out, bool objectAllowed) {
    if (!j.is_object()) return Fail(path, "a content element is a JSON object");
    if (!j.contains("kind") || !j["kind"].is_string())
      return Fail(path + "/kind", "every content element has a kind");
    std::string kind = j["kind"].get<std::string>();
    Element e;
    if (kind == "text") {
      if (!Keys(j, path, {"kind", "text"})) return false;
      std::string what;
      if (!j.contains("text")) return Fail(path + "/text", "missing");
      if (!HostText(j["text"], path + "/text", e.bytes)) return false;
      for (unsigned char c : e.bytes)
        if (c < 32)
          return Fail(path + "/text",
                      "text holds no control characters: use a code or raw element");
      e.kind = Element::Kind::kText;
    } else if (kind == "code") {
      if (!Keys(j, path, {"kind", "code"})) return false;
      std::string name;
      if (!j.contains("code") || !String(j["code"], path + "/code", name))
        return Fail(path + "/code", "names a stream code");
      bool found = false;
      for (const auto& c : kCodeNames)
        if (name == c.name) {
          e.code = c.code;
          found = true;
        }
      if (!found) return Fail(path + "/code", "unknown stream code \"" + name + "\"");
      e.kind = Element::Kind::kCode;
    } else if (kind == "format") {
      e.kind = Element::Kind::kFormat;
      if (!Format(j, path, e.state)) return false;
    } else if (kind == "item") {
      e.kind = Element::Kind::kItem;
      e.item.emplace_back();
      if (depth_ >= kMaxItemDepth)
        return Fail(path, "items nest at most " + std::to_string(kMaxItemDepth) + " deep");
      ++depth_;
      bool ok = ItemElement(j, path, e.item.back());
      --depth_;
      if (!ok) return false;
    } else if (kind == "object") {
      if (!Keys(j, path, {"kind", "handle"})) return false;
      if (!objectAllowed)
        return Fail(path, "an object reference stands only first in an item with code 6 or 7");
      int64_t v = 0;
      if (!j.contains("handle")) return Fail(path + "/handle", "missing");
      if (!Integer(j["handle"], path + "/handle", 0, 0xFFFFFFFF, v)) return false;
      e.kind = Element::Kind::kObject;
      e.handle = static_cast<uint32_t>(v);
    } else if (kind == "raw") {
      if (!Keys(j, path, {"kind", "bytes"})) return false;
      std::string hex;
      if (!j.contains("bytes") || !String(j["bytes"], path + "/bytes", hex))
        return Fail(path + "/bytes", "wants hex digits");
      int nibbles = 0, value = 0;
      for (char c : hex) {
        if (c == ' ') continue;
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return Fail(path + "/bytes", "wants pairs of hex digits");
        value = value * 16 + d;
        if (++nibbles % 2 == 0) {
          e.bytes += static_cast<char>(value);
          value = 0;
        }
      }
      if (nibbles % 2 != 0) return Fail(path + "/bytes", "wants pairs of hex digits");
      e.kind = Element::Kind::kRaw;
    } else {
      return Fail(path + "/kind", "unknown content kind \"" + kind + "\"");
    }
    out.push_back(std::move(e));
    return true;
  }

  bool ItemElement(const json& j, const std::string& path, Item& item) {
    if (!Keys(j, path, {"kind", "letter", "code", "content", "length", "padding", "after", "open"}))
      return false;
    int code = -1;
    if (j.contains("letter")) {
      std::string letter;
      if (!String(j["letter"], path + "/letter", letter)) return false;
      const char* hit = letter.size() == 1 ? std::strchr(kItemLetters, letter[0]) : nullptr;
      if (hit == nullptr || letter[0] == '\0')
        return Fail(path + "/letter", "unknown item letter \"" + letter + "\"");
      code = static_cast<int>(hit - kItemLetters);
    }
    if (j.contains("code")) {
      int64_t v = 0;
      if (!Integer(j["code"], path + "/code", 0, 255, v)) return false;
      if (code >= 0 && v != code) return Fail(path + "/code", "the code and the letter disagree");
      code = static_cast<int>(v);
    }
    if (code < 0) return Fail(path, "an item has a letter or a code");
    item.code = static_cast<uint8_t>(code);
    if (j.contains("content") &&
        !Content(j["content"], path + "/content", item.content, &item.code))
      return false;
    int64_t v = 0;
    if (j.contains("length")) {
      if (!Integer(j["length"], path + "/length", 0, 65535, v)) return false;
      item.length = static_cast<uint16_t>(v);
    }
    if (j.contains("padding")) {
      if (!Integer(j["padding"], path + "/padding", 0, 65535, v)) return false;
      item.padding = static_cast<uint32_t>(v);
    }
    if (j.contains("after") && !Content(j["after"], path + "/after", item.after, nullptr))
      return false;
    if (j.contains("open")) {
      if (!j["open"].is_boolean()) return Fail(path + "/open", "wants true or false");
      item.open = j["open"].get<bool>();
    }
    if (!item.length && EncodedSize(item.content) + 1 > 65535)
      return Fail(path + "/content", "an item's counted content holds at most 65,534 bytes");
    return true;
  }

  bool Letters(const std::string& text, const char* letters, size_t count, const std::string& path,
               uint32_t& bits) {
    bits = 0;
    for (char c : text) {
      const void* hit = std::memchr(letters, c, count);
      if (hit == nullptr) return Fail(path, std::string("unknown letter \"") + c + "\"");
      bits |= 1u << (static_cast<const char*>(hit) - letters);
    }
    return true;
  }

  bool Format(const json& j, const std::string& path, AttributeState& s) {
    if (!Keys(j, path,
              {"kind", "font", "size", "weight", "weightBits", "style", "styleBits", "inherit",
               "inheritMask", "colour", "j", "percent"}))
      return false;
    s = NoneState();
    int64_t v = 0;
    if (j.contains("font")) {
      const json& f = j["font"];
      std::string at = path + "/font";
      if (f.is_number()) {
        if (!Integer(f, at, INT32_MIN, INT32_MAX, v)) return false;
        s.fontId = static_cast<int32_t>(v);
      } else if (f.is_string() || (f.is_object() && !f.contains("id") && f.contains("name"))) {
        const json& n = f.is_string() ? f : f["name"];
        std::string name;
        if (!HostText(n, f.is_string() ? at : at + "/name", name)) return false;
        bool found = false;
        for (const auto& font : host_.fonts)
          if (font.name == name) {
            s.fontId = font.id;
            found = true;
            break;
          }
        if (!found) return Fail(at, "the host has no font \"" + n.get<std::string>() + "\"");
      } else if (f.is_object()) {
        if (!Keys(f, at, {"id", "name"})) return false;
        if (!f.contains("id")) return Fail(at, "a font has an id or a name");
        if (!Integer(f["id"], at + "/id", INT32_MIN, INT32_MAX, v)) return false;
        s.fontId = static_cast<int32_t>(v);
      } else {
        return Fail(at, "wants a font id, a font name or {\"id\": N, \"name\": NAME}");
      }
    }
    if (j.contains("size")) {
      const json& z = j["size"];
      if (!z.is_number()) return Fail(path + "/size", "wants a size in points");
      double points = z.get<double>();
      double thousandths = std::round(points * 1000.0);
      if (!(thousandths >= INT32_MIN && thousandths <= INT32_MAX) ||
          std::fabs(points * 1000.0 - thousandths) > 1e-6)
        return Fail(path + "/size", "wants points with at most three decimals");
      s.size = static_cast<int32_t>(thousandths);
    }
    if (j.contains("weight")) {
      if (!Integer(j["weight"], path + "/weight", 1, 9, v)) return false;
      s.weightBits = 1u << (v - 1);
    }
    if (j.contains("weightBits")) {
      if (!Integer(j["weightBits"], path + "/weightBits", 0, 0xFFFFFFFF, v)) return false;
      s.weightBits = static_cast<uint32_t>(v);
    }
    std::string text;
    if (j.contains("style")) {
      if (!String(j["style"], path + "/style", text) ||
          !Letters(text, kStyleLetters, 10, path + "/style", s.styleBits))
        return false;
    }
    if (j.contains("styleBits")) {
      if (!Integer(j["styleBits"], path + "/styleBits", 0, 0xFFFFFFFF, v)) return false;
      s.styleBits = static_cast<uint32_t>(v);
    }
    if (j.contains("inherit")) {
      uint32_t bits = 0;
      if (!String(j["inherit"], path + "/inherit", text) ||
          !Letters(text, kInheritLetters, 6, path + "/inherit", bits))
        return false;
      s.inheritMask = static_cast<uint8_t>(bits);
    }
    if (j.contains("inheritMask")) {
      if (!Integer(j["inheritMask"], path + "/inheritMask", 0, 255, v)) return false;
      s.inheritMask = static_cast<uint8_t>(v);
    }
    if (j.contains("colour") && !Colour(j["colour"], path + "/colour", s.colour)) return false;
    if (j.contains("j")) {
      if (!Integer(j["j"], path + "/j", 0, 255, v)) return false;
      s.jValue = static_cast<uint8_t>(v);
    }
    if (j.contains("percent")) {
      if (!Integer(j["percent"], path + "/percent", -128, 127, v)) return false;
      s.percentValue = static_cast<int8_t>(v);
    }
    return true;
  }

 public:
  bool Colour(const json& j, const std::string& path, ColourRecord& c) {
    if (!j.is_object()) return Fail(path, "a colour is a JSON object");
    if (!Keys(j, path, {"model", "second", "third", "components", "palette"})) return false;
    InitColour(c);
    int64_t v = 0;
    if (j.contains("palette")) {
      if (!Integer(j["palette"], path + "/palette", INT32_MIN, INT32_MAX, v)) return false;
      auto it = host_.palette.find(static_cast<int32_t>(v));
      if (it == host_.palette.end())
        return Fail(path + "/palette", "the host has no colour " + std::to_string(v));
      c = it->second;
      if (j.size() > 1) return Fail(path, "a colour from the palette has no other fields");
      return true;
    }
    if (!j.contains("model")) return Fail(path + "/model", "missing");
    if (!Integer(j["model"], path + "/model", 0, 65535, v)) return false;
    c.model = static_cast<uint16_t>(v);
    if (j.contains("second")) {
      if (!Integer(j["second"], path + "/second", 0, 65535, v)) return false;
      c.secondValue = static_cast<uint16_t>(v);
    }
    if (j.contains("third")) {
      if (!Integer(j["third"], path + "/third", 0, 0xFFFFFFFF, v)) return false;
      c.thirdValue = static_cast<uint32_t>(v);
    }
    if (!j.contains("components")) return true;
    const json& k = j["components"];
    std::string at = path + "/components";
    Layout layout = ColourLayout(c.model);
    size_t want = layout == Layout::kTwoWords ? 2 : layout == Layout::kWordTwoBytes ? 3 : 4;
    if (!k.is_array() || k.size() != want)
      return Fail(
          at, "model " + std::to_string(c.model) + " has " + std::to_string(want) + " components");
    int64_t n[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < want; ++i) {
      bool word = (layout == Layout::kTwoWords) || (layout == Layout::kWordTwoBytes && i == 0);
      bool sign = layout == Layout::kByteSignedSignedByte && (i == 1 || i == 2);
      if (!Integer(k[i], at + "/" + std::to_string(i), sign ? -128 : 0,
                   word   ? 65535
                   : sign ? 127
                          : 255,
                   n[i]))
        return false;
    }
    uint8_t* b = c.components;
    switch (layout) {
      case Layout::kTwoWords:
        Store16(b, static_cast<uint16_t>(n[0]));
        Store16(b + 2, static_cast<uint16_t>(n[1]));
        break;
      case Layout::kWordTwoBytes:
        Store16(b, static_cast<uint16_t>(n[0]));
        b[2] = static_cast<uint8_t>(n[1]);
        b[3] = static_cast<uint8_t>(n[2]);
        break;
      default:
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(n[i]);
    }
    return true;
  }

 private:
  const host::HostSettings& host_;
  std::string* error_;
  int depth_ = 0;
};

}  // namespace

json ColourToJson(const ColourRecord& colour) { return ColourJson<json>(colour); }

bool ColourFromJson(const json& j, const std::string& path, ColourRecord& colour,
                    std::string* error) {
  static const host::HostSettings kNoPalette = [] {
    host::HostSettings s;
    s.palette.clear();
    return s;
  }();
  return Reader(kNoPalette, error).Colour(j, path, colour);
}

const char* CodeName(uint8_t code) {
  for (const auto& c : kCodeNames)
    if (c.code == code) return c.name;
  return nullptr;
}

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

std::string Utf8FromHost(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0xA0) {
      AppendUtf8(out, kHighCodes[c - 0x80]);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

bool HostFromUtf8(const std::string& text, std::string& bytes, std::string* what) {
  bytes.clear();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  auto fail = [&](const std::string& message) {
    if (what != nullptr) *what = message;
    return false;
  };
  for (size_t i = 0; i < n;) {
    uint32_t cp = s[i];
    size_t extra = cp < 0x80         ? 0
                   : (cp >> 5) == 6  ? 1
                   : (cp >> 4) == 14 ? 2
                   : (cp >> 3) == 30 ? 3
                                     : 4;
    if (extra == 4 || i + extra >= n) return fail("is not UTF-8");
    if (extra > 0) cp &= 0x3Fu >> extra;
    for (size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return fail("is not UTF-8");
      cp = (cp << 6) | (s[i + k] & 0x3Fu);
    }
    i += extra + 1;
    int byte = -1;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      byte = static_cast<int>(cp);
    } else {
      for (int k = 0; k < 32; ++k)
        if (kHighCodes[k] == cp) byte = 0x80 + k;
    }
    if (byte < 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "the character U+%04X has no Windows-1252 byte",
                    static_cast<unsigned>(cp));
      return fail(buf);
    }
    bytes += static_cast<char>(byte);
  }
  return true;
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
    e.stream = EncodeContent(p.content, true);
    // The module finds the end of a stream by its end-of-paragraph code: a
    // run of them after it keeps a record or object reference that raw
    // bytes left unfinished from reading past the stream.
    host::PadStreamEnd(e.stream);
    out.push_back(std::move(e));
  }
  return out;
}

ojson ToJson(const Document& document, const host::HostSettings& host) {
  ojson paragraphs = ojson::array();
  for (const auto& p : document.paragraphs) {
    ojson j = ojson::object();
    std::string tag = p.tag;
    const char* marker = nullptr;
    if (!tag.empty() && (tag[0] == '\x01' || tag[0] == '\x02')) {
      marker = tag[0] == '\x01' ? "default-tag" : "style-header";
      tag.erase(0, 1);
    }
    j["tag"] = Utf8FromHost(tag);
    if (marker != nullptr) j["tagMarker"] = marker;
    j["label"] = Utf8FromHost(p.label);
    if (p.tableFlags != 0) {
      if (const char* name = TableTagName(p.tableFlags)) {
        j["table"] = name;
      } else {
        j["table"] = p.tableFlags;
      }
    }
    j["content"] = ContentJson(p.content, host);
    if (!p.terminated) j["terminated"] = false;
    paragraphs.push_back(std::move(j));
  }
  return ojson{
      {"format", "tagtext-document"}, {"version", 1}, {"paragraphs", std::move(paragraphs)}};
}

namespace {

// One content element per line; an item too long for one line opens its
// content lists on lines of their own.
void WriteContent(const ojson& list, const std::string& indent, std::string& out);

void WriteElement(const ojson& e, const std::string& indent, std::string& out) {
  std::string flat = e.dump(-1, ' ', false, json::error_handler_t::strict);
  if (flat.size() + indent.size() <= 110 || e.value("kind", "") != "item") {
    out += indent + flat;
    return;
  }
  out += indent + "{";
  bool first = true;
  for (auto it = e.begin(); it != e.end(); ++it) {
    out += first ? "" : ", ";
    first = false;
    out += ojson(it.key()).dump() + ": ";
    if (it.value().is_array()) {
      WriteContent(it.value(), indent + "  ", out);
    } else {
      out += it.value().dump();
    }
  }
  out += "}";
}

void WriteContent(const ojson& list, const std::string& indent, std::string& out) {
  if (list.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (size_t i = 0; i < list.size(); ++i) {
    WriteElement(list[i], indent, out);
    out += i + 1 < list.size() ? ",\n" : "\n";
  }
  out += indent.substr(0, indent.size() - 2) + "]";
}

}  // namespace

std::string FormatDocumentJson(const ojson& document) {
  std::string out = "{\n";
  for (auto it = document.begin(); it != document.end(); ++it) {
    if (it != document.begin()) out += ",\n";
    out += "  " + ojson(it.key()).dump() + ": ";
    if (it.key() != "paragraphs" || !it.value().is_array()) {
      out += it.value().dump();
      continue;
    }
    const ojson& paragraphs = it.value();
    out += paragraphs.empty() ? "[" : "[\n";
    for (size_t i = 0; i < paragraphs.size(); ++i) {
      const ojson& p = paragraphs[i];
      out += "    {";
      bool first = true;
      for (auto f = p.begin(); f != p.end(); ++f) {
        out += first ? "" : ", ";
        first = false;
        out += ojson(f.key()).dump() + ": ";
        if (f.key() == "content" && f.value().is_array()) {
          WriteContent(f.value(), "        ", out);
        } else {
          out += f.value().dump();
        }
      }
      out += i + 1 < paragraphs.size() ? "},\n" : "}\n";
    }
    out += paragraphs.empty() ? "]" : "  ]";
  }
  return out + "\n}\n";
}

bool FromJson(const json& j, const host::HostSettings& host, Document& document,
              std::string* error) {
  document = Document{};
  return Reader(host, error).Document(j, document);
}

bool ParseJsonText(const std::string& text, json& j, std::string* error) {
  try {
    j = json::parse(text);
    return true;
  } catch (const json::parse_error& e) {
    size_t line = 1, column = 1;
    size_t end = e.byte == 0 ? 0 : std::min(text.size(), static_cast<size_t>(e.byte - 1));
    for (size_t i = 0; i < end; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string what = e.what();
    // The library's own message after its "parse error at ...: " prefix.
    size_t colon = what.find(": ", what.find("parse error"));
    if (colon != std::string::npos) what = what.substr(colon + 2);
    if (error != nullptr)
      *error = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
    return false;
  }
}

}  // namespace tagtext::tool
