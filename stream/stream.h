// The paragraph stream: the byte form in which host and filter exchange one
// paragraph. Ordinary characters are bytes 32-255; bytes below 32 are stream
// codes; a 36-byte attribute record carries the whole formatting in force
// from its place on; an item frame holds one special item. Every multi-byte
// value is little-endian, on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/vocabulary.h"
#include "tagtext/host_services.h"

namespace tagtext::stream {

// Style bits and their inheritMask groups.
inline constexpr uint32_t kStyleI = 1, kStyleU = 2, kStyleV = 4, kStyleCaret = 8, kStyleX = 16,
                          kStyleS = 32, kStyleO = 64, kStyleEquals = 128, kStyleL = 256,
                          kStyleA = 512;
inline constexpr uint32_t kUGroupBits = kStyleU | kStyleEquals | kStyleL;  // 386
inline constexpr uint32_t kVGroupBits = kStyleV | kStyleCaret | kStyleS;   // 44
// The inheritMask bits: each lets one style, or one group of styles that
// exclude each other, come from the paragraph around.
inline constexpr uint8_t kInheritI = 1, kInheritUGroup = 2, kInheritO = 4, kInheritX = 8,
                         kInheritA = 16, kInheritVGroup = 32;
inline constexpr uint8_t kAllInherited =
    kInheritI | kInheritUGroup | kInheritO | kInheritX | kInheritA | kInheritVGroup;  // 63
// The style bits that inheritMask bit i lets through, bit 0 first.
inline constexpr uint32_t kInheritedStyles[6] = {kStyleI, kUGroupBits, kStyleO,
                                                 kStyleX, kStyleA,     kVGroupBits};
inline constexpr uint32_t kAllStyleBits = 0x3FF;  // kStyleI to kStyleA

// styleBits and weightBits in the none state: nothing said.
inline constexpr uint32_t kBitsNone = 0xFFFFFFFFu;
// Weights: bit n - 1 for the weight digit n ("W1" to "W9"); the letters
// "M" and "B" are the weights 4 and 7.
inline constexpr uint32_t kWeightMedium = 1u << 3;  // 8
inline constexpr uint32_t kWeightBold = 1u << 6;    // 64
constexpr uint32_t WeightOfDigit(uint32_t n) { return 1u << (n - 1); }
// Font and size in the none state; "P255" (255000 thousandths, written
// without a point) is how a file says no size.
inline constexpr int32_t kFontNone = -1;
inline constexpr int32_t kSizeNone = -1;
inline constexpr int32_t kSizeNoneAsWritten = 255000;

// The character formatting in force at one point of a paragraph.
struct AttributeState {
  uint8_t inheritMask;
  int32_t fontId;
  int32_t size;  // thousandths
  uint32_t styleBits;
  uint32_t weightBits;
  ColourRecord colour;
  uint8_t jValue;
  int8_t percentValue;
};

void InitColour(ColourRecord& colour);
bool IsColourEmpty(const ColourRecord& colour);
bool ColoursEqual(const ColourRecord& a, const ColourRecord& b);
void CopyColour(ColourRecord& destination, const ColourRecord& source);
// Whether every byte of the record is as InitColour leaves it: what the
// writers leave out. A record that ColoursEqual holds equal to it (model 0
// with other bytes) is still written, so that nothing read is lost.
bool IsInitialColour(const ColourRecord& colour);

// Every paragraph, and the content of every item, starts in the none state.
AttributeState NoneState();
bool IsNoneState(const AttributeState& state);
// Field by field, colours by ColoursEqual.
bool StatesEqual(const AttributeState& a, const AttributeState& b);

// Little-endian access.
inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void StoreColour(uint8_t* p, const ColourRecord& colour);  // 12 bytes
ColourRecord LoadColour(const uint8_t* p);

// Writes the 36 bytes of a record for the state, as the importer writes it:
// reserved bytes 2-3 zero, byte 34 the low byte of colour.thirdValue.
void EncodeRecord(const AttributeState& state, uint8_t* record);
// Reads a record as the exporter reads it: the colour's thirdValue comes from
// byte 34 (0-255), bytes 2, 3, 24-27 and 35 are not looked at.
AttributeState DecodeRecord(const uint8_t* record);

// The two ends of an item frame: the counted end (item code position plus
// itemLength) and the item end code 27.
struct ItemEnds {
  size_t countedEnd;
  size_t itemEnd;
  bool found;  // false: no item end before the limit
};
// Searches from the counted end, stepping over whole attribute records and
// object references, for the item end. Nothing at or past limit is read: a
// frame whose item end would lie there (or whose counted end does) reports
// found = false with itemEnd = limit.
ItemEnds FindItemEnd(const uint8_t* stream, size_t itemBegin, size_t limit);

}  // namespace tagtext::stream
