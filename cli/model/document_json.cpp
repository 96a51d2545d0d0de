// The document model <-> JSON: the writer gives each element its readable
// fields; the reader checks every key and value and names the JSON path of
// the first fault.
#include "cli/model/document_json.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "cli/support/host_text.h"
#include "platform/fast_paths.h"

namespace tagtext::tool {

using nlohmann::json;
using ojson = nlohmann::ordered_json;  // written documents keep their keys in reading order
using namespace tagtext::stream;

namespace {

// Two lowercase digits a byte with a blank between bytes, so 0x0A 0xFF gives "0a ff". The loop
// takes each byte as unsigned char: as a signed one, 0xFF would make a negative index into
// kDigits. One() skips the blanks when it reads the text back.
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

// One letter a bit, lowest bit first: 5 has bits 0 and 2 set and gives "IV". Bits above the tenth
// are dropped here, so FormatJson tests the value against kAllStyleBits before it calls.
std::string StyleText(uint32_t bits) {
  std::string out;
  for (int i = 0; i < 10; ++i)
    if (bits & (1u << i)) out += kStyleLetters[i];
  return out;
}

// The same scheme over six bits. A mask of 64 or more has bits without a letter, and FormatJson
// writes that as a number.
std::string InheritText(uint8_t mask) {
  std::string out;
  for (int i = 0; i < 6; ++i)
    if (mask & (1u << i)) out += kInheritLetters[i];
  return out;
}

using Layout = ColourComponents;
Layout ColourLayout(uint16_t model) { return ColourComponentsOf(model); }

// J is json for ColourToJson and ojson for FormatJson, so one body serves both key orders.
template <class J>
J ColourJson(const ColourRecord& c) {
  J components = J::array();
  const uint8_t* b = c.components;
  // The model number alone decides how the four component bytes are cut up. Colour() makes the
  // same choice when it stores them, so a new layout has to be added in both places.
  switch (ColourLayout(c.model)) {
    case Layout::kTwoWords:
      components = {Load16(b), Load16(b + 2)};
      break;
    case Layout::kWordTwoBytes:
      components = {Load16(b), b[2], b[3]};
      break;
    case Layout::kByteSignedSignedByte:
      // The cast turns the middle two bytes into signed numbers: a stored 251 is written as -5.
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

// The first font with the id gives the name. An empty result means that none was found, and
// FormatJson then writes the id without a name.
std::string FontName(const host::HostSettings& host, int32_t id) {
  for (const auto& f : host.fonts)
    if (f.id == id) return f.name;
  return "";
}

ojson FormatJson(const AttributeState& s, const host::HostSettings& host) {
  ojson j = ojson::object();
  j["kind"] = "format";
  // Each field is left out while it holds its "not set" value, and Format() starts from
  // NoneState() before it applies the keys that are present.
  if (s.fontId != -1) {
    ojson font = {{"id", s.fontId}};
    std::string name = FontName(host, s.fontId);
    if (!name.empty()) font["name"] = Utf8FromHost(name);
    j["font"] = font;
  }
  if (s.size != -1) {
    // Sizes are held in thousandths. A whole number of points is written as an integer, 12000 as
    // 12; other sizes go through a double, 10500 as 10.5.
    if (s.size % 1000 == 0) {
      j["size"] = s.size / 1000;
    } else {
      j["size"] = s.size / 1000.0;
    }
  }
  if (s.weightBits != stream::kBitsNone) {
    int weight = 0;
    // Looks for the one digit whose weight bits equal the whole value. A value that matches no
    // digit leaves weight at 0 and is written as plain bits, so nothing of it is lost.
    for (int n = 1; n <= 9; ++n)
      if (s.weightBits == stream::WeightOfDigit(static_cast<uint32_t>(n))) weight = n;
    if (weight != 0) {
      j["weight"] = weight;
    } else {
      j["weightBits"] = s.weightBits;
    }
  }
  if (s.styleBits != stream::kBitsNone) {
    if ((s.styleBits & ~stream::kAllStyleBits) == 0) {
      j["style"] = StyleText(s.styleBits);
    } else {
      j["styleBits"] = s.styleBits;
    }
  }
  // A mask below 64 fits the six letters exactly. A mask of 0 gives an empty string, which
  // Letters() reads back as 0.
  if (s.inheritMask != kAllInherited) {
    if (s.inheritMask < 64) {
      j["inherit"] = InheritText(s.inheritMask);
    } else {
      j["inheritMask"] = s.inheritMask;
    }
  }
  if (!IsInitialColour(s.colour)) j["colour"] = ColourJson<ojson>(s.colour);
  if (s.jValue != 0) j["j"] = s.jValue;
  if (s.percentValue != 0) j["percent"] = s.percentValue;
  return j;
}

// Declared ahead because ItemJson and ContentJson call each other: an item holds content, and
// content may hold items.
ojson ContentJson(const std::vector<Element>& content, const host::HostSettings& host);

ojson ItemJson(const Item& item, const host::HostSettings& host) {
  ojson j = ojson::object();
  j["kind"] = "item";
  // A code without a letter makes ItemLetter return zero, and the key is left out. The number is
  // written in both cases; ItemElement() accepts the pair as long as the two agree.
  if (char letter = ItemLetter(item.code)) j["letter"] = std::string(1, letter);
  j["code"] = item.code;
  j["content"] = ContentJson(item.content, host);
  // A length is present when the parser could not split the item at its counted end. Without one,
  // the encoder works the length out from the content.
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
        // CodeName gives null for a code outside its table. The stream parser and One() both make
        // code elements from named codes only, which this line depends on.
        out.push_back({{"kind", "code"}, {"code", CodeName(e.code)}});
        break;
      case Element::Kind::kFormat:
        out.push_back(FormatJson(e.state, host));
        break;
      case Element::Kind::kObject:
        out.push_back({{"kind", "object"}, {"handle", e.handle}});
        break;
      case Element::Kind::kItem:
        // A kItem element keeps its item as the first entry of a vector, so front() needs that
        // vector to be filled.
        out.push_back(ItemJson(e.item.front(), host));
        break;
    }
  }
  return out;
}

// --- JSON -> model ------------------------------------------------------------

}  // namespace

// The walk steps over records, item heads and object references whole, so a byte inside one of
// them that equals the end code does not count as the end.
size_t ExportEndPlain(const std::vector<uint8_t>& s) {
  size_t p = 0;
  while (p < s.size()) {
    uint8_t b = s[p];
    if (b == kEndOfParagraph) return p;
    if (b == kRecord) {
      p += kRecordSize;
    } else if (b == kItemBegin) {
      // A stream cut off right after the item's first byte has no code to read; 0 stands in, which
      // keeps the lookup inside the stream.
      uint8_t code = p + kItemCodeOffset < s.size() ? s[p + kItemCodeOffset] : 0;
      // This step and the record step can carry p past the end of a truncated stream. The bounds
      // test before s[p] and the loop condition both allow for that, and the result is then
      // s.size().
      p += kItemHeadSize;
      if (HasTrait(code, kMayHoldObject) && p < s.size() && s[p] == kObjectReference)
        p += kObjectReferenceSize;
    } else {
      ++p;
    }
  }
  return s.size();
}

size_t ExportEnd(const std::vector<uint8_t>& s) {
  // The walk stops only on a byte that is the end code, so a stream that
  // holds no such byte anywhere (nearly every one) ends at its size; one
  // search of the whole stream tells, where the walk costs a branch a byte.
  if constexpr (kFastPathsBuilt) {
    // The empty test comes first because data() of an empty vector may be null, which memchr must
    // not be given. A hit proves nothing by itself, since the byte may lie inside a record, so the
    // full walk still runs then.
    if (s.empty() || std::memchr(s.data(), kEndOfParagraph, s.size()) == nullptr) return s.size();
  }
  return ExportEndPlain(s);
}

namespace {

class Reader {
 public:
  Reader(const host::HostSettings& host, std::string* error) : host_(host), error_(error) {}

