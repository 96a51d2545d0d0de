// The fast reader: rapidjson's SAX events fill the model directly. Every
// check of the plain reader (cli/document_json.cpp) is here too, but a
// failed one only refuses: the plain reader, run again over the input,
// gives the message, so each message has one wording, in one place.
#include "cli/json_model_reader.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/host_text.h"

namespace tagtext::tool {

namespace {

using namespace tagtext::stream;

// rapidjson's input stream over JsonInput's chunks, stepping through each
// by a pointer; the end of the input reads as NUL, which rapidjson takes for
// the end (a NUL byte in the text stops it too, and the plain reader then
// words the fault).
class Stream {
 public:
  using Ch = char;
  explicit Stream(JsonInput& in) : in_(&in) {}
  Ch Peek() const { return cur_ != end_ || Load() ? *cur_ : '\0'; }
  Ch Take() { return cur_ != end_ || Load() ? *cur_++ : '\0'; }
  size_t Tell() const { return in_->offset() + static_cast<size_t>(cur_ - start_); }
  // Hands the bytes read back to the input, before anyone else reads it.
  void Sync() const {
    in_->Consume(static_cast<size_t>(cur_ - start_));
    start_ = cur_;
  }
  // Forgets the chunk: the input was read past it by others.
  void Reset() { start_ = cur_ = end_ = nullptr; }
  // Only for in-place parsing, which is never asked for.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  size_t PutEnd(Ch*) { return 0; }

 private:
  bool Load() const {
    Sync();
    std::string_view w = in_->Window();
    start_ = cur_ = w.data();
    end_ = w.data() + w.size();
    return !w.empty();
  }
  JsonInput* in_;
  mutable const char *start_ = nullptr, *cur_ = nullptr, *end_ = nullptr;
};

// What a frame of the state machine reads.
enum class Level : uint8_t {
  kDocument,    // the document object, or the header line of JSON Lines
  kParagraphs,  // the list of paragraphs
  kParagraph,
  kContent,  // a content list
  kElement,  // a content element
  kFont,     // a format's font given as an object
  kColour,
  kComponents,  // a colour's components
};

enum class Kind : uint8_t { kNone, kText, kCode, kFormat, kItem, kObject, kRaw };

using Keys = std::array<std::string_view, 12>;
// Key 0 of every content element is "kind".
constexpr Keys kDocumentKeys = {"format", "version", "paragraphs"};
constexpr Keys kParagraphKeys = {"tag", "tagMarker", "label", "table", "content", "terminated"};
constexpr Keys kTextKeys = {"kind", "text"};
constexpr Keys kCodeKeys = {"kind", "code"};
constexpr Keys kFormatKeys = {"kind",        "font",   "size",      "weight",
                              "weightBits",  "style",  "styleBits", "inherit",
                              "inheritMask", "colour", "j",         "percent"};
constexpr Keys kItemKeys = {"kind",   "letter",  "code",  "content",
                            "length", "padding", "after", "open"};
constexpr Keys kObjectKeys = {"kind", "handle"};
constexpr Keys kRawKeys = {"kind", "bytes"};
constexpr Keys kFontKeys = {"id", "name"};
constexpr Keys kColourKeys = {"model", "second", "third", "components", "palette"};

enum DocumentKey { kFormatKey, kVersionKey, kParagraphsKey };
enum ParagraphKey { kTagKey, kTagMarkerKey, kLabelKey, kTableKey, kContentKey, kTerminatedKey };
enum FormatKey {
  kFontKey = 1,
  kSizeKey,
  kWeightKey,
  kWeightBitsKey,
  kStyleKey,
  kStyleBitsKey,
  kInheritKey,
  kInheritMaskKey,
  kColourKey,
  kJKey,
  kPercentKey
};
enum ItemKey {
  kLetterKey = 1,
  kItemCodeKey,
  kItemContentKey,
  kLengthKey,
  kPaddingKey,
  kAfterKey,
  kOpenKey
};
enum FontKey { kIdKey, kNameKey };
enum ColourKey { kModelKey, kSecondKey, kThirdKey, kComponentsKey, kPaletteKey };
constexpr int kValueKey = 1;  // "text", "code", "handle", "bytes": the one field after the kind

constexpr char kStyleLetters[] = "IUV^XSO=LA";
constexpr char kInheritLetters[] = "IUOXAV";

struct Frame {
  Level level = Level::kDocument;
  int key = -1;       // the key whose value comes next
  uint32_t seen = 0;  // the keys met, by their bit
  // kContent
  std::vector<Element>* list = nullptr;
  bool itemContent = false;  // an item's counted content: an object reference may stand first
  // kElement
  Element* element = nullptr;
  Kind kind = Kind::kNone;
  int letterCode = -1, code = -1;
  // kFont, kColour
  int64_t number = 0;
  std::string name;
  ColourRecord colour{};
  int64_t components[4] = {0, 0, 0, 0};
  size_t count = 0;

