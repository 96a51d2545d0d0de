// The table flag by key, beside TableTagFlagByName (import/scanner.cpp), its
// plain twin, which compares the name with each table tag in turn.
#include <bit>
#include <cstring>

#include "import/fast/fast_scan.h"
#include "platform/bits.h"
#include "stream/vocabulary.h"

namespace tagtext {

namespace {

// The table tags as 16-byte keys, NUL-padded: every table tag is at most 15
// characters. A name's slot in the table comes from its length, its seventh
// character and its third from the end; the slots are checked to be unique
// below.
struct TableKey {
  uint64_t low, high;
  uint32_t flag;
};
constexpr uint32_t kTableSlots = 32;
constexpr uint32_t TableSlot(uint32_t length, uint8_t seventh, uint8_t thirdLast) {
  return (length + seventh * 3u + thirdLast) % kTableSlots;
}
constexpr uint64_t Word(const char* text, uint32_t length, uint32_t from) {
  uint64_t w = 0;
  for (uint32_t i = 0; i < 8 && from + i < length; ++i)
    w |= static_cast<uint64_t>(static_cast<uint8_t>(text[from + i])) << (8 * i);
  return w;
}
constexpr uint32_t Length(const char* text) {
  uint32_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}
constexpr auto tableKeys = [] {
  struct Table {
    TableKey slot[kTableSlots];
    bool clash;
  } t{};
  for (const stream::TableTag& tag : stream::kTableTags) {
    const uint32_t n = Length(tag.name);
    TableKey& k = t.slot[TableSlot(n, static_cast<uint8_t>(tag.name[6]),
                                   static_cast<uint8_t>(tag.name[n - 3]))];
    if (k.flag != 0 || n > 15 || n < 8) t.clash = true;
    k = {Word(tag.name, n, 0), Word(tag.name, n, 8), tag.flag};
  }
  return t;
}();
static_assert(!tableKeys.clash, "two table tags share a slot, or one does not fit a key");

}  // namespace

// The table flag of a name of n characters, with one comparison of its
// 16-byte key: two loads from the name buffer, the bytes past the name
// masked off.
uint32_t TableTagFlagByKey(const char* tagName, uint32_t n) {
  if (n < 8 || n > 15) return 0;
  static_assert(kTagNameSize >= 16, "the key is loaded from the name buffer whole");
  const uint64_t low = platform::LoadLittle64(tagName);
  uint64_t high = platform::LoadLittle64(tagName + 8);
  high &= (uint64_t{1} << (8 * (n - 8))) - 1;  // n - 8 is 0 to 7
  const TableKey& k = tableKeys.slot[TableSlot(n, static_cast<uint8_t>(tagName[6]),
                                               static_cast<uint8_t>(tagName[n - 3]))];
  return k.low == low && k.high == high ? k.flag : 0;
}

}  // namespace tagtext