  // Paragraphs are appended to doc as they are read. After a failure doc still holds those before
  // the fault, so callers should use it only when this returns true.
  bool Document(const json& j, tool::Document& doc) {
    if (!j.is_object()) return Fail("", "a document is a JSON object");
    if (!Keys(j, "", {"format", "version", "paragraphs"})) return false;
    // The format and version keys may be missing, but a wrong value is refused. The contains()
    // test has to come first: operator[] on a const json must not be asked for an absent key.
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
  // Returning false lets callers write "return Fail(...)" in one step. The path of the document
  // itself is empty and is shown as "/"; a null error_ drops the message.
  bool Fail(const std::string& path, const std::string& message) {
    if (error_ != nullptr) *error_ = (path.empty() ? std::string("/") : path) + ": " + message;
    return false;
  }

  // j must already be known to be an object, because key() throws on the iterators of other
  // values. ItemElement() and Format() rely on the check One() makes for them.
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
      // The comparison is made unsigned, before the cast. A number such as 18446744073709551615
      // would turn into -1 as an int64_t and no longer look too large.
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
    // The conversion to host bytes can fail, and its own explanation in `what` then becomes the
    // message. The NUL test runs on the converted bytes, which are what the model stores.
    if (!HostFromUtf8(text, bytes, &what)) return Fail(path, what);
    if (bytes.find('\0') != std::string::npos) return Fail(path, "holds a NUL character");
    return true;
  }

