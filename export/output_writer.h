// The output writer: every exported byte goes through PutOutputByte into the
// job's output buffer, which reaches the file in blocks of 65,527 bytes. It
// keeps the column count and the last byte written, which the walker's
// wrapping and fixed-space rules read.
#pragma once

#include <cstdint>

#include "export/export_job.h"
#include "platform/fast_paths.h"

namespace tagtext {

enum class NumberMode { kInteger, kThousandths };

// The digits of a number, each handed to `put`: WriteNumber's text, for any
// writer. Integer mode writes the value; thousandths mode the whole part and
// up to three decimals; a negative value is the none value 255.
template <class Put>
void FormatDecimal(Put&& put, uint32_t value) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) put(static_cast<uint8_t>(digits[--count]));
}

template <class Put>
void FormatNumber(Put&& put, int32_t value, NumberMode mode) {
  if (value < 0) {
    FormatDecimal(put, 255);
    return;
  }
  uint32_t v = value > 2000000 ? 2000000u : static_cast<uint32_t>(value);
  if (mode == NumberMode::kInteger) {
    FormatDecimal(put, v);
    return;
  }
  uint32_t whole = v / 1000;
  uint32_t fraction = v % 1000;
  if (whole != 0) FormatDecimal(put, whole);
  if (value == 255000) {  // "255" alone would read back as the none value
    put('.');
    put('0');
    return;
  }
  if (fraction == 0) return;
  put('.');
  put(static_cast<uint8_t>('0' + fraction / 100));
  if (fraction % 100 != 0) put(static_cast<uint8_t>('0' + fraction / 10 % 10));
  if (fraction % 10 != 0) put(static_cast<uint8_t>('0' + fraction % 10));
}

void ResetOutput(ExportJob& job);
void PutOutputByte(ExportJob& job, uint8_t byte);
#if TAGTEXT_FAST_PATHS
// The same as PutOutputByte for each of the bytes in turn, copied in blocks.
void PutOutputBytes(ExportJob& job, const uint8_t* bytes, size_t count);

// The output position kept in locals through a hot loop: a piece of up to
// kPieceRoom bytes goes in at `at` with no check, then EndPiece hands every
// whole block to the file, so the file gets the same blocks, written at the
// same moments of the output, as through PutOutputByte.
struct OutputCursor {
  uint8_t* at;
  uint32_t column;
  uint64_t startTotal;  // bytes written in the job when the cursor was taken
};
OutputCursor TakeCursor(ExportJob& job);
// Back into the job: the fill, the column count and, when anything was
// written, the last byte.
void ReturnCursor(ExportJob& job, const OutputCursor& cursor);
// Writes every whole block before `at` and moves the rest to the front.
uint8_t* FlushWholeBlocks(ExportJob& job, const uint8_t* at);
inline uint8_t* EndPiece(ExportJob& job, uint8_t* at) {
  return at >= job.outputBuffer + job.blockSize ? FlushWholeBlocks(job, at) : at;
}
#endif
void FlushOutput(ExportJob& job);
// Bytes below 128 unchanged, 128-255 as "<@nnn>" (dropped in plain mode).
void WriteOutputString(ExportJob& job, const char* text);
// "@", the name and " = ": the tag line of a paragraph or of the style header.
void WriteTagLine(ExportJob& job, const char* name);
// Carriage return and line feed; the column count is the caller's.
void PutLineEndBytes(ExportJob& job);

// The places where text from the host goes into the file. The import reads
// each back its own way, so each says a byte its own way, or, where it has
// no way to say it, leaves it out and reports it.
enum class HostTextPlace : uint8_t {
  kTagName,      // "@" name " = ": character codes for the bytes the name would pass over
  kLabel,        // the label item, read raw up to its ">"
  kLabelAsItem,  // the label item inside a table, read as the content of a T item
  kFontName,     // between the double quotes of an "F" code
  kItemText,     // object and reference text, read as item content
};

// Copies `text` into `out` (at most capacity - 1 bytes and a NUL), leaving
// out the bytes that `place` cannot say; each is reported, and so is a text
// cut at the capacity (with `cutCode`). Returns whether the text was cut.
bool KeepSayableText(ExportJob& job, const char* text, HostTextPlace place, ExportPlace where,
                     char* out, size_t capacity, FindingCode cutCode);
// Writes host text as `place` says each byte; a byte it cannot say is left
// out and reported at `streamOffset`. With `wrap`, a line end goes before
// any byte written at column 65 or later (never inside a code).
void WriteHostText(ExportJob& job, const char* text, HostTextPlace place, ExportPlace where,
                   uint32_t streamOffset, bool wrap = false);
void WriteLetterCode(ExportJob& job, uint8_t letter);
void WriteCharacterCode(ExportJob& job, uint8_t byte);
void WriteNumber(ExportJob& job, int32_t value, NumberMode mode);
// A ">" that is not part of a code: the end of an item or a literal bracket.
void WriteClosingBracket(ExportJob& job);
bool WriteTableTagLine(ExportJob& job, uint32_t tableFlags);

#if defined(TAGTEXT_TEST_HOOKS)
// Test builds: blocks of this size instead of 65,527 (0 restores it), from
// the next job on, so that a test can cut the output at every place.
void SetExportBlockSizeForTesting(uint32_t size);
// The sizes of the file writes since the reset, in order, folded into one
// number: two runs that agree wrote the same blocks.
uint64_t ExportWritesForTesting();
void ResetExportWritesForTesting();
#endif

}  // namespace tagtext
