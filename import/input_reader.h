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
// Inline, so that the code readers' byte loops pay no call per byte.
inline uint8_t NextChar(ImportJob& job) {
  if (job.byteCount != 0) job.lastByte = job.paragraphBuffer[job.byteCount - 1];
  uint8_t c = job.inputBuffer[job.readPosition];
  // The mark of a short read is never passed: every later call sees it again.
  if (job.readPosition < job.dataEnd) {
    ++job.readPosition;
    if (++job.consumedCount >= job.blockLimit) ReadInputBlock(job);
  } else {
    job.atMark = true;
  }
  job.current = c;
  return c;
}

}  // namespace tagtext