 public:
  // Keys that are missing leave p's fields alone, so p should come in freshly made, as both
  // callers pass it.
  bool Paragraph(const json& j, const std::string& path, ModelParagraph& p) {
    if (!j.is_object()) return Fail(path, "a paragraph is a JSON object");
    if (!Keys(j, path, {"tag", "tagMarker", "label", "table", "content", "terminated"}))
      return false;
    if (j.contains("tag") && !HostText(j["tag"], path + "/tag", p.tag)) return false;
    // This must follow the tag: HostText() fills p.tag, and the marker byte then goes in front of
    // it. With no tag given, the marker byte becomes the whole tag.
    if (j.contains("tagMarker")) {
      std::string marker;
      if (!String(j["tagMarker"], path + "/tagMarker", marker)) return false;
      if (marker == "default-tag") {
        p.tag.insert(p.tag.begin(), kDefaultTagMarkerByte);
      } else if (marker == "style-header") {
        p.tag.insert(p.tag.begin(), kHeaderMarkerByte);
      } else {
        return Fail(path + "/tagMarker", "is \"default-tag\" or \"style-header\"");
      }
    }
    if (j.contains("label") && !HostText(j["label"], path + "/label", p.label)) return false;
    if (j.contains("table")) {
      const json& t = j["table"];
      if (t.is_string()) {
        std::string name = t.get<std::string>();
        // TableTagByName returns 0 for a name it does not know, hence the test. A table given as a
        // number may be 0.
        p.tableFlags = TableTagByName(name);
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
    // The null item code marks content outside an item's counted part, where no object reference
    // is allowed.
    return Content(j["content"], path + "/content", p.content, nullptr);
  }

 private:
  // `itemCode` is set for the counted content of an item (an object
  // reference may stand first there).
  bool Content(const json& j, const std::string& path, std::vector<Element>& out,
               const uint8_t* itemCode) {
    if (!j.is_array()) return Fail(path, "content is a list");
    for (size_t i = 0; i < j.size(); ++i) {
      std::string at = path + "/" + std::to_string(i);
      bool objectAllowed =
          itemCode != nullptr && i == 0 && stream::HasTrait(*itemCode, stream::kMayHoldObject);
      if (!One(j[i], at, out, objectAllowed)) return false;
    }
    return true;
  }

  // The element is built in a local and appended at the very end, so a faulty one does not reach
  // `out`.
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
      // The bytes are compared as unsigned char. With a signed char, host bytes from 128 up would
      // be negative and be refused as control characters.
      for (unsigned char c : e.bytes)
        if (c < 32)
          return Fail(path + "/text",
                      "text holds no control characters: use a code or raw element");
      e.kind = Element::Kind::kText;
    } else if (kind == "code") {
      if (!Keys(j, path, {"kind", "code"})) return false;
      std::string name;
      // When String() fails, the Fail() here replaces its message, so a missing code and a code of
      // the wrong type read the same to the user.
      if (!j.contains("code") || !String(j["code"], path + "/code", name))
        return Fail(path + "/code", "names a stream code");
      int code = CodeByName(name);
      if (code < 0) return Fail(path + "/code", "unknown stream code \"" + name + "\"");
      e.code = static_cast<uint8_t>(code);
      e.kind = Element::Kind::kCode;
    } else if (kind == "format") {
      e.kind = Element::Kind::kFormat;
      if (!Format(j, path, e.state)) return false;
    } else if (kind == "item") {
      e.kind = Element::Kind::kItem;
      e.item.emplace_back();
      // Items recurse through Content() for both their content and what follows it, so this bounds
      // the call stack as well as the model. The check stands before the increment, which leaves
      // depth_ balanced on refusal.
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
      // Blanks are skipped wherever they stand, so "1b 0a" and "1b0a" give the same bytes. For
      // "1b", value goes from 1 to 1 * 16 + 11 = 27, and the second digit completes the byte.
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
      // A digit left without its partner has not been stored, so an odd count is an error. An
      // empty string passes and gives an element with no bytes.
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
      // The size is counted in UTF-8 bytes, so a letter outside ASCII takes more than one and is
      // reported as unknown.
      code = letter.size() == 1 ? ItemCodeByLetter(letter[0]) : -1;
      if (code < 0) return Fail(path + "/letter", "unknown item letter \"" + letter + "\"");
    }
    if (j.contains("code")) {
      int64_t v = 0;
      if (!Integer(j["code"], path + "/code", 0, 255, v)) return false;
      // code is still -1 when no letter was given, and the number then stands alone. With both
      // keys present they must name the same item.
      if (code >= 0 && v != code) return Fail(path + "/code", "the code and the letter disagree");
      code = static_cast<int>(v);
    }
    if (code < 0) return Fail(path, "an item has a letter or a code");
    // Set before the content is read, because Content() receives a pointer to this field to decide
    // whether an object reference may come first.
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
    // The encoder writes the length it works out into 16 bits: 65,534 bytes and 1 more make
    // 65,535, the most that fits, and a longer content would wrap. A length given in the JSON is
    // written as it stands, so the test is skipped.
    if (!item.length && EncodedSize(item.content) + 1 > 65535)
      return Fail(path + "/content", "an item's counted content holds at most 65,534 bytes");
    return true;
  }

