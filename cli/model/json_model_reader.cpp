// The fast reader: rapidjson's SAX events fill the model directly. Every
// check of the plain reader (cli/model/document_json.cpp) is here too, but a
// failed one only refuses: the plain reader, run again over the input,
// gives the message, so each message has one wording, in one place.
#include "cli/model/json_model_reader.h"

// rapidjson scans strings and blanks 16 bytes at a time, in a block held in
// memory whole; SSE2 is in every x86-64 processor.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/model/document_json.h"
#include "cli/support/host_text.h"
#include "stream/vocabulary.h"

namespace tagtext::tool {

namespace {

using namespace tagtext::stream;

// Where the reading stands, told at each paragraph's end (for the progress
// shown, and to give back a mapped block's pages behind the reading).
class Position {
 public:
  virtual void AtParagraphEnd() = 0;

 protected:
  ~Position() = default;
};

// rapidjson's input stream over JsonInput's chunks, stepping through each
// by a pointer; the end of the input reads as NUL, which rapidjson takes for
// the end (a NUL byte in the text stops it too, and the plain reader then
// words the fault).
class Stream final : public Position {
 public:
  using Ch = char;
  explicit Stream(JsonInput& in) : in_(&in) {}
  void AtParagraphEnd() override { Sync(); }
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
  static Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  static size_t PutEnd(Ch*) { return 0; }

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

// What the parser's stack may grow to: it holds the string being read, and
// one as long as the bound for strings, grown by half again, fits.
constexpr size_t kStackBound = 2 * kJsonStringBound + (size_t{1} << 16);
// Thrown where the stack would grow past it: the reader refuses, and the
// plain reader, reading again, stops at the string and says where it is.
struct StringTooLong {};

// rapidjson's allocator, but one that throws as new does where memory runs
// out (under a limit on address space): rapidjson would write through the
// null pointer. Past kStackBound it throws StringTooLong.
class Allocator {
 public:
  static void* Malloc(size_t size) {
    if (size == 0) return nullptr;
    if (size > kStackBound) throw StringTooLong();
    void* p = std::malloc(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  static void* Realloc(void* original, size_t, size_t size) {
    if (size == 0) {
      std::free(original);
      return nullptr;
    }
    if (size > kStackBound) throw StringTooLong();
    void* p = std::realloc(original, size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  static void Free(void* p) { std::free(p); }
};
using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, Allocator>;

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
  ModelReader(const host::HostSettings& host, const Callback& callback, Position& position)
      : host_(host), callback_(callback), position_(position) {}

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
  // The document is read up to its paragraph list and no further: the
  // parse stops (refused) just past the list's "[", and atList() is true.
  void StopAtList() { stopAtList_ = true; }
  bool atList() const { return atList_; }

  // --- rapidjson's handler -----------------------------------------------
  static bool Null() { return false; }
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
  static bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  // A string longer than a paragraph's text may be goes to the plain
  // reader, which bounds it as written: each of its bytes comes from at
  // most six written ones, so none it refuses is taken here.
  bool String(const char* s, rapidjson::SizeType n, bool) {
    return n <= stream::kParagraphBound && Text(std::string_view(s, n));
  }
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
        if (stopAtList_) {
          atList_ = true;
          return false;
        }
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
    return std::none_of(bytes.begin(), bytes.end(),
                        [&](unsigned char c) { return c == 0 || (text && c < 32); });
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
            marker_ = s == "default-tag"    ? kDefaultTagMarkerByte
                      : s == "style-header" ? kHeaderMarkerByte
                                            : '\0';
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

  static bool ElementWhole(Frame& f, int64_t v) {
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
              st.weightBits =
                  stream::WeightOfDigit(static_cast<uint32_t>(v));  // the bits, when given, win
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
      switch (ColourComponentsOf(c.model)) {
        case ColourComponents::kTwoWords:
          if (f.count != 2 || !In(n[0], 0, 65535) || !In(n[1], 0, 65535)) return false;
          Store16(b, static_cast<uint16_t>(n[0]));
          Store16(b + 2, static_cast<uint16_t>(n[1]));
          break;
        case ColourComponents::kWordTwoBytes:
          if (f.count != 3 || !In(n[0], 0, 65535) || !In(n[1], 0, 255) || !In(n[2], 0, 255))
            return false;
          Store16(b, static_cast<uint16_t>(n[0]));
          b[2] = static_cast<uint8_t>(n[1]);
          b[3] = static_cast<uint8_t>(n[2]);
          break;
        case ColourComponents::kByteSignedSignedByte:
          if (f.count != 4 || !In(n[0], 0, 255) || !In(n[1], -128, 127) || !In(n[2], -128, 127) ||
              !In(n[3], 0, 255))
            return false;
          for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(n[i]);
          break;
        case ColourComponents::kFourBytes:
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
    position_.AtParagraphEnd();  // the input's offset is the paragraph's end
    if (!callback_(paragraph_, path_, &message_)) {
      stopped_ = true;
      return false;
    }
    ++delivered_;
    return true;
  }

  const host::HostSettings& host_;
  const Callback& callback_;
  Position& position_;
  std::vector<Frame> frames_;
  size_t depth_ = 0;
  int itemDepth_ = 0;
  bool rootIsParagraph_ = false;
  ModelParagraph paragraph_;
  char marker_ = 0;
  std::string path_, scratch_, message_;
  size_t delivered_ = 0;
  bool stopped_ = false, sawParagraphs_ = false, sawFormat_ = false;
  bool stopAtList_ = false, atList_ = false;
};

// Full-precision numbers, as strtod gives them; one root value at a time;
// UTF-8 is checked by the handler, on the strings it keeps. The recursion
// stays shallow: the handler refuses every value the model has no place
// for, and items nest at most kMaxItemDepth deep.
constexpr unsigned kFlags = rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseFullPrecisionFlag;

// A mapped block read by rapidjson's own stream over memory, which it scans
// with vector instructions; the NUL after the block ends it.
class BlockPosition final : public Position {
 public:
  BlockPosition(JsonInput& in, const rapidjson::StringStream& stream) : in_(in), stream_(stream) {}
  void AtParagraphEnd() override { in_.MappedTo(stream_.Tell()); }

 private:
  JsonInput& in_;
  const rapidjson::StringStream& stream_;
};

FastRead ReadBlock(
    JsonInput& in, std::string_view block, const host::HostSettings& host,
    const std::function<bool(ModelParagraph&, const std::string&, std::string*)>& paragraph,
    size_t* delivered, std::string* error) {
  rapidjson::StringStream stream(block.data());
  BlockPosition position(in, stream);
  ModelReader model(host, paragraph, position);
  Reader reader;
  auto parse = [&](bool paragraphRoot) {
    model.StartRoot(paragraphRoot);
    bool ok = false;
    try {
      ok = !reader.Parse<kFlags>(stream, model).IsError();
    } catch (const StringTooLong&) {  // refused: the plain reader says where
    }
    position.AtParagraphEnd();
    return ok;
  };
  // Blanks and line ends; false at the block's end (a NUL within it is more).
  auto skipSpace = [&]() {
    while (stream.Peek() == ' ' || stream.Peek() == '\t' || stream.Peek() == '\n' ||
           stream.Peek() == '\r')
      stream.Take();
    in.MappedTo(stream.Tell());
    return stream.Tell() < block.size();
  };
  auto result = [&](FastRead r) {
    *delivered = model.delivered();
    if (r == FastRead::kStopped) *error = model.message();
    if (r == FastRead::kRefused)
      *error = "byte " + std::to_string(in.offset()) + ": the fast reader stops here";
    return r;
  };
  if (!parse(false)) return result(model.stopped() ? FastRead::kStopped : FastRead::kRefused);
  bool more = skipSpace();
  if (model.sawParagraphs()) return result(more ? FastRead::kRefused : FastRead::kDone);
  if (!more || !model.sawFormat()) return result(FastRead::kRefused);
  // JSON Lines: a message from the callback begins with the line, counted
  // only then, from the block's start.
  do {
    size_t start = stream.Tell();
    if (!parse(true)) {
      if (!model.stopped()) return result(FastRead::kRefused);
      result(FastRead::kStopped);
      size_t lines = 1 + static_cast<size_t>(std::count(block.data(), block.data() + start, '\n'));
      // No message: the export stopped at a failed write and has said so.
      if (!error->empty()) *error = "line " + std::to_string(lines) + ": " + *error;
      return FastRead::kStopped;
    }
  } while (skipSpace());
  return result(FastRead::kDone);
}

// --- A large block read by several threads --------------------------------
// Each worker reads a stretch of the block, paragraph after paragraph, into
// models kept with the stretch; the calling thread hands them on in order,
// so the callback, and the module behind it, runs on that thread alone.
// A stretch begins where a paragraph seems to begin: a line that opens an
// object (in a document, after a comma and with a paragraph's key first).
// The first stretch begins at the first paragraph for certain, and a
// stretch read whole ends exactly where the next begins, which proves that
// one's beginning in turn; a stretch that does not is handed on as far as
// it was read, and the input goes to the plain reader from there.
#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
#define TAGTEXT_READER_THREADS 1
#else
#define TAGTEXT_READER_THREADS 0
#endif

// A quarter of a megabyte: a handful of stretches in flight keeps memory
// within a few megabytes, and a stretch is still hundreds of paragraphs.
size_t gStretchBytes = 1 << 18;
size_t gReaderThreads = 0;  // 0: as many as the processors allow (below)
std::atomic<size_t> gStretchesRead{0};

#if TAGTEXT_READER_THREADS

// Readers beside the calling thread: one fewer than the processors this
// process may run on, at most three (past that the calling thread, which
// exports, is the bound).
size_t ReaderThreads(size_t mapped) {
  size_t cpus = std::thread::hardware_concurrency();
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cpus = static_cast<size_t>(CPU_COUNT(&set));
  size_t threads =
      gReaderThreads != 0 ? gReaderThreads : std::min<size_t>(cpus > 0 ? cpus - 1 : 0, 3);
  // Under a limit on address space (ulimit -v) each thread costs its stack
  // and the malloc arena it reserves: only as many as leave 128 MB spare.
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return threads;
  constexpr size_t kSpare = size_t{128} << 20, kPerThread = size_t{80} << 20;
  size_t room = limit.rlim_cur > mapped + kSpare ? limit.rlim_cur - mapped - kSpare : 0;
  return std::min(threads, room / kPerThread);
}

class NoPosition final : public Position {
 public:
  void AtParagraphEnd() override {}
};

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipBlanks(std::string_view block, size_t at) {
  while (at < block.size() && Blank(block[at])) ++at;
  return at;
}

// Whether the object opening at `at` has one of a paragraph's keys first.
bool OpensParagraph(std::string_view block, size_t at) {
  size_t key = SkipBlanks(block, at + 1);
  if (key >= block.size() || block[key] != '"') return false;
  size_t close = block.find('"', key + 1);
  if (close == std::string_view::npos) return false;
  std::string_view name = block.substr(key + 1, close - key - 1);
  return std::find(kParagraphKeys.begin(), kParagraphKeys.end(), name) != kParagraphKeys.end() &&
         !name.empty();
}

// The first place at or after `from` where a paragraph seems to begin, or
// the block's end. A line end never falls inside a string (JSON escapes
// it), so what follows one is the start of a token. The search, and so the
// stretch's copy, goes no further than twice the bound for strings past
// `from`: a paragraph that runs on past it is not read whole in its stretch,
// and the plain reader takes the input from there.
size_t NextStart(std::string_view whole, size_t from, bool lines) {
  const std::string_view block =
      whole.substr(0, std::min(whole.size(), from + 2 * kJsonStringBound));
  while (from < block.size()) {
    size_t end = block.find('\n', from);
    if (end == std::string_view::npos) break;
    size_t at = end + 1;
    while (at < block.size() && (block[at] == ' ' || block[at] == '\t')) ++at;
    from = at;
    if (at >= block.size() || block[at] != '{') continue;
    if (lines) return at;
    size_t before = end;
    while (before > 0 && Blank(block[before - 1])) --before;
    if (before > 0 && block[before - 1] == ',' && OpensParagraph(block, at)) return at;
  }
  return block.size();
}

struct Stretch {
  size_t begin = 0, end = 0;  // whole paragraphs from `begin` to `end`, if `whole`
  size_t worker = 0;          // the thread that reads it, and gets it back to fill again
  // The first `count` are this stretch's; the rest are kept from an earlier
  // one, so that a reader reuses its own memory rather than another's.
  std::vector<ModelParagraph> paragraphs;
  size_t count = 0;
  std::vector<size_t> starts;  // where each paragraph begins
  bool whole = false;          // every paragraph taken, and the last ends at `end`
  bool ready = false;
};

// The stretch is copied, so that rapidjson can end each string in place
// rather than copy it out (the block is read-only); a paragraph that runs
// past the stretch meets the NUL after the copy and is not taken.
void ReadStretch(std::string_view block, bool lines, const host::HostSettings& host, Stretch& s,
                 std::string& copy) {
  // Zeros after it: the vector scans read whole aligned 16-byte blocks.
  copy.assign(block.substr(s.begin, s.end - s.begin));
  copy.append(16, '\0');
  rapidjson::InsituStringStream stream(copy.data());
  NoPosition none;
  ModelReader::Callback keep = [&s](ModelParagraph& p, const std::string&, std::string*) {
    if (s.count < s.paragraphs.size())
      std::swap(s.paragraphs[s.count], p);
    else
      s.paragraphs.push_back(std::move(p));
    ++s.count;
    return true;
  };
  ModelReader model(host, keep, none);
  Reader reader;
  auto at = [&] { return SkipBlanks(block, s.begin + stream.Tell()); };
  auto step = [&](size_t to) {
    while (s.begin + stream.Tell() < to) stream.Take();
  };
  bool last = s.end == block.size();
  for (;;) {
    s.starts.push_back(at());
    model.StartRoot(true);
    if (reader.Parse<kFlags | rapidjson::kParseInsituFlag>(stream, model).IsError()) return;
    size_t next = at();
    if (!lines) {
      // A comma before the next paragraph; after the last, the list's and
      // the document's ends, and nothing more.
      if (next < block.size() && block[next] == ']') {
        size_t close = SkipBlanks(block, next + 1);
        s.whole = last && close < block.size() && block[close] == '}' &&
                  SkipBlanks(block, close + 1) == block.size();
        return;
      }
      if (next >= block.size() || block[next] != ',') return;
      next = SkipBlanks(block, next + 1);
      if (next >= block.size()) return;
    }
    if (next >= s.end) {
      s.whole = next == s.end && (lines || !last);
      return;
    }
    step(next);
  }
}

// Where a block's first paragraph begins, after its head: the document up to
// its list, or the header line of JSON Lines (`lines`). False for a head not
// of the usual forms.
bool FindFirstParagraph(std::string_view block, const host::HostSettings& host, bool& lines,
                        size_t& first) {
  rapidjson::StringStream stream(block.data());
  NoPosition none;
  ModelReader::Callback never = [](ModelParagraph&, const std::string&, std::string*) {
    return false;
  };
  ModelReader head(host, never, none);
  head.StopAtList();
  head.StartRoot(false);
  Reader reader;
  rapidjson::ParseResult r = reader.Parse<kFlags>(stream, head);
  lines = false;
  if (head.atList() && r.Code() == rapidjson::kParseErrorTermination) {
    first = r.Offset();
  } else if (!r.IsError() && head.sawFormat() && !head.sawParagraphs()) {
    lines = true;
    first = stream.Tell();
  } else {
    return false;
  }
  first = SkipBlanks(block, first);
  return first < block.size() && block[first] == '{';
}

// The threads that read a block's stretches: each takes the next stretch
// while fewer than `window` wait to be handed on, so memory stays flat; the
// stretches are handed on in the block's order, and each comes back to the
// thread that read it, to be filled again.
class StretchReaders {
 public:
  StretchReaders(std::string_view block, bool lines, const host::HostSettings& host, size_t first,
                 size_t threads)
      : block_(block), lines_(lines), host_(host), window_(threads + 2) {
    next_ = first;
    spent_.resize(threads);
  }
  ~StretchReaders() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      changed_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
  }
  StretchReaders(const StretchReaders&) = delete;
  StretchReaders& operator=(const StretchReaders&) = delete;

  // False when not one thread could be started (the block is then read in
  // this one); fewer than asked for read it all the same.
  bool Start() {
    try {
      for (size_t i = 0; i < spent_.size(); ++i) threads_.emplace_back([this, i] { Work(i); });
    } catch (const std::system_error&) {
      return !threads_.empty();
    }
    return true;
  }

  enum class Taken : uint8_t { kStretch, kEnd, kFailed };
  // The next stretch in order into `s`, once it is read; `s`, if it holds
  // one already, goes back to its reader first. kFailed, with the byte
  // where reading stopped in `at`, when a reader failed.
  Taken Take(Stretch& s, size_t& at) {
    std::unique_lock lock(mutex_);
    if (s.ready) spent_[s.worker].push_back(std::move(s));
    changed_.wait(lock, [&] {
      return (!stretches_.empty() && stretches_.front().ready) ||
             (stretches_.empty() && next_ >= block_.size()) || failed_;
    });
    if (stretches_.empty() ? next_ < block_.size() : !stretches_.front().ready) {
      at = next_;
      return Taken::kFailed;
    }
    if (stretches_.empty()) return Taken::kEnd;
    s = std::move(stretches_.front());
    stretches_.pop_front();
    changed_.notify_all();
    return Taken::kStretch;
  }

 private:
  void ReadInTurn(size_t worker) {
    std::string copy;
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock,
                    [&] { return stop_ || next_ >= block_.size() || stretches_.size() < window_; });
      if (stop_ || next_ >= block_.size()) return;
      Stretch& s = stretches_.emplace_back();
      if (!spent_[worker].empty()) {
        s = std::move(spent_[worker].back());
        spent_[worker].pop_back();
        s.starts.clear();
        s.count = 0;
        s.whole = s.ready = false;
      }
      s.worker = worker;
      s.begin = next_;
      s.end = NextStart(block_, s.begin + gStretchBytes, lines_);
      next_ = s.end;
      lock.unlock();
      try {
        ReadStretch(block_, lines_, host_, s, copy);
      } catch (...) {  // no memory: this stretch is read again by the plain reader
        s.whole = false;
      }
      gStretchesRead.fetch_add(1, std::memory_order_relaxed);
      lock.lock();
      s.ready = true;
      changed_.notify_all();
    }
  }
  void Work(size_t worker) noexcept {
    try {
      ReadInTurn(worker);
    } catch (...) {
      std::lock_guard lock(mutex_);
      failed_ = true;  // a reader ran out of memory: the plain reader reads on
      changed_.notify_all();
    }
  }

  const std::string_view block_;
  const bool lines_;
  const host::HostSettings& host_;
  const size_t window_;  // stretches read ahead at most
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Stretch> stretches_;            // handed out and not yet taken, in order
  std::vector<std::vector<Stretch>> spent_;  // taken, by the thread that read them
  size_t next_ = 0;                          // where the next stretch begins
  bool stop_ = false;
  bool failed_ = false;
  std::vector<std::thread> threads_;  // last: joined before the rest goes
};

// Hands on a stretch's paragraphs; kDone when all went, kStopped when the
// callback refused one (its message, with its line in JSON Lines, in *error).
FastRead HandOn(
    JsonInput& in, std::string_view block, bool lines, Stretch& s,
    const std::function<bool(ModelParagraph&, const std::string&, std::string*)>& paragraph,
    size_t* delivered, std::string* error) {
  std::string message;
  for (size_t k = 0; k < s.count; ++k) {
    std::string path = lines ? "" : "/paragraphs/" + std::to_string(*delivered);
    if (!paragraph(s.paragraphs[k], path, &message)) {
      *error = message;
      if (lines && !message.empty()) {  // none: a failed write, said already
        const char* start = block.data() + s.starts[k];
        *error =
            "line " + std::to_string(1 + std::count(block.data(), start, '\n')) + ": " + message;
      }
      return FastRead::kStopped;
    }
    ++*delivered;
    in.MappedTo(k + 1 < s.starts.size() ? s.starts[k + 1] : s.end);
  }
  return FastRead::kDone;
}

// Refuses (with *taken false, nothing handed on) a block whose head is not
// of the usual forms; the caller then reads it in one thread.
FastRead ReadStretches(
    JsonInput& in, std::string_view block, const host::HostSettings& host,
    const std::function<bool(ModelParagraph&, const std::string&, std::string*)>& paragraph,
    size_t* delivered, std::string* error, bool* taken) {
  *taken = false;
  *delivered = 0;
  size_t threads = ReaderThreads(block.size());
  if (threads == 0 || block.size() < 4 * gStretchBytes) return FastRead::kRefused;
  bool lines = false;
  size_t first = 0;
  if (!FindFirstParagraph(block, host, lines, first)) return FastRead::kRefused;
  StretchReaders readers(block, lines, host, first, threads);
  if (!readers.Start()) return FastRead::kRefused;  // no thread: read in this one
  *taken = true;
  Stretch s;
  for (;;) {
    size_t at = 0;
    const StretchReaders::Taken next = readers.Take(s, at);
    if (next == StretchReaders::Taken::kEnd) return FastRead::kDone;
    if (next == StretchReaders::Taken::kFailed) {
      *error = "byte " + std::to_string(at) + ": the fast reader stops here";
      return FastRead::kRefused;  // a reader failed
    }
    if (HandOn(in, block, lines, s, paragraph, delivered, error) == FastRead::kStopped)
      return FastRead::kStopped;
    if (!s.whole) {
      at = s.starts.size() > s.count ? s.starts[s.count] : s.end;
      *error = "byte " + std::to_string(at) + ": the fast reader stops here";
      return FastRead::kRefused;
    }
    if (s.end == block.size()) return FastRead::kDone;
  }
}

#endif  // TAGTEXT_READER_THREADS

}  // namespace

size_t SetStretchesForTesting(size_t bytes, size_t threads) {
  gStretchBytes = bytes;
  gReaderThreads = threads;
  return gStretchesRead.load(std::memory_order_relaxed);
}

FastRead ReadDocumentFast(
    JsonInput& in, const host::HostSettings& host,
    const std::function<bool(ModelParagraph&, const std::string&, std::string*)>& paragraph,
    size_t* delivered, std::string* error) {
  std::string_view block = in.Mapped();
#if TAGTEXT_READER_THREADS
  bool taken = false;
  FastRead many = ReadStretches(in, block, host, paragraph, delivered, error, &taken);
  if (taken) return many;
#endif
  if (!block.empty()) return ReadBlock(in, block, host, paragraph, delivered, error);
  Stream stream(in);
  ModelReader model(host, paragraph, stream);
  Reader reader;
  in.CountLines(false);  // no message comes from here: the plain reader, reading again, counts
  auto parse = [&](bool paragraphRoot) {
    model.StartRoot(paragraphRoot);
    stream.Reset();
    bool ok = false;
    try {
      ok = !reader.Parse<kFlags>(stream, model).IsError();
    } catch (const StringTooLong&) {  // refused: the plain reader says where
    }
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