  bool Seen(int k) const { return (seen >> k) & 1u; }
};

class ModelReader {
 public:
  using Callback = std::function<bool(ModelParagraph&, const std::string&, std::string*)>;
  ModelReader(const host::HostSettings& host, const Callback& callback, const Stream& stream)
      : host_(host), callback_(callback), stream_(stream) {}

  // The next root value: a document (or the header line), or, in JSON
  // Lines, a paragraph.
  void StartRoot(bool paragraph) {
    rootIsParagraph_ = paragraph;
    depth_ = 0;
    itemDepth_ = 0;
  }
  bool stopped() const { return stopped_; }
  const std::string& message() const { return message_; }
  size_t delivered() const { return delivered_; }
  bool sawParagraphs() const { return sawParagraphs_; }
  bool sawFormat() const { return sawFormat_; }

  // --- rapidjson's handler -----------------------------------------------
  bool Null() { return false; }
  bool Bool(bool b) {
    Frame* f = Top();
    if (f == nullptr) return false;
    if (f->level == Level::kParagraph && f->key == kTerminatedKey) {
      paragraph_.terminated = b;
      return true;
    }
    if (f->level == Level::kElement && f->kind == Kind::kItem && f->key == kOpenKey) {
      f->element->item.back().open = b;
      return true;
    }
    return false;
  }
  bool Int(int i) { return Whole(i); }
  bool Uint(unsigned u) { return Whole(u); }
  bool Int64(int64_t i) { return Whole(i); }
  // Past INT64_MAX no field takes it.
  bool Uint64(uint64_t u) { return u <= INT64_MAX && Whole(static_cast<int64_t>(u)); }
  bool Double(double d) {
    Frame* f = Top();
    return f != nullptr && f->level == Level::kElement && f->kind == Kind::kFormat &&
           f->key == kSizeKey && Size(d, f->element->state);
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* s, rapidjson::SizeType n, bool) { return Text(std::string_view(s, n)); }
  bool StartObject() { return Open(true); }
  bool Key(const char* s, rapidjson::SizeType n, bool) { return KeyOf(std::string_view(s, n)); }
  bool EndObject(rapidjson::SizeType) { return CloseObject(); }
  bool StartArray() { return Open(false); }
  bool EndArray(rapidjson::SizeType) {
    --depth_;
    return true;
  }

 private:
  Frame* Top() { return depth_ > 0 ? &frames_[depth_ - 1] : nullptr; }

  Frame& Push(Level level) {
    if (frames_.size() == depth_) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.level = level;
    f.key = -1;
    f.seen = 0;
    return f;
  }

  static int Find(const Keys& keys, std::string_view k) {
    for (size_t i = 0; i < keys.size() && !keys[i].empty(); ++i)
      if (keys[i] == k) return static_cast<int>(i);
    return -1;
  }

