// The input reader: hands the file to the scanner byte by byte through the
// input buffer, one block of 65,527 bytes at a time. A short read puts the
// end-of-file mark (26) right after the last byte; nothing is read past it.
#pragma once

#include <cstdint>

#include "import/import_job.h"

namespace tagtext {

// Puts the reader at the start of an empty buffer and reads the first block.
void ResetInputReader(ImportJob& job);
void ReadInputBlock(ImportJob& job);
// The next input byte, which also becomes job.current. Records lastByte, the
// paragraph byte just before the write position, while the paragraph is not
// empty. At the end-of-file mark it stays there.
uint8_t NextChar(ImportJob& job);

}  // namespace tagtext
