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
// Text the host supplies that the import reads back raw (the label, object
// text): every byte unchanged.
void WriteRawHostText(ExportJob& job, const char* text);
// "@", the name and " = ": the tag line of a paragraph or of the style header.
void WriteTagLine(ExportJob& job, const char* name);
// Carriage return and line feed; the column count is the caller's.
void PutLineEndBytes(ExportJob& job);
void WriteLetterCode(ExportJob& job, uint8_t letter);
void WriteCharacterCode(ExportJob& job, uint8_t byte);
void WriteNumber(ExportJob& job, int32_t value, NumberMode mode);
// A ">" that is not part of a code: the end of an item or a literal bracket.
void WriteClosingBracket(ExportJob& job);
bool WriteTableTagLine(ExportJob& job, uint32_t tableFlags);

}  // namespace tagtext