  static const Keys& ElementKeys(Kind kind) {
    switch (kind) {
      case Kind::kText:
        return kTextKeys;
      case Kind::kCode:
        return kCodeKeys;
      case Kind::kFormat:
        return kFormatKeys;
      case Kind::kItem:
        return kItemKeys;
      case Kind::kObject:
        return kObjectKeys;
      default:
        return kRawKeys;
    }
  }

  bool KeyOf(std::string_view k) {
    Frame* f = Top();
    int i = -1;
    switch (f->level) {
      case Level::kDocument:
        i = Find(kDocumentKeys, k);
        break;
      case Level::kParagraph:
        i = Find(kParagraphKeys, k);
        break;
      case Level::kElement:
        // The kind first, so that every later key is known when it comes;
        // the plain reader takes the others.
        i = f->kind == Kind::kNone ? (k == "kind" ? 0 : -1) : Find(ElementKeys(f->kind), k);
        break;
      case Level::kFont:
        i = Find(kFontKeys, k);
        break;
      case Level::kColour:
        i = Find(kColourKeys, k);
        break;
      default:
        break;
    }
    if (i < 0 || f->Seen(i)) return false;  // unknown, or given twice
    f->key = i;
    f->seen |= 1u << i;
    return true;
  }

  bool Open(bool object) {
    Frame* f = Top();
    if (f == nullptr) {
      if (!object) return false;
      if (rootIsParagraph_) return BeginParagraph();
      Push(Level::kDocument);
      return true;
    }
    switch (f->level) {
      case Level::kDocument:
        if (object || f->key != kParagraphsKey) return false;
        sawParagraphs_ = true;
        Push(Level::kParagraphs);
        return true;
      case Level::kParagraphs:
        return object && BeginParagraph();
      case Level::kParagraph:
        if (object || f->key != kContentKey) return false;
        return OpenList(&paragraph_.content, false);
      case Level::kContent:
        return object && BeginElement(*f);
      case Level::kElement:
        if (f->kind == Kind::kFormat && object && f->key == kFontKey) {
          Frame& font = Push(Level::kFont);
          font.name.clear();
          return true;
        }
        if (f->kind == Kind::kFormat && object && f->key == kColourKey) {
          Frame& colour = Push(Level::kColour);
          InitColour(colour.colour);
          colour.count = 0;
          return true;
        }
        if (f->kind == Kind::kItem && !object && f->key == kItemContentKey)
          return OpenList(&f->element->item.back().content, true);
        if (f->kind == Kind::kItem && !object && f->key == kAfterKey)
          return OpenList(&f->element->item.back().after, false);
        return false;
      case Level::kColour:
        if (object || f->key != kComponentsKey) return false;
        Push(Level::kComponents);
        return true;
      default:
        return false;
    }
  }

  bool OpenList(std::vector<Element>* list, bool itemContent) {
    Frame& f = Push(Level::kContent);
    f.list = list;
    f.itemContent = itemContent;
    return true;
  }

  bool BeginParagraph() {
    paragraph_.tag.clear();
    paragraph_.label.clear();
    paragraph_.tableFlags = 0;
    paragraph_.content.clear();
    paragraph_.terminated = true;
    marker_ = 0;
    Push(Level::kParagraph);
    return true;
  }

  bool BeginElement(Frame& list) {
    Element* e = &list.list->emplace_back();
    bool first = list.list->size() == 1;
    bool itemContent = list.itemContent;
    Frame& f = Push(Level::kElement);
    f.element = e;
    f.kind = Kind::kNone;
    f.letterCode = f.code = -1;
    // Stashed for the kind: an object reference stands first in an item only.
    f.count = first && itemContent ? 1 : 0;
    return true;
  }

