#include "fuzz/fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/notation.h"
#include "stream/stream.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAGTEXT_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TAGTEXT_FUZZ_ASAN)
#define TAGTEXT_FUZZ_ASAN 1
#endif
#if defined(TAGTEXT_FUZZ_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace tagtext::fuzz {

using stream::AttributeState;

host::HostSettings ImportSettings(uint8_t choice) {
  host::HostSettings s;
  if (choice & 1) s.options |= TAGTEXT_OPTION_PLAIN;
  if (choice & 2) s.options |= TAGTEXT_OPTION_DOUBLED_BRACKETS;
  if (choice & 4) s.tagCharSet = 0;
  if (choice & 8) s.dash = '-';
  if (choice & 16) {
    s.openDoubleQuote = s.closeDoubleQuote = '"';
    s.openSingleQuote = s.closeSingleQuote = '\'';
  }
  if (choice & 32) s.fonts.clear();
  if (choice & 64) s.defaultTagName = "Heading";
  if (choice & 128) s.initialFlags = 0xFFFFFFFFu;
  return s;
}

const uint8_t* PlaceBeforeGuardPage(const std::vector<uint8_t>& bytes) {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  static const size_t room = (65536 + 1024 + page - 1) / page * page;
  static uint8_t* const base = [] {
    void* p =
        ::mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED || ::mprotect(static_cast<uint8_t*>(p) + room, page, PROT_NONE) != 0)
      std::abort();
    return static_cast<uint8_t*>(p);
  }();
  if (bytes.size() > room) std::abort();
  uint8_t* first = base + room - bytes.size();
#if defined(TAGTEXT_FUZZ_ASAN)
  ASAN_POISON_MEMORY_REGION(base, room - bytes.size());
  ASAN_UNPOISON_MEMORY_REGION(first, bytes.size());
#endif
  if (!bytes.empty()) std::memcpy(first, bytes.data(), bytes.size());
  return first;
}

std::string ScratchFile(const char* stem) {
  // Every run writes and reads its files: memory-backed /dev/shm when there is one.
  const char* dir = std::getenv("TMPDIR");
  std::string base = dir != nullptr && *dir != '\0'    ? dir
                     : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                       : "/tmp";
  return base + "/tagtext-fuzz-" + std::to_string(::getpid()) + "-" + stem;
}

namespace {

using stream::kParagraphBound;

std::string At(size_t position, const std::string& what) {
  return "at byte " + std::to_string(position) + ": " + what;
}

}  // namespace

std::string CheckImportedStream(const std::vector<uint8_t>& s, bool mayBeCut) {
  if (s.empty()) return "empty stream";
  if (s.size() > stream::kParagraphBufferSize)
    return "stream of " + std::to_string(s.size()) + " bytes";
  if (s.back() != stream::kEndOfParagraph) return "the stream does not end with 25";
  const size_t end = s.size() - 1;
  std::vector<size_t> open;  // item begins
  bool lastWasRecord = false;
  size_t i = 0;
  while (i < end) {
    uint8_t b = s[i];
    bool record = false;
    switch (b) {
      case stream::kRecord:
        if (i + stream::kRecordSize > end) return At(i, "attribute record cut by the end");
        if (s[i + TAGTEXT_RECORD_CLOSE] != stream::kRecord)
          return At(i, "attribute record without its closing 24");
        if (s[i + TAGTEXT_RECORD_INHERIT_MASK] & 0xC0) return At(i, "inheritMask bits 6 or 7 set");
        if (lastWasRecord) return At(i, "two attribute records side by side");
        record = true;
        i += stream::kRecordSize;
        break;
      case stream::kItemBegin:
        if (i + stream::kItemHeadSize > end) return At(i, "item head cut by the end");
        if (s[i + stream::kItemCodeOffset] >= stream::kItemCodeCount)
          return At(i, "item code " + std::to_string(s[i + stream::kItemCodeOffset]));
        open.push_back(i);
        i += stream::kItemHeadSize;
        break;
      case stream::kItemEnd: {
        if (open.empty()) return At(i, "item end with no item open");
        size_t begin = open.back();
        open.pop_back();
        uint8_t code = s[begin + stream::kItemCodeOffset];
        size_t length = tagtext_item_length(&s[begin]);
        size_t counted = tagtext_item_counted_end(s.data(), begin);
        if (length == 0 || counted > i)
          return At(begin, "itemLength " + std::to_string(length) + " runs past its item end");
        if (code != stream::kSearchItem) {
          for (size_t p = counted; p < i; ++p)
            if (s[p] != 0) return At(p, "non-zero byte between the counted end and the item end");
          size_t want = stream::ItemPadding(code, static_cast<uint32_t>(length));
          if (counted + want + 1 < kParagraphBound && i - counted != want)
            return At(begin,
                      std::to_string(i - counted) + " padding bytes, not " + std::to_string(want));
          stream::ItemEnds ends = stream::FindItemEnd(s.data(), begin, end);
          if (!ends.found || ends.itemEnd != i) return At(begin, "a reader finds another item end");
        }
        ++i;
        break;
      }
      case stream::kEndOfParagraph:
        return At(i, "end of paragraph before the end of the stream");
      case stream::kObjectReference:
        return At(i, "object reference byte in an imported stream");
      default:
        ++i;
    }
    lastWasRecord = record;
  }
  if (!open.empty() && !mayBeCut) return At(open.back(), "item frame left open");
  return "";
}

