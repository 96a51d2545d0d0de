// What the walk's loops share: the plain walk, element by element
// (export/stream_walker.cpp), and the fast paths (export/fast/): the cursor
// walk, which hands every element it does not write itself to WalkElement,
// and the shortcuts of the plain walk's own steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export/export_job.h"

namespace tagtext {

// The one-letter codes of the stream codes that have one; 0 for none.
inline constexpr auto kCodeLetters = [] {
  struct Table {
    uint8_t of[32];
  } t{};
  t.of[stream::kUnderscoreCode] = '_';
  t.of[stream::kTildeCode] = '~';
  t.of[stream::kPlusCode] = '+';
  t.of[stream::kBarCode] = '|';
  t.of[stream::kMinusCode] = '-';
  t.of[stream::kECode] = 'E';
  return t;
}();

// What a text byte needs: written as it is, or one of the escapes.
enum TextClass : uint8_t { kPlain, kBlank, kBracket, kAt, kHigh };
inline constexpr auto kTextClasses = [] {
  struct Table {
    uint8_t of[256];
  } t{};
  for (int b = 0; b < 256; ++b) t.of[b] = b >= 128 ? kHigh : kPlain;
  t.of[uint8_t{' '}] = kBlank;
  t.of[uint8_t{'<'}] = kBracket;
  t.of[uint8_t{'>'}] = kBracket;
  t.of[uint8_t{'@'}] = kAt;
  return t;
}();

// The text bytes written as they stand: no escape, no blank.
inline constexpr auto kCopiedAsTheyStand = [] {
  struct Table {
    bool on[256];
  } t{};
  for (int b = 33; b < 128; ++b) t.on[b] = kTextClasses.of[b] == kPlain;
  return t;
}();

// One element of the walk at the read position: a text byte or run, a
// stream code, a record or an item's begin or end.
void WalkElement(ExportJob& job);

// A saving item is cut at its counted end: what lies between it and the
// item end (padding, hidden records) is skipped.
void StepOverItemTail(ExportJob& job);

// The fast paths (export/fast/), each the shortcut of a plain step above or
// in export/stream_walker.cpp. Callers test kFastPathsBuilt first.
//
// The walk with the output position in locals, the fast path of the plain
// walk (WalkParagraphStream's loop).
void WalkWithCursor(ExportJob& job, const uint8_t* s);
// WalkElement's text bytes: the run that starts with `first` at `position`,
// written in one block; false, with nothing written, for a byte that starts
// none.
bool WriteTextRunAt(ExportJob& job, size_t position, uint8_t first);
// The end search's stretch of bytes that start nothing: the position of the
// next record, item begin or end code from `from`.
size_t SkipToStreamMark(const uint8_t* s, size_t from);

}  // namespace tagtext