  bool SetKind(Frame& f, std::string_view kind) {
    Element& e = *f.element;
    if (kind == "text") {
      f.kind = Kind::kText;
      e.kind = Element::Kind::kText;
    } else if (kind == "format") {
      f.kind = Kind::kFormat;
      e.kind = Element::Kind::kFormat;
      e.state = NoneState();
    } else if (kind == "code") {
      f.kind = Kind::kCode;
      e.kind = Element::Kind::kCode;
    } else if (kind == "item") {
      if (itemDepth_ >= kMaxItemDepth) return false;
      ++itemDepth_;
      f.kind = Kind::kItem;
      e.kind = Element::Kind::kItem;
      e.item.emplace_back();
    } else if (kind == "object") {
      if (f.count == 0) return false;  // the trait of the item's code is checked at its end
      f.kind = Kind::kObject;
      e.kind = Element::Kind::kObject;
    } else if (kind == "raw") {
      f.kind = Kind::kRaw;
      e.kind = Element::Kind::kRaw;
    } else {
      return false;
    }
    return true;
  }

  // Strict UTF-8, checked here rather than by the parser for every string:
  // the others are only ever compared with ASCII names.
  static bool Utf8(std::string_view s) {
    rapidjson::StringStream in(s.data());
    struct {
      void Put(char) {}
    } none;
    while (static_cast<size_t>(in.src_ - s.data()) < s.size())
      if (!rapidjson::UTF8<char>::Validate(in, none)) return false;
    return true;
  }

  // Host bytes of a tag, label, text or font name: plain ASCII is copied,
  // the rest converted; no NUL (text: no control character at all).
  static bool HostText(std::string_view s, std::string& bytes, bool text) {
    bool plain = true;
    for (char c : s) plain &= static_cast<unsigned char>(c) - 32u < 96u;
    if (plain) {
      bytes.assign(s);
      return true;
    }
    if (!Utf8(s) || !HostFromUtf8(std::string(s), bytes, nullptr)) return false;
    for (unsigned char c : bytes)
      if (c == 0 || (text && c < 32)) return false;
    return true;
  }

  static bool Letters(std::string_view s, const char* letters, size_t count, uint32_t& bits) {
    bits = 0;
    for (char c : s) {
      const void* hit = std::memchr(letters, c, count);
      if (hit == nullptr) return false;
      bits |= 1u << (static_cast<const char*>(hit) - letters);
    }
    return true;
  }

  static bool Hex(std::string_view s, std::string& bytes) {
    int nibbles = 0, value = 0;
    for (char c : s) {
      if (c == ' ') continue;
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return false;
      value = value * 16 + d;
      if (++nibbles % 2 == 0) {
        bytes += static_cast<char>(value);
        value = 0;
      }
    }
    return nibbles % 2 == 0;
  }

  bool FontByName(std::string_view utf8, int32_t& id) {
    if (!HostText(utf8, scratch_, false)) return false;
    for (const auto& font : host_.fonts)
      if (font.name == scratch_) {
        id = font.id;
        return true;
      }
    return false;
  }

  bool Text(std::string_view s) {
    Frame* f = Top();
    if (f == nullptr) return false;
    switch (f->level) {
      case Level::kDocument:
        if (f->key != kFormatKey || s != "tagtext-document") return false;
        sawFormat_ = true;
        return true;
      case Level::kParagraph:
        switch (f->key) {
          case kTagKey:
            return HostText(s, paragraph_.tag, false);
          case kLabelKey:
            return HostText(s, paragraph_.label, false);
          case kTagMarkerKey:
            marker_ = s == "default-tag" ? '\x01' : s == "style-header" ? '\x02' : '\0';
            return marker_ != 0;
          case kTableKey:
            paragraph_.tableFlags = TableTagByName(std::string(s));
            return paragraph_.tableFlags != 0;
          default:
            return false;
        }
      case Level::kElement:
        return ElementText(*f, s);
      case Level::kFont:
        if (f->key != kNameKey || !Utf8(s)) return false;
        f->name.assign(s);
        return true;
      default:
        return false;
    }
  }