std::string CheckImport(const host::ImportRecord& r, const host::HostSettings& settings) {
  if (r.initResult != 1) return "the import job did not start";
  if (r.status != TAGTEXT_STATUS_DONE && r.status != TAGTEXT_STATUS_CUT)
    return "status " + std::to_string(r.status);
  // Every import delivers a paragraph: one that would be skipped (the style header, the default
  // tag) is still delivered when it is the last and nothing came before it, cut or not.
  if (r.paragraphs.empty()) return "no paragraph delivered";
  if ((r.flags & 0xFFFF0000u) != 0) return "flags word keeps bits 16-31";
  if ((r.flags & 0xFFFEu) != (settings.initialFlags & 0xFFFEu)) return "flags word lost bits 1-15";
  for (size_t n = 0; n < r.paragraphs.size(); ++n) {
    const auto& p = r.paragraphs[n];
    std::string where = "paragraph " + std::to_string(n + 1) + ": ";
    if (!p.textPut) return where + "no text put";
    if (p.tagName.size() > 257) return where + "tag name of " + std::to_string(p.tagName.size());
    if (p.labelText.size() > 2000) return where + "label of " + std::to_string(p.labelText.size());
    bool last = n + 1 == r.paragraphs.size();
    std::string fault = CheckImportedStream(p.stream, last && r.status == TAGTEXT_STATUS_CUT);
    if (!fault.empty()) return where + fault + "\n" + host::FormatStream(p.stream);
  }
  return "";
}

// ---- the round trip ---------------------------------------------------------

