// The output writer: every exported byte goes through PutOutputByte into the
// job's output buffer, which reaches the file in blocks of 65,527 bytes. It
// keeps the column count and the last byte written, which the walker's
// wrapping and fixed-space rules read.
#pragma once

#include <cstdint>

#include "export/export_job.h"
#include "filter/fast_paths.h"

namespace tagtext {

enum class NumberMode { kInteger, kThousandths };

void ResetOutput(ExportJob& job);
void PutOutputByte(ExportJob& job, uint8_t byte);
#if TAGTEXT_FAST_PATHS
// The same as PutOutputByte for each of the bytes in turn, copied in blocks.
void PutOutputBytes(ExportJob& job, const uint8_t* bytes, size_t count);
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

}  // namespace tagtext
