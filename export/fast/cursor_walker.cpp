// The cursor walk: the fast path of the plain walk (WalkParagraphStream's
// loop), with the output position and column in locals. Outside items it
// writes these elements itself, straight into the output cursor:
//   - runs of text bytes that stand as they are, with blanks only before the
//     wrap column (CopyRun: each byte tested, then the run copied in blocks);
//   - bytes past 127 but 255, as their character codes;
//   - a blank at the wrap column, with the line end after its run;
//   - attribute records whose code is in the code cache (one that names a
//     font through the job, which asks the host for the name);
//   - tabs, line breaks ("<R>" and the line end) and the one-letter codes;
//   - the other codes below 32, which vanish, and the end-of-paragraph code.
// Every other element ("<", ">", "@", 255, fixed spaces, item begins and
// ends, records whose code is too long to keep) and
// everything inside items goes to WalkElement, one element at a time.
//
// Outside items it needs no end position: every element it reads whole (a
// text byte, a stream code, a record) is one the end search steps over the
// same way, and the end code stops it; so the end is searched for only from
// the first item on, where the item searches need it.
#include <cstdint>
#include <cstring>

#include "export/attribute_codes.h"
#include "export/output_writer.h"
#include "export/stream_walker.h"
#include "export/walk_steps.h"
#include "platform/fast_paths.h"

namespace tagtext {

namespace {

constexpr size_t kEndNotSought = SIZE_MAX;

// The six bytes of the character code of each byte past 127, and two spare.
constexpr auto kCharacterCodes = [] {
  struct Table {
    uint8_t of[128][8];
  } t{};
  for (int b = 128; b < 256; ++b) {
    uint8_t* c = t.of[b - 128];
    c[0] = '<', c[1] = '@', c[2] = static_cast<uint8_t>('0' + b / 100);
    c[3] = static_cast<uint8_t>('0' + b / 10 % 10), c[4] = static_cast<uint8_t>('0' + b % 10);
    c[5] = '>';
  }
  return t;
}();

constexpr auto kRunBytesOrBlank = [] {
  struct Table {
    bool on[256];
  } t{};
  for (int b = 0; b < 256; ++b) t.on[b] = kCopiedAsTheyStand.on[b] || b == ' ';
  return t;
}();

// How many bytes from `from` `take` accepts, at most `limit`. Each byte is
// read only after the one before it was taken, so nothing past the end code
// is read: the test of each byte is all the per-byte work, eight to a step.
inline size_t RunLength(const bool* take, const uint8_t* from, size_t limit) {
  const uint8_t* q = from;
  for (const uint8_t* const blocksEnd = from + (limit & ~size_t{7}); q != blocksEnd; q += 8) {
    if (!take[q[0]]) return static_cast<size_t>(q - from);
    if (!take[q[1]]) return static_cast<size_t>(q - from) + 1;
    if (!take[q[2]]) return static_cast<size_t>(q - from) + 2;
    if (!take[q[3]]) return static_cast<size_t>(q - from) + 3;
    if (!take[q[4]]) return static_cast<size_t>(q - from) + 4;
    if (!take[q[5]]) return static_cast<size_t>(q - from) + 5;
    if (!take[q[6]]) return static_cast<size_t>(q - from) + 6;
    if (!take[q[7]]) return static_cast<size_t>(q - from) + 7;
  }
  for (const uint8_t* const end = from + limit; q != end && take[*q]; ++q) {
  }
  return static_cast<size_t>(q - from);
}

// Copies `count` bytes that were all read already, in blocks of sixteen
// (the last block overlapping the one before), then eight, four, one:
// nothing before `from` or from `from + count` on is read.
inline void CopyReadBytes(uint8_t* to, const uint8_t* from, size_t count) {
  if (count >= 16) {
    for (size_t i = 0; i + 16 < count; i += 16) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + count - 16, from + count - 16, 16);
  } else if (count >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + count - 8, from + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + count - 4, from + count - 4, 4);
  } else {
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
  }
}

// The run `take` accepts at `from`, at most `limit` bytes, copied to `to`;
// returns its length.
inline size_t CopyRun(const bool* take, const uint8_t* from, uint8_t* to, size_t limit) {
  const size_t n = RunLength(take, from, limit);
  CopyReadBytes(to, from, n);
  return n;
}