namespace {

// The formatting as far as tagged text carries it: style bits of inherited
// groups and bits no group owns are dropped, colours keep the bytes their
// model writes, sizes stop at the largest size the export writes.
struct Formatting {
  uint8_t inheritMask = stream::kAllInherited;
  int32_t fontId = -1;
  int32_t size = -1;
  uint32_t styleBits = 0;
  uint32_t weightBits = 0xFFFFFFFFu;
  uint8_t colour[12] = {};
  uint8_t jValue = 0;
  int8_t percentValue = 0;
  bool operator==(const Formatting&) const = default;
};

struct StyleGroup {
  uint8_t mask;
  uint32_t bits[3];
};
constexpr StyleGroup kStyleGroups[6] = {{1, {1, 0, 0}},  {2, {2, 128, 256}}, {32, {4, 8, 32}},
                                        {8, {16, 0, 0}}, {4, {64, 0, 0}},    {16, {512, 0, 0}}};

Formatting Carried(const AttributeState& a) {
  Formatting f;
  f.inheritMask = a.inheritMask & 63;
  f.fontId = a.fontId;
  f.size = a.size > 2000000 ? 2000000 : a.size;
  f.weightBits = a.weightBits;
  for (const auto& g : kStyleGroups) {
    if (f.inheritMask & g.mask) continue;
    for (uint32_t bit : g.bits)
      if (bit != 0 && (a.styleBits & bit)) {
        f.styleBits |= bit;  // the export writes a group's first set letter only
        break;
      }
  }
  if (a.colour.model != 0) {
    stream::StoreColour(f.colour, a.colour);
    uint16_t model = a.colour.model;
    if (model == 4 || model == 11 || model == 5 || model == 12) f.colour[11] = 0;
    if (model == 9) f.colour[9] = f.colour[10] = f.colour[11] = 0;
    if (model == 10 || model > 12) std::memset(f.colour + 2, 0, 10);
  }
  f.jValue = a.jValue;
  f.percentValue = a.percentValue;
  return f;
}

enum class Kind : uint8_t { kText, kCode, kBegin, kEnd };

struct Element {
  Kind kind;
  uint8_t value;   // the byte, the stream code or the item code
  bool formatted;  // whether `format` is compared
  Formatting format;
  size_t offset;  // in the stream, for messages
  bool operator==(const Element& o) const {
    return kind == o.kind && value == o.value && (!formatted || !o.formatted || format == o.format);
  }
};

struct ParagraphContext {
  bool plain = false;
  bool doubled = false;
  bool tagLine = false;  // a line ending in a blank stands before the text
  bool label = false;
  int32_t tagCharSet = 1;
  bool dashIsHyphen = false;
  bool straightDoubleQuotes = false;
  bool straightSingleQuotes = false;
  const host::HostSettings* settings = nullptr;
};

// The elements of a stream, in order. For the first import (`lossy` not
// null) the walk also marks the first element the round trip does not carry;
// `*lossy` is then its index (or the element count) and `why` says which.
// `spreads` is set when the construct may also change how the second import
// reads the paragraphs after this one.
std::vector<Element> Elements(const std::vector<uint8_t>& s, const ParagraphContext& c,
                              size_t* lossy, std::string* why, bool* spreads) {
  std::vector<Element> out;
  if (lossy != nullptr) *lossy = SIZE_MAX;
  auto stop = [&](const char* reason, bool beyond = false, size_t back = 0) {
    if (spreads != nullptr && beyond) *spreads = true;  // whether or not an earlier stop came first
    if (lossy != nullptr && *lossy == SIZE_MAX) {
      // What is lost may bring a hyphen after the one before it, and the two
      // become a dash: that one is taken back as well.
      if (back == 0 && !c.dashIsHyphen && !out.empty() && out.back().kind == Kind::kText &&
          out.back().value == '-')
        back = 1;
      *lossy = out.size() - back;
      *why = reason;
    }
  };
  const size_t end = s.empty() ? 0 : s.size() - 1;
  Formatting now;
  struct Frame {
    Formatting saved;
    uint8_t code;
    size_t countedEnd;  // padding from here to the item end is no content
    size_t itemEnd;
  };
  std::vector<Frame> frames;
  auto conversionOn = [&]() {
    if (now.fontId == -1) return c.tagCharSet == 1;
    for (const auto& f : c.settings->fonts)
      if (f.id == now.fontId) return f.charSet == 1;
    return false;
  };
  auto checkText = [&](uint8_t b) {
    const Element* previous = out.empty() ? nullptr : &out.back();
    bool onlyRecordsBefore = out.empty();
    if (b == 0) stop("byte 0 is written as nothing");
    if (b == ' ' && previous != nullptr && previous->kind == Kind::kText &&
        (previous->value == ' ' || previous->value == stream::kFixedSpace))
      stop("a blank after a blank reads back as a fixed space");
    if (b == 255) stop("byte 255 is written as a code the import refuses");
    if (c.plain && b >= 128) stop("plain export drops bytes 128-255");
    // A single "<" opens a code, which may swallow the line ends after it.
    if (b == '<' && !c.plain && !c.doubled) stop("a literal '<' reads back as a code", true);
    if ((b == '>' && !c.plain && !c.doubled) || ((b == '<' || b == '>') && c.plain && c.doubled))
      stop("a literal angle bracket does not read back as itself");
    if (b == '>' && !c.plain && !frames.empty() &&
        stream::HasTrait(frames.back().code, stream::kClosesDoubled))
      stop("a doubled '>' closes a T or G item");
    if (b == '@' && c.plain && onlyRecordsBefore)
      stop("a plain '@' first in a paragraph reads back as a tag");
    if (b == stream::kFixedSpace && !c.plain && onlyRecordsBefore && c.tagLine && !c.label)
      stop("a fixed space after a tag line reads back as a blank");
    if (b == stream::kFixedSpace && c.plain &&
        (previous == nullptr || previous->kind != Kind::kText ||
         (previous->value != ' ' && previous->value != stream::kFixedSpace)))
      stop("plain export drops a fixed space that follows no blank");
    if (!c.plain && conversionOn()) {
      if (b == '"' && !c.straightDoubleQuotes)
        stop("a straight double quote may be converted on the way back");
      if ((b == '\'' && !c.straightSingleQuotes) || b == '`')
        stop("a straight single quote is converted on the way back");
      if (b == '-' && !c.dashIsHyphen && previous != nullptr && previous->kind == Kind::kText &&
          previous->value == '-')
        stop("two hyphens become a dash on the way back", false, 1);  // the first one is taken back
    }
    if (b == '"' && previous != nullptr && previous->kind == Kind::kEnd)
      stop("a double quote after an item end sees another byte before it on the way back");
  };
  auto push = [&](Kind kind, uint8_t value, size_t offset) {
    bool hasFormat = kind == Kind::kText || kind == Kind::kCode;
    out.push_back(Element{kind, value, hasFormat, hasFormat ? now : Formatting{}, offset});
  };
  size_t i = 0;
  while (i < end) {
    if (!frames.empty() && i == frames.back().countedEnd) i = frames.back().itemEnd;
    uint8_t b = s[i];
    if (b == stream::kRecord) {
      if (i + stream::kRecordSize > end) break;
      now = Carried(stream::DecodeRecord(&s[i]));
      i += stream::kRecordSize;
    } else if (b == stream::kItemBegin) {
      if (i + stream::kItemHeadSize > end) break;
      uint8_t code = s[i + stream::kItemCodeOffset];
      bool atStart = out.empty();  // nothing but records before it
      // Its first five content bytes are taken for an object reference, and
      // the walk goes on inside whatever they cut into.
      if (code == stream::kObjectItem) stop("an E item is written as an object item", true);
      size_t first = i + stream::kItemHeadSize;  // the first content byte that is no record
      while (first + stream::kRecordSize <= end && s[first] == stream::kRecord)
        first += stream::kRecordSize;
      if (code == stream::kParameterItem && first < end && s[first] == 'B')
        stop("the parameter of a '!' item is read back raw, line ends included", true);
      if (code == stream::kLabelItem && frames.empty() && atStart)
        stop("a T item first in a paragraph reads back as the label");
      if (frames.size() >= 10) stop("items nested more than ten deep");
      push(Kind::kBegin, code, i);
      stream::ItemEnds ends = stream::FindItemEnd(s.data(), i, end);
      size_t itemEnd = ends.found ? ends.itemEnd : end;
      frames.push_back(
          Frame{now, code, code == stream::kSearchItem ? itemEnd : ends.countedEnd, itemEnd});
      now = Formatting{};
      if (code == stream::kReferenceItem || code == stream::kBracketedItem) {
        // Copied, not walked: up to the first ']' or the item end.
        size_t p = i + stream::kItemHeadSize;
        for (; p < itemEnd; ++p) {
          uint8_t x = s[p];
          bool safe = x == stream::kTab || (x >= 32 && x != '<' && x != '>' && x != 255);
          if (!safe) {
            stop("the content of an M or R item is copied raw", true);
            break;
          }
          checkText(x);
          push(Kind::kText, x, p);
          if (x == ']') break;
        }
        if (p >= itemEnd && !ends.found) break;
        i = itemEnd;  // the item end is taken next
        if (!ends.found) break;
      } else {
        i += stream::kItemHeadSize;
      }
    } else if (b == stream::kItemEnd) {
      if (frames.empty()) {
        stop("an item end with no item");
        push(Kind::kEnd, 0, i);
      } else {
        now = frames.back().saved;
        frames.pop_back();
        push(Kind::kEnd, 0, i);
      }
      ++i;
    } else if (b == stream::kTab || b >= 32 || b == 0 || b == stream::kFixedSpace) {
      checkText(b);
      push(Kind::kText, b, i);
      ++i;
    } else if (b == stream::kLineBreak ||
               (b >= stream::kUnderscoreCode && b <= stream::kMinusCode) || b == stream::kECode) {
      push(Kind::kCode, b, i);
      ++i;
    } else {
      stop("a byte without a meaning is written as nothing");
      ++i;
    }
  }
  if (lossy != nullptr && *lossy == SIZE_MAX) *lossy = out.size();
  // Lost right at the start, it may leave a "@" or "<$T" first, which the
  // second import reads as a tag or a label, across line ends.
  if (lossy != nullptr && *lossy == 0 && !out.empty()) *spreads = true;
  return out;
}

// A tag name that the tag line does not carry back as it is: character
// codes say every byte but those below 32 (the tab aside).
bool LossyTag(const std::string& tag) {
  for (unsigned char ch : tag)
    if (ch < 32 && ch != '\t') return true;
  return tag.size() > 255;
}

// A label as the export writes it: without a line feed that would complete
// CR LF CR LF, which would end it.
std::string WrittenLabel(const std::string& label) {
  std::string out;
  for (char ch : label) {
    const size_t n = out.size();
    if (ch == '\n' && n >= 3 && out.compare(n - 3, 3, "\r\n\r") == 0) continue;
    out += ch;
  }
  return out;
}

std::string Describe(const Element& e) {
  static const char* kinds[] = {"text", "code", "item begin", "item end"};
  std::string out = std::string(kinds[static_cast<int>(e.kind)]) + " " + std::to_string(e.value) +
                    " at " + std::to_string(e.offset);
  if (e.formatted) {
    out += " font=" + std::to_string(e.format.fontId) + " size=" + std::to_string(e.format.size) +
           " style=" + std::to_string(e.format.styleBits) +
           " inherit=" + std::to_string(e.format.inheritMask) +
           " weight=" + std::to_string(static_cast<int32_t>(e.format.weightBits)) +
           " j=" + std::to_string(e.format.jValue) +
           " pct=" + std::to_string(e.format.percentValue) + " colour=";
    for (uint8_t x : e.format.colour) out += std::to_string(x) + ",";
  }
  return out;
}

ParagraphContext ContextOf(const host::DeliveredParagraph& a, const host::HostSettings& settings) {
  ParagraphContext c;
  c.plain = (settings.options & TAGTEXT_OPTION_PLAIN) != 0;
  c.doubled = (settings.options & TAGTEXT_OPTION_DOUBLED_BRACKETS) != 0;
  c.tagLine = a.tableFlag != 0 || (!a.tagName.empty() && a.tagName != "Body Text");
  c.label = !a.labelText.empty();
  c.tagCharSet = settings.tagCharSet;
  c.dashIsHyphen = settings.dash == '-';
  c.straightDoubleQuotes = settings.openDoubleQuote == '"' && settings.closeDoubleQuote == '"';
  c.straightSingleQuotes = settings.openSingleQuote == '\'' && settings.closeSingleQuote == '\'';
  c.settings = &settings;
  return c;
}

}  // namespace

