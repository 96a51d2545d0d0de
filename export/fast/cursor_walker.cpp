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
  size_t i = 0;
  while (i + 8 <= limit) {
    if (!take[from[i]]) return i;
    if (!take[from[i + 1]]) return i + 1;
    if (!take[from[i + 2]]) return i + 2;
    if (!take[from[i + 3]]) return i + 3;
    if (!take[from[i + 4]]) return i + 4;
    if (!take[from[i + 5]]) return i + 5;
    if (!take[from[i + 6]]) return i + 6;
    if (!take[from[i + 7]]) return i + 7;
    i += 8;
  }
  while (i < limit && take[from[i]]) ++i;
  return i;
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
  uint64_t lastKey[4];
  bool lastKeyKnown;
};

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
  w.lastKeyKnown = false;
}

// A run: blanks only before the wrap column, then no blank; each piece at
// most kPieceRoom bytes.
void TakeTextRun(CursorWalk& w) {
  size_t taken = 0;
  if (w.column < kWrapColumn) {
    taken = CopyRun(kRunBytesOrBlank.on, w.s + w.p, w.o, kWrapColumn - w.column);
    w.p += taken, w.o += taken, w.column += static_cast<uint32_t>(taken);
  }
  if (w.column >= kWrapColumn) {
    constexpr size_t kRunPiece = kPieceRoom / 2;
    for (;;) {
      w.o = EndPiece(w.job, w.o);
      const size_t n = CopyRun(kCopiedAsTheyStand.on, w.s + w.p, w.o, kRunPiece);
      w.p += n, w.o += n, w.column += static_cast<uint32_t>(n);
      taken += n;
      if (n < kRunPiece) break;
    }
  }
  CountFastPathBytes(taken);
}

// A blank at the wrap column. A run of blanks is never broken: the line end
// follows its last blank.
void TakeBlankAtWrap(CursorWalk& w) {
  *w.o++ = ' ';
  ++w.p;
  const uint8_t next = w.s[w.p];
  if (next != ' ' && next != stream::kFixedSpace) {
    w.o[0] = stream::kCarriageReturn, w.o[1] = stream::kLineFeed;
    w.o += 2;
    w.column = 0;
  } else {
    ++w.column;
  }
}

// An attribute record whose code is in the cache; false for one whose code
// is too long to keep. A code that names a font goes out through the job
// (the host is asked for the name every time); the state written last stays
// known either way.
bool TakeCachedRecord(CursorWalk& w) {
  const CodeCacheEntry* entry = w.lastKeyKnown ? FindRecordCode(w.job, w.s + w.p, w.lastKey)
                                               : LookUpRecordCode(w.job, w.s + w.p, nullptr);
  if (entry == nullptr) return false;
  if (entry->namedFont) {
    w.cursor.at = w.o;
    w.cursor.column = w.column;
    ReturnCursor(w.job, w.cursor);
    w.job.codeFrom = w.p;  // the place of any finding about the font's name
    WriteCodeWithFont(w.job, *entry);
    w.cursor = TakeCursor(w.job);
    w.o = w.cursor.at;
    w.column = w.cursor.column;
  } else {
    std::memcpy(w.o, entry->text, 32);
    if (entry->length > 32) std::memcpy(w.o + 32, entry->text + 32, entry->length - 32u);
    w.o += entry->length, w.column += entry->length;
    w.job.lastWritten = entry->after;
  }
  std::memcpy(w.lastKey, entry->afterKey, sizeof w.lastKey);
  w.lastKeyKnown = true;
  w.p += stream::kRecordSize;
  return true;
}

// A tab, a line break or a one-letter code; what is left of the codes below
// 32 vanishes. False for the bytes WalkElement writes.
bool TakeShortCode(CursorWalk& w, uint8_t b) {
  if (b == stream::kTab) {
    *w.o++ = b;
    ++w.column;
  } else if (b == stream::kLineBreak) {
    w.o[0] = '<', w.o[1] = 'R', w.o[2] = '>', w.o[3] = stream::kCarriageReturn,
    w.o[4] = stream::kLineFeed;
    w.o += 5;
    w.column = 0;
  } else if (b < 32 && kCodeLetters.of[b] != 0) {
    w.o[0] = '<', w.o[1] = kCodeLetters.of[b], w.o[2] = '>';
    w.o += 3, w.column += 3;
  } else if (b >= 32 || b == stream::kFixedSpace || b == stream::kItemBegin ||
             b == stream::kItemEnd) {
    return false;  // brackets, "@", 255, and the rest
  }
  ++w.p;
  return true;
}

// What became of one element outside items: written, so the walk goes on;
// the paragraph's end; or one for WalkElement.
enum class Outside { kWritten, kEnded, kToElement };

Outside TakeOutsideElement(CursorWalk& w, size_t end) {
  if (w.p >= end) return Outside::kEnded;
  const uint8_t b = w.s[w.p];
  if (kRunBytesOrBlank.on[b] && (b != ' ' || w.column < kWrapColumn)) {
    TakeTextRun(w);
  } else if (b >= 128 && b != 255) {
    std::memcpy(w.o, kCharacterCodes.of[b - 128], 8);
    w.o += 6, w.column += 6, ++w.p;
  } else if (b == ' ') {
    TakeBlankAtWrap(w);
  } else if (b == stream::kRecord) {
    if (w.p + stream::kRecordSize > end) return Outside::kEnded;  // cut by the end code
    if (!TakeCachedRecord(w)) return Outside::kToElement;
  } else if (b == stream::kEndOfParagraph) {
    return Outside::kEnded;
  } else if (!TakeShortCode(w, b)) {
    return Outside::kToElement;
  }
  w.o = EndPiece(w.job, w.o);
  return Outside::kWritten;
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
  CursorWalk w{job, s, 0, TakeCursor(job), nullptr, 0, {}, false};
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
    Outside step = Outside::kWritten;
    while (step == Outside::kWritten) step = TakeOutsideElement(w, end);
    if (step == Outside::kEnded) break;
    if (s[w.p] == stream::kItemBegin && job.streamEnd == kEndNotSought)
      job.streamEnd = FindStreamEnd(s, w.p);
    HandToWalkElement(w);
  }
  EndCursorParagraph(w);
}

}  // namespace tagtext
