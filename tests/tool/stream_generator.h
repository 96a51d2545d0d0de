// A seeded generator of paragraph streams for the model's tests.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "cli/model/document_model.h"
#include "stream/stream.h"

namespace tagtext::testing {

// A seeded generator of streams: mostly well formed, with every kind of
// fault a host or a cut paragraph can bring.
class StreamGenerator {
 public:
  // The seed fixes the whole run of streams, but the standard leaves the method of
  // uniform_int_distribution open, so another standard library may give other streams for the same
  // seed.
  explicit StreamGenerator(uint32_t seed) : rng_(seed) {}

  // Gives the next stream, which may be empty. One in twenty is random bytes; the others are built
  // by Content, and a tenth of those lack the end byte, like a paragraph cut short.
  std::vector<uint8_t> Next() {
    std::vector<uint8_t> out;
    if (Chance(5)) {  // plain noise
      size_t n = Pick(0, 80);
      for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(Pick(0, 255)));
      return out;
    }
    Content(out, 0, 255);
    if (!Chance(10)) out.push_back(stream::kEndOfParagraph);
    return out;
  }

 private:
  size_t Pick(size_t low, size_t high) {
    return std::uniform_int_distribution<size_t>(low, high)(rng_);
  }
  // Pick includes both ends, so Chance(5) holds for 0 to 4, five values of a hundred.
  bool Chance(int percent) { return Pick(0, 99) < static_cast<size_t>(percent); }

  void Record(std::vector<uint8_t>& out) {
    // A field whose draw fails below keeps its value from NoneState.
    stream::AttributeState s = stream::NoneState();
    if (Chance(50))
      s.fontId = Chance(50) ? 101 + static_cast<int>(Pick(0, 4)) : static_cast<int32_t>(rng_());
    // The usual sizes run from 500 to 50000 in steps of 500; the rest are any 32 bits.
    if (Chance(50))
      s.size = Chance(50) ? static_cast<int32_t>(Pick(1, 100) * 500) : static_cast<int32_t>(rng_());
    if (Chance(50)) s.weightBits = Chance(70) ? 1u << Pick(0, 8) : static_cast<uint32_t>(rng_());
    if (Chance(50))
      s.styleBits =
          Chance(70) ? static_cast<uint32_t>(Pick(0, 1023)) : static_cast<uint32_t>(rng_());
    if (Chance(40)) s.inheritMask = static_cast<uint8_t>(Pick(0, 255));
    if (Chance(40)) {
      s.colour.model = static_cast<uint16_t>(Chance(80) ? Pick(0, 13) : Pick(0, 65535));
      s.colour.secondValue = static_cast<uint16_t>(Pick(0, 65535));
      s.colour.thirdValue =
          Chance(50) ? static_cast<uint32_t>(Pick(0, 255)) : static_cast<uint32_t>(rng_());
      for (auto& c : s.colour.components) c = static_cast<uint8_t>(Pick(0, 255));
    }
    if (Chance(30)) s.jValue = static_cast<uint8_t>(Pick(0, 255));
    if (Chance(30)) s.percentValue = static_cast<int8_t>(Pick(0, 255));
    uint8_t r[stream::kRecordSize];
    stream::EncodeRecord(s, r);
    // Damage comes after encoding, since EncodeRecord rewrites the buffer from the state.
    if (Chance(10))
      r[2 + Pick(0, 1)] = static_cast<uint8_t>(Pick(1, 255));     // reserved bytes in use
    // The XOR value is never 0, so the byte is sure to change.
    if (Chance(10)) r[34] ^= static_cast<uint8_t>(Pick(1, 255));  // byte 34 disagrees
    if (Chance(5)) r[35] = static_cast<uint8_t>(Pick(0, 255));
    out.insert(out.end(), r, r + stream::kRecordSize);
  }

  void Content(std::vector<uint8_t>& out, int depth, uint8_t itemCode) {
    if ((itemCode == 6 || itemCode == 7) && Chance(70)) {
      out.push_back(stream::kObjectReference);
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(Pick(0, 255)));
    }
    size_t n = Pick(0, depth == 0 ? 12 : 5);
    for (size_t i = 0; i < n; ++i) {
      // Draws 8 and 9 add nothing, so fewer than n pieces may come out.
      switch (Pick(0, 9)) {
        case 0:
        case 1:
        case 2: {
          size_t len = Pick(1, 12);
          for (size_t k = 0; k < len; ++k)
            out.push_back(static_cast<uint8_t>(Chance(80) ? Pick(32, 126) : Pick(32, 255)));
          break;
        }
        case 3: {
          static constexpr uint8_t kCodes[] = {9, 13, 17, 18, 19, 20, 21, 22, 28, 25};
          // The upper bound must stay one below the number of codes in the table.
          out.push_back(kCodes[Pick(0, 9)]);
          break;
        }
        case 4:
          Record(out);
          break;
        case 5:
          // Ends the recursion: Item and Content call each other, and items nest at most five
          // deep.
          if (depth < 5) Item(out, depth + 1);
          break;
        case 6:
          out.push_back(static_cast<uint8_t>(Pick(0, 31)));
          break;  // any byte below 32, 24, 26, 27 too
        case 7:
          out.insert(out.end(), Pick(1, 4), 0);
          break;
        default:
          break;
      }
    }
  }

  void Item(std::vector<uint8_t>& out, int depth) {
    uint8_t code = static_cast<uint8_t>(Chance(85) ? Pick(0, stream::kItemCodeCount - 1)
                                                   : Pick(stream::kItemCodeCount, 255));
    // Kept as an offset, not a pointer, because Content may make the vector reallocate before the
    // head is filled in.
    size_t head = out.size();
    out.insert(out.end(), {stream::kItemBegin, 1, 0, code});
    Content(out, depth, code);
    uint16_t length = static_cast<uint16_t>(out.size() - head - stream::kItemCodeOffset);
    if (code == stream::kSearchItem && Chance(60))
      length = static_cast<uint16_t>(Pick(0, length));               // a leading part
    if (Chance(10)) length = static_cast<uint16_t>(Pick(0, 65535));  // anything at all
    // The head can be written just now, as the length is known only after the content.
    tagtext_item_head(out.data() + head, code, length);
    if (Chance(10)) return;  // left open
    // Follows the length as written, even where that was made up above.
    size_t padding = Chance(70) ? tool::ItemPadding(code, length) : Pick(0, 8);
    out.insert(out.end(), padding, 0);
    // Extra content between the padding and the end byte, outside the measured length.
    if (Chance(20)) Content(out, depth, 255);
    out.push_back(stream::kItemEnd);
  }

  std::mt19937 rng_;
};

}  // namespace tagtext::testing