std::string CompareRoundTrip(const host::ImportRecord& first, const host::ImportRecord& second,
                             const host::HostSettings& settings) {
  const bool plain = (settings.options & TAGTEXT_OPTION_PLAIN) != 0;
  size_t count = first.paragraphs.size();
  bool whole = true;  // every paragraph of the first import is compared
  if (first.status == TAGTEXT_STATUS_CUT) {
    if (count > 0) --count;  // the paragraph cut at the bound may end inside an open item
    whole = false;
  }
  // The elements of the first import, up to the first construct that may
  // change how the second import reads the paragraphs apart: a tag that
  // does not come back as it was, or text that reads back as codes.
  struct Expected {
    std::vector<Element> elements;
    size_t lossy;
    std::string why;
  };
  std::vector<Expected> expected;
  size_t required = SIZE_MAX;  // paragraphs the second import must give at least
  for (size_t n = 0; n < count; ++n) {
    const auto& p = first.paragraphs[n];
    bool marker = !p.tagName.empty() && (p.tagName[0] == 1 || p.tagName[0] == 2);
    if (!plain && (marker || LossyTag(p.tagName))) {
      count = n;
      whole = false;
      break;
    }
    Expected e;
    bool spreads = false;
    e.elements = Elements(p.stream, ContextOf(p, settings), &e.lossy, &e.why, &spreads);
    expected.push_back(std::move(e));
    if (spreads) {
      count = n + 1;
      whole = false;
      required = n;  // its own paragraph may run into the next one or vanish
      break;
    }
  }
  if (required > count) required = count;
  size_t secondCount = second.paragraphs.size();
  if (second.status == TAGTEXT_STATUS_CUT && secondCount > 0) {
    --secondCount;  // a paragraph that written out grew past the bound
    whole = false;
  }
  if ((whole && second.paragraphs.size() != first.paragraphs.size()) ||
      second.paragraphs.size() < required)
    return "the round trip gives " + std::to_string(second.paragraphs.size()) + " paragraphs for " +
           std::to_string(first.paragraphs.size());
  if (secondCount < count) count = secondCount;
  if (second.paragraphs.size() < count) count = second.paragraphs.size();
  for (size_t n = 0; n < count; ++n) {
    const auto& a = first.paragraphs[n];
    const auto& b = second.paragraphs[n];
    std::string where = "paragraph " + std::to_string(n + 1) + ": ";
    const Expected& e = expected[n];
    // Text that is lost at the very start may leave a "@" or "<$T" first,
    // which the second import reads as a tag or a label.
    if (!plain && e.lossy > 0) {
      if (a.tableFlag != b.tableFlag)
        return where + "table flag " + std::to_string(b.tableFlag) + " for " +
               std::to_string(a.tableFlag);
      // "Body Text" gets no tag line; inside a table an untagged paragraph reads back as "Table
      // Text".
      bool bodyText = a.tableFlag == 0 &&
                      (a.tagName == "Body Text" || a.tagName.empty() || a.tagName == "Table Text");
      if (bodyText ? !(b.tagName.empty() || b.tagName == "Table Text" || b.tagName == a.tagName)
                   : a.tagName != b.tagName)
        return where + "tag " + host::QuoteText(b.tagName) + " for " + host::QuoteText(a.tagName);
      if (WrittenLabel(a.labelText) != b.labelText)
        return where + "label " + host::QuoteText(b.labelText) + " for " +
               host::QuoteText(a.labelText);
    }
    const std::vector<Element>& x = e.elements;
    std::vector<Element> y = Elements(b.stream, ContextOf(a, settings), nullptr, nullptr, nullptr);
    bool full = e.lossy == x.size();
    size_t k = 0;
    for (; k < e.lossy && k < y.size(); ++k)
      if (!(x[k] == y[k])) break;
    if (k < e.lossy || (full && y.size() != x.size())) {
      std::string message = where + "the streams differ at element " + std::to_string(k);
      if (k < x.size()) message += "\n  first:  " + Describe(x[k]);
      if (k < y.size()) message += "\n  second: " + Describe(y[k]);
      message += "\n  first stream:  " + host::FormatStream(a.stream) +
                 "\n  second stream: " + host::FormatStream(b.stream);
      if (!full)
        message += "\n  (compared up to element " + std::to_string(e.lossy) + ": " + e.why + ")";
      return message;
    }
  }
  return "";
}

[[noreturn]] void Fail(const std::string& message, const uint8_t* data, size_t size) {
  std::fprintf(stderr, "\n==== tagtext invariant failed ====\n%s\n", message.c_str());
  if (size <= 4096) {
    std::string shown(reinterpret_cast<const char*>(data), size);
    std::fprintf(stderr, "input (%zu bytes): %s\n", size, host::QuoteText(shown).c_str());
  }
  std::fflush(stderr);
  std::abort();
}

}  // namespace tagtext::fuzz