  // "IV" with the style letters gives 1 | 4 = 5. Order does not matter and a repeated letter
  // changes nothing. The count keeps the terminating NUL of `letters` out of the search, so a NUL
  // in the text is an unknown letter.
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
      // is_number() also lets fractions in, so that Integer() can refuse them with its own
      // message. The id is not looked up among the host's fonts.
      if (f.is_number()) {
        if (!Integer(f, at, INT32_MIN, INT32_MAX, v)) return false;
        s.fontId = static_cast<int32_t>(v);
      } else if (f.is_string() || (f.is_object() && !f.contains("id") && f.contains("name"))) {
        // A bare string and an object with just a name share this search. The name is turned into
        // host bytes first, the form in which the fonts are compared, and the first match wins.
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
        // With an id present, the id alone decides; a name beside it, as FormatJson writes, is
        // accepted without being compared.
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
      // Rounding absorbs the small error of a decimal fraction held in a double. The range test
      // that follows is written as a negated "inside", so that a NaN, for which every comparison
      // is false, is refused too.
      double thousandths = std::round(points * 1000.0);
      // The record holds thousandths of a point in 32 bits: up to 2,147,483.647 points.
      if (!(thousandths >= INT32_MIN && thousandths <= INT32_MAX))
        return Fail(path + "/size",
                    "the size is out of range: a size holds at most 2147483.647 "
                    "points");
      // Tells a rounding error from a real fourth decimal: 10.5 gives 10500 with no remainder,
      // while 0.0005 gives 0.5, which is 0.5 away from its rounded value and is refused.
      if (std::fabs(points * 1000.0 - thousandths) > 1e-6)
        return Fail(path + "/size", "wants points with at most three decimals");
      s.size = static_cast<int32_t>(thousandths);
    }
    if (j.contains("weight")) {
      if (!Integer(j["weight"], path + "/weight", 1, 9, v)) return false;
      // Integer() keeps v in 1-9, which the analyzer does not follow.
      s.weightBits = 1u << (v - 1);  // NOLINT(clang-analyzer-core.UndefinedBinaryOperatorResult)
    }
    // Read after "weight", so the plain bits win when both keys are given. "styleBits" and
    // "inheritMask" override their letter forms in the same way.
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
      // Letters() fills 32 bits while the mask has 8, hence the local. Six letters reach at most
      // 63, so the cast loses nothing.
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
    // Fields the JSON leaves out keep these starting values, including the component bytes when
    // "components" is missing.
    InitColour(c);
    int64_t v = 0;
    if (j.contains("palette")) {
      if (!Integer(j["palette"], path + "/palette", INT32_MIN, INT32_MAX, v)) return false;
      auto it = host_.palette.find(static_cast<int32_t>(v));
      if (it == host_.palette.end())
        return Fail(path + "/palette", "the host has no colour " + std::to_string(v));
      // The palette entry is copied whole, so any other key beside "palette" would have no effect;
      // the next test refuses it instead of ignoring it.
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
    // The layout follows from the model, so the model has to be read before the components can be
    // counted or ranged.
    Layout layout = ColourLayout(c.model);
    size_t want = layout == Layout::kTwoWords ? 2 : layout == Layout::kWordTwoBytes ? 3 : 4;
    if (!k.is_array() || k.size() != want)
      return Fail(
          at, "model " + std::to_string(c.model) + " has " + std::to_string(want) + " components");
    // All the numbers are read and checked before the first byte is stored, so a bad component
    // leaves c.components as InitColour() set it.
    int64_t n[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < want; ++i) {
      // Words take 0 to 65535, the two signed bytes -128 to 127, and the other bytes 0 to 255. In
      // the layout of one word and two bytes, just the first number is a word.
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
      // The two layouts of four single bytes meet here. A signed -5 is stored as 251, which
      // ColourJson casts back to -5.
      default:
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(n[i]);
    }
    return true;
  }