  bool ElementText(Frame& f, std::string_view s) {
    Element& e = *f.element;
    if (f.key == 0) return SetKind(f, s);
    switch (f.kind) {
      case Kind::kText:
        return HostText(s, e.bytes, true);
      case Kind::kCode: {
        int code = CodeByName(std::string(s));
        e.code = static_cast<uint8_t>(code);
        return code >= 0;
      }
      case Kind::kRaw:
        return Hex(s, e.bytes);
      case Kind::kItem:
        if (f.key != kLetterKey || s.size() != 1) return false;
        f.letterCode = ItemCodeByLetter(s[0]);
        return f.letterCode >= 0;
      case Kind::kFormat: {
        uint32_t bits = 0;
        AttributeState& st = e.state;
        switch (f.key) {
          case kFontKey:
            return FontByName(s, st.fontId);
          case kStyleKey:
            if (!Letters(s, kStyleLetters, 10, bits)) return false;
            if (!f.Seen(kStyleBitsKey)) st.styleBits = bits;  // the bits, when given, win
            return true;
          case kInheritKey:
            if (!Letters(s, kInheritLetters, 6, bits)) return false;
            if (!f.Seen(kInheritMaskKey)) st.inheritMask = static_cast<uint8_t>(bits);
            return true;
          default:
            return false;
        }
      }
      default:
        return false;
    }
  }

  static bool In(int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; }

  static bool Size(double points, AttributeState& st) {
    double thousandths = std::round(points * 1000.0);
    if (!(thousandths >= INT32_MIN && thousandths <= INT32_MAX) ||
        std::fabs(points * 1000.0 - thousandths) > 1e-6)
      return false;
    st.size = static_cast<int32_t>(thousandths);
    return true;
  }

  bool Whole(int64_t v) {
    Frame* f = Top();
    if (f == nullptr) return false;
    switch (f->level) {
      case Level::kDocument:
        return f->key == kVersionKey && v == 1;
      case Level::kParagraph:
        if (f->key != kTableKey || !In(v, 0, 0xFFFFFFFF)) return false;
        paragraph_.tableFlags = static_cast<uint32_t>(v);
        return true;
      case Level::kElement:
        return ElementWhole(*f, v);
      case Level::kFont:
        if (f->key != kIdKey || !In(v, INT32_MIN, INT32_MAX)) return false;
        f->number = v;
        return true;
      case Level::kColour: {
        ColourRecord& c = f->colour;
        switch (f->key) {
          case kModelKey:
            c.model = static_cast<uint16_t>(v);
            return In(v, 0, 65535);
          case kSecondKey:
            c.secondValue = static_cast<uint16_t>(v);
            return In(v, 0, 65535);
          case kThirdKey:
            c.thirdValue = static_cast<uint32_t>(v);
            return In(v, 0, 0xFFFFFFFF);
          case kPaletteKey:
            f->number = v;
            return In(v, INT32_MIN, INT32_MAX);
          default:
            return false;
        }
      }
      case Level::kComponents: {
        Frame& colour = frames_[depth_ - 2];  // the components are kept with their colour
        if (colour.count == 4) return false;
        colour.components[colour.count++] = v;
        return true;
      }
      default:
        return false;
    }
  }

