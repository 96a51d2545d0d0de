// The walker's smaller fast paths, beside the cursor walk: the text runs
// that WalkElement writes in one block (inside items, and in plain mode),
// and the stretch of bytes that the search for the end code passes at once.
// Each shortcuts a byte-by-byte step of export/stream_walker.cpp that stays
// there and must give the same bytes.
#include <cstdint>

#include "export/output_writer.h"
#include "export/walk_steps.h"
#include "platform/bits.h"
#include "platform/fast_paths.h"

namespace tagtext {

namespace {

// Eight bytes at a time: 0x80 in a byte's lane marks a byte the run stops at
// (the blanks it takes are the wrap column's business).
constexpr auto kStopLanes = [] {
  struct Table {
    uint8_t of[256];
  } t{};
  for (int b = 0; b < 256; ++b) t.of[b] = kCopiedAsTheyStand.on[b] || b == ' ' ? 0 : 0x80;
  return t;
}();

// The bytes the search for the end code looks at: a record, the end code, an item begin.
constexpr auto kStreamMarks = [] {
  struct Table {
    bool on[256];
  } t{};
  t.on[stream::kRecord] = t.on[stream::kEndOfParagraph] = t.on[stream::kItemBegin] = true;
  return t;
}();

}  // namespace

// A stretch that is written as it stands, ordinary characters and blanks
// that come before the wrap column, copied in one block. It stops at every
// byte the text rules treat otherwise ("<", ">", "@", stream codes, bytes
// past 127, a blank at the wrap column), at the end code, and at a saving
// item's counted end, where the walk jumps to the item end. The end is
// known here (the walk sought it), so eight bytes are read at once only
// where all eight lie before it.
bool WriteTextRunAt(ExportJob& job, size_t position, uint8_t first) {
  if (!kCopiedAsTheyStand.on[first] && !(first == ' ' && job.columnCount < kWrapColumn))
    return false;
  const uint8_t* s = job.stream;
  size_t end = job.streamEnd;
  if (job.item.open && job.item.savesState && job.item.countedEnd > position &&
      job.item.countedEnd < end)
    end = job.item.countedEnd;
  // The column of the byte at p is columnCount + (p - position).
  const size_t blankLimit =
      job.columnCount < kWrapColumn ? position + (kWrapColumn - job.columnCount) : position;
  size_t p = position;
  while (p + 8 <= end &&
         p + 8 <= blankLimit) {  // every blank of the eight comes before the wrap column
    uint64_t lanes = 0;
    for (size_t i = 0; i < 8; ++i)
      lanes |= static_cast<uint64_t>(kStopLanes.of[s[p + i]]) << (8 * i);
    if (lanes != 0) {
      p += platform::TrailingZeros64(lanes) / 8;
      break;
    }
    p += 8;
  }
  while (p < end && (kCopiedAsTheyStand.on[s[p]] || (s[p] == ' ' && p < blankLimit))) ++p;
  PutOutputBytes(job, s + position, p - position);
  job.readPosition = p;
  return true;
}

// Bytes that start nothing are passed in a tight loop; each is read only
// after the one before it proved not to be the end code.
size_t SkipToStreamMark(const uint8_t* s, size_t from) {
  size_t p = from;
  for (;;) {  // four tests to a step: the loop's own cost is shared out
    if (kStreamMarks.on[s[p]]) break;
    if (kStreamMarks.on[s[p + 1]]) {
      p += 1;
      break;
    }
    if (kStreamMarks.on[s[p + 2]]) {
      p += 2;
      break;
    }
    if (kStreamMarks.on[s[p + 3]]) {
      p += 3;
      break;
    }
    p += 4;
  }
  CountFastPathBytes(p - from);
  return p;
}

}  // namespace tagtext
