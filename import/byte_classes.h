// The byte classes that the scanner and its fast paths (import/fast/) both
// read, so that the two cannot disagree on which bytes the scanner handles.
#pragma once

#include <cstdint>

namespace tagtext {

struct ByteTable {
  bool on[256];
};

// Class 1: bytes the scanner handles itself (0-31, "<", ">", "@", 128-255);
// every other byte is an ordinary character.
inline constexpr ByteTable kCharacterClass = [] {
  ByteTable t{};
  for (int i = 0; i < 256; ++i) t.on[i] = i < 32 || i == '<' || i == '>' || i == '@' || i >= 128;
  return t;
}();

// The characters that the store path may convert (quotes, dashes).
constexpr bool IsConverted(uint8_t b) { return b == '"' || b == '\'' || b == '`' || b == '-'; }

inline constexpr uint32_t kTagNameLimit = 256;  // the name ends once its counter is above this

}  // namespace tagtext