  bool ElementWhole(Frame& f, int64_t v) {
    Element& e = *f.element;
    switch (f.kind) {
      case Kind::kObject:
        e.handle = static_cast<uint32_t>(v);
        return f.key == kValueKey && In(v, 0, 0xFFFFFFFF);
      case Kind::kItem: {
        Item& item = e.item.back();
        switch (f.key) {
          case kItemCodeKey:
            f.code = static_cast<int>(v);
            return In(v, 0, 255);
          case kLengthKey:
            item.length = static_cast<uint16_t>(v);
            return In(v, 0, 65535);
          case kPaddingKey:
            item.padding = static_cast<uint32_t>(v);
            return In(v, 0, 65535);
          default:
            return false;
        }
      }
      case Kind::kFormat: {
        AttributeState& st = e.state;
        switch (f.key) {
          case kFontKey:
            st.fontId = static_cast<int32_t>(v);
            return In(v, INT32_MIN, INT32_MAX);
          case kSizeKey:
            return Size(static_cast<double>(v), st);
          case kWeightKey:
            if (!In(v, 1, 9)) return false;
            if (!f.Seen(kWeightBitsKey))
              st.weightBits = 1u << (v - 1);  // the bits, when given, win
            return true;
          case kWeightBitsKey:
            st.weightBits = static_cast<uint32_t>(v);
            return In(v, 0, 0xFFFFFFFF);
          case kStyleBitsKey:
            st.styleBits = static_cast<uint32_t>(v);
            return In(v, 0, 0xFFFFFFFF);
          case kInheritMaskKey:
            st.inheritMask = static_cast<uint8_t>(v);
            return In(v, 0, 255);
          case kJKey:
            st.jValue = static_cast<uint8_t>(v);
            return In(v, 0, 255);
          case kPercentKey:
            st.percentValue = static_cast<int8_t>(v);
            return In(v, -128, 127);
          default:
            return false;
        }
      }
      default:
        return false;
    }
  }

  bool CloseObject() {
    Frame& f = frames_[--depth_];
    switch (f.level) {
      case Level::kParagraph:
        return EndParagraph();
      case Level::kElement:
        return EndElement(f);
      case Level::kFont: {
        Frame& parent = frames_[depth_ - 1];
        AttributeState& st = parent.element->state;
        if (f.Seen(kIdKey)) {
          st.fontId = static_cast<int32_t>(f.number);
          return true;
        }
        return f.Seen(kNameKey) && FontByName(f.name, st.fontId);
      }
      case Level::kColour:
        return EndColour(f, frames_[depth_ - 1].element->state.colour);
      default:
        return true;
    }
  }

  bool EndColour(Frame& f, ColourRecord& out) {
    if (f.Seen(kPaletteKey)) {
      if (f.seen != 1u << kPaletteKey) return false;
      auto it = host_.palette.find(static_cast<int32_t>(f.number));
      if (it == host_.palette.end()) return false;
      out = it->second;
      return true;
    }
    if (!f.Seen(kModelKey)) return false;
    ColourRecord& c = f.colour;
    if (f.Seen(kComponentsKey)) {
      uint8_t* b = c.components;
      const int64_t* n = f.components;
      switch (c.model) {
        case 1:
        case 8:  // two words
          if (f.count != 2 || !In(n[0], 0, 65535) || !In(n[1], 0, 65535)) return false;
          Store16(b, static_cast<uint16_t>(n[0]));
          Store16(b + 2, static_cast<uint16_t>(n[1]));
          break;
        case 6:
        case 7:  // a word and two bytes
          if (f.count != 3 || !In(n[0], 0, 65535) || !In(n[1], 0, 255) || !In(n[2], 0, 255))
            return false;
          Store16(b, static_cast<uint16_t>(n[0]));
          b[2] = static_cast<uint8_t>(n[1]);
          b[3] = static_cast<uint8_t>(n[2]);
          break;
        case 12:  // a byte, two signed bytes, a byte
          if (f.count != 4 || !In(n[0], 0, 255) || !In(n[1], -128, 127) || !In(n[2], -128, 127) ||
              !In(n[3], 0, 255))
            return false;
          for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(n[i]);
          break;
        default:  // four bytes
          if (f.count != 4) return false;
          for (int i = 0; i < 4; ++i) {
            if (!In(n[i], 0, 255)) return false;
            b[i] = static_cast<uint8_t>(n[i]);
          }
      }
    }
    out = c;
    return true;
  }