// The walk's state: the read position, the output cursor in locals, and the
// last-written state, packed, while only cached codes have changed it.
struct CursorWalk {
  ExportJob& job;
  const uint8_t* s;
  size_t p;
  OutputCursor cursor;
  uint8_t* o;
  uint32_t column;
  // The last-written state, packed (the afterKey of the entry whose code
  // was written last), while only cached codes have changed it; else null.
  // Read before any entry is filled, so a fill of that entry does no harm.
  const uint64_t* lastKey;
};

// The walk's position, output cursor and column while it writes elements
// outside items (TakeOutsideElements).
struct Spot {
  const uint8_t* s;
  size_t p;
  uint8_t* o;
  uint32_t column;
  const uint8_t* blockEnd;  // EndPiece's bound: the output buffer and block size stay put
};

// EndPiece with its bound in the spot.
uint8_t* EndSpotPiece(CursorWalk& w, const Spot& c) {
  return c.o >= c.blockEnd ? FlushWholeBlocks(w.job, c.o) : c.o;
}

// Hands the walk to WalkElement for one element and takes it back.
void HandToWalkElement(CursorWalk& w) {
  w.cursor.at = w.o;
  w.cursor.column = w.column;
  ReturnCursor(w.job, w.cursor);
  w.job.readPosition = w.p;
  WalkElement(w.job);
  w.p = w.job.readPosition;
  w.cursor = TakeCursor(w.job);
  w.o = w.cursor.at;
  w.column = w.cursor.column;
  w.lastKey = nullptr;
}

// A run: blanks only before the wrap column, then no blank; each piece at
// most kPieceRoom bytes.
void TakeTextRun(CursorWalk& w, Spot& c) {
  size_t taken = 0;
  if (c.column < kWrapColumn) {
    taken = CopyRun(kRunBytesOrBlank.on, c.s + c.p, c.o, kWrapColumn - c.column);
    c.p += taken, c.o += taken, c.column += static_cast<uint32_t>(taken);
  }
  if (c.column >= kWrapColumn) {
    constexpr size_t kRunPiece = kPieceRoom / 2;
    for (;;) {
      c.o = EndSpotPiece(w, c);
      const size_t n = CopyRun(kCopiedAsTheyStand.on, c.s + c.p, c.o, kRunPiece);
      c.p += n, c.o += n, c.column += static_cast<uint32_t>(n);
      taken += n;
      if (n < kRunPiece) break;
    }
  }
  CountFastPathBytes(taken);
}

// A blank at the wrap column. A run of blanks is never broken: the line end
// follows its last blank.
void TakeBlankAtWrap(Spot& c) {
  *c.o++ = ' ';
  ++c.p;
  const uint8_t next = c.s[c.p];
  if (next != ' ' && next != stream::kFixedSpace) {
    c.o[0] = stream::kCarriageReturn, c.o[1] = stream::kLineFeed;
    c.o += 2;
    c.column = 0;
  } else {
    ++c.column;
  }
}

// An attribute record whose code is in the cache; false for one whose code
// is too long to keep. A code that names a font goes out through the job
// (the host is asked for the name every time); the state written last stays
// known either way.
bool TakeCachedRecord(CursorWalk& w, Spot& c) {
  const CodeCacheEntry* entry = w.lastKey != nullptr ? FindRecordCode(w.job, c.s + c.p, w.lastKey)
                                                     : LookUpRecordCode(w.job, c.s + c.p, nullptr);
  if (entry == nullptr) return false;
  if (entry->namedFont) {  // WriteCodeWithFont, its two copies through the cursor
    std::memcpy(c.o, entry->text, kCodeTextCapacity);
    c.o += entry->fontAt, c.column += entry->fontAt;
    c.o = EndSpotPiece(w, c);
    w.cursor.at = c.o;
    w.cursor.column = c.column;
    ReturnCursor(w.job, w.cursor);
    w.job.codeFrom = c.p;  // the place of any finding about the font's name
    WriteFontName(w.job, entry->after.fontId);
    w.cursor = TakeCursor(w.job);
    c.o = w.cursor.at;
    c.column = w.cursor.column;
    const uint32_t rest = entry->length - entry->fontAt;
    std::memcpy(c.o, entry->text + entry->fontAt, kCodeTextCapacity - entry->fontAt);
    c.o += rest, c.column += rest;
    w.job.lastWritten = entry->after;
  } else {
    std::memcpy(c.o, entry->text, 32);
    if (entry->length > 32) std::memcpy(c.o + 32, entry->text + 32, entry->length - 32u);
    c.o += entry->length, c.column += entry->length;
    w.job.lastWritten = entry->after;
  }
  w.lastKey = entry->afterKey;
  c.p += stream::kRecordSize;
  return true;
}

