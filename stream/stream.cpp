// Colour records, formatting states, attribute records and item frames.
#include "stream/stream.h"

#include <cstring>

namespace tagtext::stream {

// Builds and compares formatting states and packs them into fixed-layout byte records that open
// and close with kRecord. EncodeRecord and DecodeRecord pass the colour part through StoreColour
// and LoadColour, so each pair must keep the same offsets. FindItemEnd walks the stream that holds
// such records and steps over them whole. A colour of model 0 counts as empty, whatever its other
// fields hold.
void InitColour(ColourRecord& colour) {
  colour.model = 0;
  colour.secondValue = 5;
  colour.thirdValue = 0;
  std::memset(colour.components, 0, sizeof colour.components);
}

bool IsColourEmpty(const ColourRecord& colour) { return colour.model == 0; }

bool ColoursEqual(const ColourRecord& a, const ColourRecord& b) {
  if (a.model != b.model) return false;
  // Both are empty here, so leftover values in the other fields must not make them differ.
  if (a.model == 0) return true;
  return a.secondValue == b.secondValue && a.thirdValue == b.thirdValue &&
         Load16(a.components) == Load16(b.components) &&
         Load16(a.components + 2) == Load16(b.components + 2);
}

bool IsInitialColour(const ColourRecord& colour) {
  static const ColourRecord kInitial = [] {
    ColourRecord c;
    InitColour(c);
    return c;
  }();
  return std::memcmp(&colour, &kInitial, sizeof kInitial) == 0;
}

void CopyColour(ColourRecord& destination, const ColourRecord& source) {
  std::memcpy(&destination, &source, sizeof(ColourRecord));
}

AttributeState NoneState() {
  AttributeState s{};
  s.inheritMask = kAllInherited;
  s.fontId = kFontNone;
  s.size = kSizeNone;
  s.styleBits = kBitsNone;
  s.weightBits = kBitsNone;
  InitColour(s.colour);
  s.jValue = 0;
  s.percentValue = 0;
  return s;
}

bool IsNoneState(const AttributeState& s) {
  return s.fontId == kFontNone && s.size == kSizeNone && s.styleBits == kBitsNone &&
         s.weightBits == kBitsNone && s.inheritMask == kAllInherited && IsColourEmpty(s.colour) &&
         s.jValue == 0 && s.percentValue == 0;
}

bool StatesEqual(const AttributeState& a, const AttributeState& b) {
  return a.fontId == b.fontId && a.size == b.size && a.styleBits == b.styleBits &&
         a.inheritMask == b.inheritMask && a.weightBits == b.weightBits &&
         ColoursEqual(a.colour, b.colour) && a.jValue == b.jValue &&
         a.percentValue == b.percentValue;
}

// Takes 12 bytes: 2 + 2 + 4 + 4. At offset 20 of a record it fills 20 to 31, right up to jValue at
// 32.
void StoreColour(uint8_t* p, const ColourRecord& colour) {
  Store16(p, colour.model);
  Store16(p + 2, colour.secondValue);
  Store32(p + 4, colour.thirdValue);
  std::memcpy(p + 8, colour.components, 4);
}

ColourRecord LoadColour(const uint8_t* p) {
  ColourRecord c{};
  c.model = Load16(p);
  c.secondValue = Load16(p + 2);
  c.thirdValue = Load32(p + 4);
  std::memcpy(c.components, p + 8, 4);
  return c;
}

void EncodeRecord(const AttributeState& s, uint8_t* r) {
  r[0] = kRecord;
  r[1] = s.inheritMask;
  r[2] = 0;  // reserved: nothing reads them, so they are zero
  r[3] = 0;
  Store32(r + 4, static_cast<uint32_t>(s.fontId));
  Store32(r + 8, static_cast<uint32_t>(s.size));
  Store32(r + 12, s.styleBits);
  Store32(r + 16, s.weightBits);
  StoreColour(r + 20, s.colour);
  r[32] = s.jValue;
  // Kept as one byte in two's complement: -5 is stored as 251, and the signed cast in DecodeRecord
  // gives -5 again.
  r[33] = static_cast<uint8_t>(s.percentValue);
  r[34] = static_cast<uint8_t>(s.colour.thirdValue);
  r[35] = kRecord;
}

AttributeState DecodeRecord(const uint8_t* r) {
  AttributeState s{};
  s.inheritMask = r[1];
  s.fontId = static_cast<int32_t>(Load32(r + 4));
  s.size = static_cast<int32_t>(Load32(r + 8));
  s.styleBits = Load32(r + 12);
  s.weightBits = Load32(r + 16);
  s.colour = LoadColour(r + 20);
  // Byte 34 replaces the value LoadColour has just read from bytes 24 to 27, so a change to a
  // stored record must reach byte 34 to count.
  s.colour.thirdValue = r[34];
  s.jValue = r[32];
  s.percentValue = static_cast<int8_t>(r[33]);
  return s;
}

ItemEnds FindItemEnd(const uint8_t* stream, size_t itemBegin, size_t limit) {
  ItemEnds ends{limit, limit, false};
  if (itemBegin + 3 > limit) return ends;  // no room for the length field
  // The length counts from after the 3 header bytes: an item at 10 with length 4 gives 17.
  size_t counted = itemBegin + 3 + Load16(stream + itemBegin + 1);
  if (counted >= limit) return ends;
  ends.countedEnd = counted;
  size_t s = counted;
  while (s < limit) {
    uint8_t b = stream[s];
    if (b == kItemEnd) {
      ends.itemEnd = s;
      ends.found = true;
      return ends;
    }
    // Bytes inside a record or object reference may equal kItemEnd, so these are jumped whole. A
    // jump past limit ends the loop with found false and countedEnd still set.
    s += b == kRecord ? kRecordSize : b == kObjectReference ? kObjectReferenceSize : 1;
  }
  return ends;
}

}  // namespace tagtext::stream