  bool EndElement(Frame& f) {
    Element& e = *f.element;
    switch (f.kind) {
      case Kind::kNone:
        return false;
      case Kind::kText:
      case Kind::kCode:
      case Kind::kObject:
      case Kind::kRaw:
        return f.Seen(kValueKey);
      case Kind::kFormat:
        return true;
      case Kind::kItem: {
        --itemDepth_;
        Item& item = e.item.back();
        if (f.letterCode >= 0 && f.code >= 0 && f.letterCode != f.code) return false;
        int code = f.code >= 0 ? f.code : f.letterCode;
        if (code < 0) return false;
        item.code = static_cast<uint8_t>(code);
        if (!item.content.empty() && item.content[0].kind == Element::Kind::kObject &&
            !HasTrait(item.code, kMayHoldObject))
          return false;
        return item.length || EncodedSize(item.content) + 1 <= 65535;
      }
    }
    return false;
  }

  bool EndParagraph() {
    if (marker_ != 0) paragraph_.tag.insert(paragraph_.tag.begin(), marker_);
    path_.clear();
    if (!rootIsParagraph_) path_ = "/paragraphs/" + std::to_string(delivered_);
    stream_.Sync();  // the input's offset is the paragraph's end, for the progress shown
    if (!callback_(paragraph_, path_, &message_)) {
      stopped_ = true;
      return false;
    }
    ++delivered_;
    return true;
  }

  const host::HostSettings& host_;
  const Callback& callback_;
  const Stream& stream_;
  std::vector<Frame> frames_;
  size_t depth_ = 0;
  int itemDepth_ = 0;
  bool rootIsParagraph_ = false;
  ModelParagraph paragraph_;
  char marker_ = 0;
  std::string path_, scratch_, message_;
  size_t delivered_ = 0;
  bool stopped_ = false, sawParagraphs_ = false, sawFormat_ = false;
};

// Full-precision numbers, as strtod gives them; one root value at a time;
// UTF-8 is checked by the handler, on the strings it keeps. The recursion
// stays shallow: the handler refuses every value the model has no place
// for, and items nest at most kMaxItemDepth deep.
constexpr unsigned kFlags = rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseFullPrecisionFlag;

}  // namespace

FastRead ReadDocumentFast(
    JsonInput& in, const host::HostSettings& host,
    const std::function<bool(ModelParagraph&, const std::string&, std::string*)>& paragraph,
    size_t* delivered, std::string* error) {
  Stream stream(in);
  ModelReader model(host, paragraph, stream);
  rapidjson::Reader reader;
  in.CountLines(false);  // no message comes from here: the plain reader, reading again, counts
  auto parse = [&](bool paragraphRoot) {
    model.StartRoot(paragraphRoot);
    stream.Reset();
    bool ok = !reader.Parse<kFlags>(stream, model).IsError();
    stream.Sync();
    return ok && in.readError().empty();
  };
  auto result = [&](FastRead r) {
    *delivered = model.delivered();
    if (r == FastRead::kStopped) *error = model.message();
    if (r == FastRead::kRefused)
      *error = "byte " + std::to_string(in.offset()) + ": the fast reader stops here";
    return r;
  };
  if (!parse(false)) return result(model.stopped() ? FastRead::kStopped : FastRead::kRefused);
  bool more = in.SkipSpace();
  if (model.sawParagraphs()) return result(more ? FastRead::kRefused : FastRead::kDone);
  // JSON Lines: the header, then a paragraph a line; a message from the
  // callback begins with the line, so lines are counted from here (the
  // header fits in the first chunk, where none went by uncounted).
  if (!more || !model.sawFormat() || !in.LinesKnown()) return result(FastRead::kRefused);
  in.CountLines(true);
  do {
    std::string line = in.Place(in.offset());
    line = line.substr(0, line.find(','));
    if (!parse(true)) {
      if (!model.stopped()) return result(FastRead::kRefused);
      result(FastRead::kStopped);
      // No message: the export stopped at a failed write and has said so.
      if (!error->empty()) *error = line + ": " + *error;
      return FastRead::kStopped;
    }
  } while (in.SkipSpace());
  return result(FastRead::kDone);
}

}  // namespace tagtext::tool