// A tab, a line break or a one-letter code; what is left of the codes below
// 32 vanishes. False for the bytes WalkElement writes.
bool TakeShortCode(Spot& c, uint8_t b) {
  if (b == stream::kTab) {
    *c.o++ = b;
    ++c.column;
  } else if (b == stream::kLineBreak) {
    c.o[0] = '<', c.o[1] = 'R', c.o[2] = '>', c.o[3] = stream::kCarriageReturn,
    c.o[4] = stream::kLineFeed;
    c.o += 5;
    c.column = 0;
  } else if (b < 32 && kCodeLetters.of[b] != 0) {
    c.o[0] = '<', c.o[1] = kCodeLetters.of[b], c.o[2] = '>';
    c.o += 3, c.column += 3;
  } else if (b >= 32 || b == stream::kFixedSpace || b == stream::kItemBegin ||
             b == stream::kItemEnd) {
    return false;  // brackets, "@", 255, and the rest
  }
  ++c.p;
  return true;
}

// What became of one element outside items: written, so the walk goes on;
// the paragraph's end; or one for WalkElement.
enum class Outside { kWritten, kEnded, kToElement };

Outside TakeOutsideElement(CursorWalk& w, Spot& c, size_t end) {
  if (c.p >= end) return Outside::kEnded;
  const uint8_t b = c.s[c.p];
  if (kRunBytesOrBlank.on[b] && (b != ' ' || c.column < kWrapColumn)) {
    TakeTextRun(w, c);
  } else if (b >= 128 && b != 255) {
    std::memcpy(c.o, kCharacterCodes.of[b - 128], 8);
    c.o += 6, c.column += 6, ++c.p;
  } else if (b == ' ') {
    TakeBlankAtWrap(c);
  } else if (b == stream::kRecord) {
    if (c.p + stream::kRecordSize > end) return Outside::kEnded;  // cut by the end code
    if (!TakeCachedRecord(w, c)) return Outside::kToElement;
  } else if (b == stream::kEndOfParagraph) {
    return Outside::kEnded;
  } else if (!TakeShortCode(c, b)) {
    return Outside::kToElement;
  }
  c.o = EndSpotPiece(w, c);
  return Outside::kWritten;
}

// Outside items, element after element until one that is not written
// here. The position, the output cursor and the column are locals here,
// where no byte stored through the cursor can alias them.
Outside TakeOutsideElements(CursorWalk& w, size_t end) {
  Spot c{w.s, w.p, w.o, w.column, w.job.outputBuffer + w.job.blockSize};
  Outside step = Outside::kWritten;
  while (step == Outside::kWritten) step = TakeOutsideElement(w, c, end);
  w.p = c.p, w.o = c.o, w.column = c.column;
  return step;
}

// The end of the paragraph, also inside open items (see the plain walk).
void EndCursorParagraph(CursorWalk& w) {
  uint8_t* o = w.o;
  o[0] = stream::kCarriageReturn, o[1] = stream::kLineFeed, o[2] = stream::kCarriageReturn,
  o[3] = stream::kLineFeed;
  w.cursor.at = EndPiece(w.job, o + 4);
  w.cursor.column = 0;
  ReturnCursor(w.job, w.cursor);
}

}  // namespace

void WalkWithCursor(ExportJob& job, const uint8_t* s) {
  job.streamEnd = kEndNotSought;
  CursorWalk w{job, s, 0, TakeCursor(job), nullptr, 0, nullptr};
  w.o = w.cursor.at;
  w.column = w.cursor.column;
  for (;;) {
    if (job.depth != 0 || job.item.open) {  // inside items, element by element
      job.readPosition = w.p;
      StepOverItemTail(job);
      w.p = job.readPosition;
      if (w.p >= job.streamEnd) break;
      HandToWalkElement(w);
      continue;
    }
    // Outside items, until an element that WalkElement writes (which may
    // open an item or find the end).
    const size_t end = job.streamEnd;
    if (TakeOutsideElements(w, end) == Outside::kEnded) break;
    if (s[w.p] == stream::kItemBegin && job.streamEnd == kEndNotSought)
      job.streamEnd = FindStreamEnd(s, w.p);
    HandToWalkElement(w);
  }
  EndCursorParagraph(w);
}

}  // namespace tagtext
