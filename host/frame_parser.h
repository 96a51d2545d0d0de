// The one reader of item frames for the tools: it walks a paragraph stream
// element by element and finds item frames by nesting, the way the importer
// writes them, and tells a visitor what it meets. The listing and the
// document model are both built on it, so they agree on every byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tagtext::host {

struct FrameHead {
  size_t begin;       // the item begin
  size_t codePos;     // the item code
  size_t countedEnd;  // the item code's position plus itemLength
  uint16_t length;    // itemLength
  uint8_t code;
};

class FrameVisitor {
 public:
  virtual ~FrameVisitor() = default;
  // A run of bytes 32-255, or of zero bytes; a run ends at the open frame's
  // counted end.
  virtual void Text(const uint8_t* bytes, size_t count) = 0;
  virtual void Zeros(size_t count) = 0;
  virtual void Record(const uint8_t* record) = 0;  // a whole attribute record
  // An object reference as the first content byte of an item that may hold one.
  virtual void Object(uint32_t handle) = 0;
  // Any other byte: a stream code, a record or item head cut by the end, an
  // item end outside every frame, an item begin past the depth.
  virtual void Byte(uint8_t byte) = 0;
  // The walk has come to the open frame's counted end, at `position`, before
  // the byte there (its item end included). Not called for a counted end at
  // or past the end of the stream, nor for one inside another element.
  virtual void CountedEnd(const FrameHead& frame, size_t position) = 0;
  virtual void OpenItem(const FrameHead& frame) = 0;
  // closed: its item end was met and `after` is the position after it;
  // otherwise the stream ended first (after is its length), innermost first.
  virtual void CloseItem(const FrameHead& frame, bool closed, size_t after) = 0;
};

// Items nested more than maxDepth deep are taken apart: their heads are bytes
// and their content belongs to the enclosing frame.
void ParseFrames(const uint8_t* bytes, size_t length, FrameVisitor& visitor,
                 size_t maxDepth = SIZE_MAX);

}  // namespace tagtext::host
