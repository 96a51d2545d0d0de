// The body of the store path's fast path (StoreRun), one for every vector
// level: a level is a struct that gives the widths it reads at once and the
// functions that classify them (scalar.cpp, sse2.cpp, avx2.cpp); each level's
// file compiles StoreRunAt for its own instruction set.
//
// A run is a stretch of text that the store path would store unchanged,
// taken in one loop instead of a pass per byte. Ordinary characters and tabs
// are copied, blanks start or continue a run of fixed spaces, and a single
// line end inside the stretch stores its joining blank. It stops, leaving
// the byte to the main loop, at every other byte: "<", ">", "@", control
// bytes, quotes, hyphens, apostrophes, grave accents (the typographic
// conversions) and anything past 127. It also stops at the bound, and before
// the read that would bring the next block in, so the input reader's counts
// stay those of one NextChar per byte; the end-of-file mark is never read here.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "import/byte_classes.h"
#include "import/import_job.h"
#include "import/inline_codes.h"
#include "import/input_reader.h"
#include "import/scanner.h"
#include "platform/bits.h"
#include "platform/cpu_features.h"
#include "platform/fast_paths.h"

namespace tagtext {

bool StoreRunScalar(ImportJob& job);
bool StoreRunSse2(ImportJob& job);
bool StoreRunAvx2(ImportJob& job);

namespace store_run {

enum RunClass : uint8_t { kRunStop, kRunCopy, kRunBlank, kRunFixedSpace, kRunReturn };
inline constexpr auto kRunClasses = [] {
  struct Table {
    uint8_t of[256];
  } t{};
  for (int i = 0; i < 256; ++i) t.of[i] = kCharacterClass.on[i] ? kRunStop : kRunCopy;
  constexpr uint8_t converted[] = {'"', '-', '\'', '`'};
  for (uint8_t b : converted) t.of[b] = kRunStop;
  t.of[uint8_t{'\t'}] = kRunCopy;
  t.of[uint8_t{' '}] = kRunBlank;
  t.of[stream::kFixedSpace] = kRunFixedSpace;
  t.of[uint8_t{'\r'}] = kRunReturn;
  return t;
}();

// The bytes after which a line end adds no joining blank.
inline constexpr ByteTable kNoJoiningBlankAfter = [] {
  ByteTable t{};
  constexpr uint8_t bytes[] = {' ', stream::kFixedSpace, stream::kLineBreak, stream::kMinusCode};
  for (uint8_t b : bytes) t.on[b] = true;
  return t;
}();

// Eight bytes at a time, in one 64-bit word, which every level falls back
// on: bit 7 of a byte's lane marks a byte that the run does not copy as it
// stands, bit 0 a blank.
inline constexpr auto kLaneBits = [] {
  struct Table {
    uint8_t of[256];
  } t{};
  for (int i = 0; i < 256; ++i)
    t.of[i] = kRunClasses.of[i] == kRunCopy ? 0 : kRunClasses.of[i] == kRunBlank ? 1 : 0x80;
  return t;
}();
inline constexpr uint64_t kLaneHigh = 0x8080808080808080ull;
inline constexpr uint64_t kLaneLow = 0x0101010101010101ull;

// How many of the eight bytes at p are stored as they stand: ordinary
// characters, and blanks that start no run of fixed spaces (a blank right
// after a blank, or first while a run is open, is the first byte that is not).
inline uint32_t PlainPrefix8(const uint8_t* p, bool inBlankRun) {
  uint64_t lanes = 0;
  for (int i = 0; i < 8; ++i) lanes |= static_cast<uint64_t>(kLaneBits.of[p[i]]) << (8 * i);
  const uint64_t blanks = lanes & kLaneLow;
  const uint64_t secondBlanks = (blanks & (blanks << 8)) | (inBlankRun ? blanks & 1 : 0);
  const uint64_t stops = (lanes & kLaneHigh) | (secondBlanks << 7);
  return stops == 0 ? 8 : platform::TrailingZeros64(stops) / 8;
}

// A window of input bytes as two bitmasks, bit i for byte i: the stops
// (every byte that the run does not copy as it stands, but the blank) and
// the blanks.
struct WindowMasks {
  uint64_t stops, blanks;
};

// Where a run stands: the reads from `start` on are not yet counted in the
// job; `c` is the byte read last.
struct Run {
  ImportJob& job;
  uint8_t* out;
  const uint8_t* in;
  uint32_t count, start, pos, end;
  bool inBlankRun, joinLines;
  bool groups;  // code groups are read inside the run (not in plain mode)
  uint8_t c;
  bool readOn;  // what StoreCharacter or InterpretInlineCode returned when a window handed over
};

// Stores job.current and sets the run's limits: reads that bring no new
// block in, and never the end-of-file mark.
inline Run StartRun(ImportJob& job) {
  const uint32_t start = job.readPosition;
  const uint32_t room =
      job.consumedCount + 1 < job.blockLimit ? job.blockLimit - job.consumedCount - 1 : 0;
  const uint32_t end = start + room < job.dataEnd ? start + room : job.dataEnd;
  Run r{job,
        job.paragraphBuffer,
        job.inputBuffer,
        job.byteCount,
        start,
        start,
        end,
        job.current == ' ',
        !stream::HasTrait(job.openItemCode, stream::kJoinsLinesBare),
        !job.options.plainMode,
        job.current,
        false};
  r.out[r.count++] = r.c;
  return r;
}

// Whether `width` bytes can be read and stored without a check a byte: a
// byte in stores at most one byte out.
inline bool Fits(const Run& r, uint32_t width) {
  return r.pos + width <= r.end && r.count + width <= kParagraphBound;
}

// Takes the first `plain` bytes of a block of `width` as they stand; true
// when that was the whole block. The whole block is copied: the bytes past
// the prefix are overwritten or unused.
inline bool TakePlain(Run& r, uint32_t plain, uint32_t width) {
  if (plain == 0) return false;
  std::memcpy(r.out + r.count, r.in + r.pos, width);
  r.pos += plain;
  r.count += plain;
  r.inBlankRun = r.in[r.pos - 1] == ' ';
  return plain == width;
}

// The byte r.c, just read, by the byte path; false when the run stops at it.
inline bool TakeByte(Run& r) {
  for (;;) {
    switch (kRunClasses.of[r.c]) {
      case kRunCopy:
        r.out[r.count++] = r.c;
        r.inBlankRun = false;
        return true;
      case kRunBlank:
        r.out[r.count++] = r.inBlankRun ? stream::kFixedSpace : ' ';
        r.inBlankRun = true;
        return true;
      case kRunFixedSpace:
        if (!r.inBlankRun) return false;
        r.out[r.count++] = stream::kFixedSpace;
        return true;
      case kRunReturn:
        // CR LF and a next character that is not CR: a line end inside the
        // paragraph. Anything else is left to the main loop.
        if (r.pos + 1 >= r.end || r.in[r.pos] != '\n' || r.in[r.pos + 1] == '\r') return false;
        r.c = r.in[r.pos + 1];
        r.pos += 2;
        if (r.c != ' ' && r.joinLines && !kNoJoiningBlankAfter.on[r.out[r.count - 1]])
          r.out[r.count++] = ' ';
        r.inBlankRun = false;
        if (r.count >= kParagraphBound) return false;  // the bound comes before the next character
        continue;  // the character after the line end, the same way
      default:
        return false;
    }
  }
}

// The widest plain prefix the level reads at once, then eight bytes; true
// when a whole block was taken.
template <class Level>
bool TakePlainPrefix(Run& r) {
  if constexpr (Level::kPrefixWidth > 8) {
    if (Fits(r, Level::kPrefixWidth))
      return TakePlain(r, Level::PlainPrefix(r.in + r.pos, r.inBlankRun), Level::kPrefixWidth);
  }
  if (Fits(r, 8)) return TakePlain(r, PlainPrefix8(r.in + r.pos, r.inBlankRun), 8);
  return false;
}

// How a window ended: taken whole; stopped at a byte that the byte path
// examines (r.c); stopped at the bound after a line end (r.c read); or a
// converted character or a code group handed to its reader, which left the
// job as the run's result (r.readOn). kGroupTaken: a code group was read
// and the run goes on after it, in a new window.
enum class WindowEnd { kTaken, kStopAt, kBound, kHandedBack, kGroupTaken };

// The window of a level, as it is taken: from `base` on, byte j of the input
// goes to out[count + (j - pos)].
struct Window {
  uint32_t base, end;
  uint64_t stops, second;
};

// After a byte that stores fewer than it reads, the rest of the window
// moves: one fixed-size copy where both buffers have room behind it.
inline void MoveRest(Run& r, const Window& w, uint32_t to) {
  if (r.pos + 64 <= kImportBufferSize && to + 64 <= kImportBufferSize)
    std::memcpy(r.out + to, r.in + r.pos, 64);
  else if (r.pos < w.end)
    std::memcpy(r.out + to, r.in + r.pos, w.end - r.pos);
}

// A line end at `at`, a stop of the window: CR LF and a next character that
// is not CR are taken, with the joining blank, as on the byte path.
inline WindowEnd TakeLineEndInWindow(Run& r, Window& w, uint32_t at, uint32_t bit) {
  if (at + 2 >= r.end || r.in[at + 1] != '\n' || r.in[at + 2] == '\r') return WindowEnd::kStopAt;
  if (r.in[at + 2] != ' ' && r.joinLines && !kNoJoiningBlankAfter.on[r.out[r.count - 1]])
    r.out[r.count++] = ' ';
  r.pos = at + 2;
  if (r.count >= kParagraphBound) {  // the bound comes before the next character is used
    r.c = r.in[r.pos++];
    return WindowEnd::kBound;
  }
  MoveRest(r, w, r.count);
  w.stops = bit + 2 >= 64 ? 0 : w.stops & (~uint64_t{0} << (bit + 2));
  return WindowEnd::kTaken;
}

// A converted character at `at`: the store path converts it, with the job
// brought up to the byte as if it had been read by NextChar. A quote, an
// apostrophe or a hyphen after anything but a hyphen stores one byte for
// one: only what the conversion reads of the job is brought up (the write
// position, the byte before and, for a host character it refuses, the
// place), and the run goes on in its window. A dash, or a blank from the
// host, goes through the whole store path.
inline WindowEnd TakeConvertedInWindow(Run& r, Window& w, uint32_t at) {
  ImportJob& job = r.job;
  const uint8_t b = r.in[at];
  const uint8_t last = r.out[r.count - 1];
  CountFastPathBytes(r.count - job.byteCount);
  job.byteCount = r.count;
  job.lastByte = last;
  job.readPosition = at + 1;
  if (b != '-' || last != '-') {
    const uint8_t x = ConvertCharacter(job, b);
    if (x != ' ') {
      r.out[r.count++] = x;
      r.pos = at + 1;
      w.stops &= w.stops - 1;
      return WindowEnd::kTaken;
    }
    job.consumedCount += at + 1 - r.start;
    job.current = b;
    r.readOn = StoreConverted(job, x);
  } else {
    job.consumedCount += at + 1 - r.start;
    job.current = b;
    r.readOn = StoreCharacter(job, b);
  }
  // It read on (the host's character was a blank): the job is as it left it.
  if (!r.readOn || job.readPosition != at + 1) return WindowEnd::kHandedBack;
  r.start = r.pos = at + 1;
  // A dash takes the hyphen before it back: the rest moves one byte.
  if (job.byteCount != r.count + 1) MoveRest(r, w, job.byteCount);
  r.count = job.byteCount;
  w.stops &= w.stops - 1;
  return WindowEnd::kTaken;
}

// A "<" at `at` that opens a code group: the group is read as the main loop
// reads it (InterpretInlineCode, from the code-group cache where it stands
// there), with the job brought up to its first letter as if "<" and the
// letter had been read by NextChar. When the group used its ">" and left the
// next byte within the run's reads, the run goes on there; otherwise the job
// is left as the main loop would have it.
inline WindowEnd TakeGroupInWindow(Run& r, uint32_t at) {
  ImportJob& job = r.job;
  if (!r.groups || at + 1 >= r.end) return WindowEnd::kStopAt;
  const uint8_t letter = r.in[at + 1];
  if (letter == '<' || letter == '$' || letter == '@' || (letter >= '0' && letter <= '9'))
    return WindowEnd::kStopAt;  // "<<", a character code or an item: the main loop's
  job.readPosition = at + 2;
  job.consumedCount += at + 2 - r.start;
  CountFastPathBytes(r.count - job.byteCount);
  job.byteCount = r.count;
  job.current = letter;
  job.lastByte = r.out[r.count - 1];
  const uint64_t block = job.blockStart;
  r.readOn = InterpretInlineCode(job);
  if (!r.readOn || job.byteCount >= kParagraphBound || job.blockStart != block ||
      job.readPosition >= r.end)
    return WindowEnd::kHandedBack;
  r.start = r.pos = job.readPosition;
  r.count = job.byteCount;
  r.inBlankRun = false;
  return WindowEnd::kGroupTaken;
}

// A window of Level::kWindow bytes as bitmasks: the block edge and the bound
// are checked once for the window, and each stop is found by a count of
// trailing zeros. A second blank of a run, a line end and a converted
// character are taken inside the window; any other stop goes to the byte path.
template <class Level>
WindowEnd TakeWindow(Run& r) {
  const WindowMasks m = Level::ClassifyWindow(r.in + r.pos);
  // A blank after a blank; the first byte's blank continues an open run.
  const uint64_t second = m.blanks & ((m.blanks << 1) | (r.inBlankRun ? 1u : 0u));
  Window w{r.pos, r.pos + Level::kWindow, m.stops | second, second};
  std::memcpy(r.out + r.count, r.in + r.pos, Level::kWindow);
  while (w.stops != 0) {
    const uint32_t bit = platform::TrailingZeros64(w.stops);
    const uint32_t at = w.base + bit;
    if ((w.second >> bit) & 1) {
      r.out[r.count + (at - r.pos)] = stream::kFixedSpace;
      w.stops &= w.stops - 1;
      continue;
    }
    r.count += at - r.pos;  // the bytes before the stop are taken as they stand
    r.pos = at;
    WindowEnd end = WindowEnd::kStopAt;
    if (r.in[at] == '\r') {
      end = TakeLineEndInWindow(r, w, at, bit);
    } else if (IsConverted(r.in[at])) {
      end = TakeConvertedInWindow(r, w, at);
    } else if (r.in[at] == '<') {
      end = TakeGroupInWindow(r, at);
      if (end == WindowEnd::kGroupTaken) return WindowEnd::kTaken;
    }
    if (end == WindowEnd::kTaken) continue;
    if (end != WindowEnd::kStopAt) return end;
    // Every blank taken in the window was in a run; a line end or a
    // converted character ends one.
    if (r.pos > w.base) r.inBlankRun = r.in[r.pos - 1] == ' ';
    r.c = r.in[r.pos++];
    return WindowEnd::kStopAt;
  }
  if (r.pos < w.end) {
    r.count += w.end - r.pos;
    r.pos = w.end;
  }
  r.inBlankRun = r.in[r.pos - 1] == ' ';
  return WindowEnd::kTaken;
}

// Brings the job up to where the run ended; `stopped`: r.c was read and is
// examined again by the main loop. Returns the reader result.
inline bool FinishRun(Run& r, bool stopped) {
  ImportJob& job = r.job;
  const uint32_t reads = r.pos - r.start;
  CountFastPathBytes(r.count - job.byteCount);
  job.readPosition = r.pos;
  job.consumedCount += reads;
  job.byteCount = r.count;
  if (stopped) {
    job.current = r.c;
    job.lastByte = r.out[r.count - 1];
    return false;
  }
  if (reads > 0) {  // as after the last NextChar: it stored its byte, lastByte the one before
    job.current = r.in[r.pos - 1];
    job.lastByte = r.out[r.count - 2];
  }
  // A run of blanks that meets the end of the block goes on byte by byte.
  while (r.inBlankRun && job.byteCount < kParagraphBound) {
    const uint8_t c = NextChar(job);
    if (c != ' ' && c != stream::kFixedSpace) return false;
    StoreByte(job, stream::kFixedSpace);
  }
  return true;
}

// Stores job.current, which IsRunStart accepted, and the stretch after it.
// Returns the reader result as StoreCharacter does.
template <class Level>
bool StoreRunAt(ImportJob& job) {
  CountVectorLevelRun(static_cast<int>(Level::kLevel));
  Run r = StartRun(job);
  while (r.count < kParagraphBound && r.pos < r.end) {
    if constexpr (Level::kWindow > 0) {
      if (Fits(r, Level::kWindow)) {
        const WindowEnd end = TakeWindow<Level>(r);
        if (end == WindowEnd::kTaken) continue;
        if (end == WindowEnd::kHandedBack) return r.readOn;
        if (end == WindowEnd::kBound || !TakeByte(r)) return FinishRun(r, true);
        continue;
      }
    }
    if (TakePlainPrefix<Level>(r)) continue;
    r.c = r.in[r.pos++];
    if (!TakeByte(r)) return FinishRun(r, true);
  }
  return FinishRun(r, false);
}

}  // namespace store_run
}  // namespace tagtext