 private:
  // Held by reference, so the settings must outlive the Reader. The functions below use a Reader
  // as a temporary within one statement.
  const host::HostSettings& host_;
  std::string* error_;
  // The number of items open around the element being read; One() raises and lowers it.
  int depth_ = 0;
};

}  // namespace

json ColourToJson(const ColourRecord& colour) { return ColourJson<json>(colour); }

bool ColourFromJson(const json& j, const std::string& path, ColourRecord& colour,
                    std::string* error) {
  // With the palette emptied, a "palette" key fails as a colour the host does not have, since this
  // function is given no host. The static is built once, on the first call.
  static const host::HostSettings kNoPalette = [] {
    host::HostSettings s;
    s.palette.clear();
    return s;
  }();
  return Reader(kNoPalette, error).Colour(j, path, colour);
}

ojson ParagraphToJson(const ModelParagraph& p, const host::HostSettings& host) {
  ojson j = ojson::object();
  std::string tag = p.tag;
  const char* marker = nullptr;
  // The marker is one byte at the front of the tag. It is written as a key of its own and cut from
  // the text, and Paragraph() puts it back in front.
  if (StartsWithTagMarker(tag)) {
    marker = tag[0] == kDefaultTagMarkerByte ? "default-tag" : "style-header";
    tag.erase(0, 1);
  }
  j["tag"] = Utf8FromHost(tag);
  if (marker != nullptr) j["tagMarker"] = marker;
  j["label"] = Utf8FromHost(p.label);
  if (p.tableFlags != 0) {
    // Flags that match no named tag come back as null and are written as a number, a form the
    // reader also takes.
    if (const char* name = TableTagName(p.tableFlags)) {
      j["table"] = name;
    } else {
      j["table"] = p.tableFlags;
    }
  }
  j["content"] = ContentJson(p.content, host);
  if (!p.terminated) j["terminated"] = false;
  return j;
}

ojson DocumentHeaderJson() { return ojson{{"format", "tagtext-document"}, {"version", 1}}; }

ojson ToJson(const Document& document, const host::HostSettings& host) {
  ojson paragraphs = ojson::array();
  for (const auto& p : document.paragraphs) paragraphs.push_back(ParagraphToJson(p, host));
  // The header comes first because ordered_json keeps insertion order: format, version, then
  // paragraphs.
  ojson j = DocumentHeaderJson();
  j["paragraphs"] = std::move(paragraphs);
  return j;
}

bool CheckExportable(const ModelParagraph& p, const std::string& path, std::string* error) {
  // Encoded without the closing end code, which the search would otherwise report as an end inside
  // the content.
  return CheckExportable(p, EncodeContent(p.content, false), path, error);
}

bool CheckExportable(const ModelParagraph& p, const std::vector<uint8_t>& stream,
                     const std::string& path, std::string* error) {
  size_t end = ExportEnd(stream);
  if (end >= stream.size()) return true;
  // Adds up the encoded sizes until they pass the offending byte. With five bytes of text and then
  // an end code, end is 5: the first element brings `at` to 5, the second to 6, so the message
  // names /content/1. A code inside an item is reported under the outermost item.
  size_t at = 0, element = 0;
  for (; element < p.content.size(); ++element) {
    at += EncodedSize({p.content[element]});
    if (at > end) break;
  }
  if (error != nullptr)
    *error = path + "/content/" + std::to_string(element) +
             ": holds an end-of-paragraph code (byte " + std::to_string(end) +
             " of the paragraph), where the export would end the paragraph and lose the rest";
  return false;
}

bool ExportInputFromImport(host::DeliveredParagraph& d, host::ExportInput& e) {
  std::vector<uint8_t>& s = d.stream;
  // The content without the end code, as CheckExportable sees it encoded.
  const bool ends = !s.empty() && s.back() == kEndOfParagraph;
  if (ends) s.pop_back();
  const bool whole = ExportEnd(s) >= s.size();
  // Added after the check, which would otherwise stop on it. It also closes a stream that came
  // without an end code, as ExportInputFor does. On refusal it stays if the stream had one and is
  // removed if not, which restores d.stream.
  s.push_back(kEndOfParagraph);
  if (!whole) {
    if (!ends) s.pop_back();
    return false;
  }
  // The padding goes on after the end code and before the move, once d can no longer be refused.
  host::PadStreamEnd(s);
  e.stream = std::move(s);
  e.tagName = std::move(d.tagName);
  e.labelText = std::move(d.labelText);
  e.tableFlags = d.tableFlag;
  return true;
}

bool ParagraphFromJson(const json& j, const std::string& path, const host::HostSettings& host,
                       ModelParagraph& paragraph, std::string* error) {
  // Cleared first so that nothing from an earlier paragraph survives in fields the JSON omits.
  // After a failure it may hold the part read so far.
  paragraph = ModelParagraph{};
  return Reader(host, error).Paragraph(j, path, paragraph);
}

bool FromJson(const json& j, const host::HostSettings& host, Document& document,
              std::string* error) {
  document = Document{};
  return Reader(host, error).Document(j, document);
}

}  // namespace tagtext::tool
