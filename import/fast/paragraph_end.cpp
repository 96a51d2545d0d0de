// The paragraph end's fast path, beside LineEnd's three reads
// (import/scanner.cpp), its plain twin.
#include "import/fast/fast_scan.h"
#include "import/scanner.h"
#include "platform/fast_paths.h"

namespace tagtext {

bool TakeParagraphEnd(ImportJob& job) {
  // The three bytes after the carriage return are read as NextChar would
  // read them only where they are data of this block and reading them
  // brings no block in.
  const uint32_t pos = job.readPosition;
  if (pos + 3 > job.dataEnd || job.consumedCount + 3 >= job.blockLimit) return false;
  const uint8_t* const in = job.inputBuffer + pos;
  if (in[0] != '\n' || in[1] != '\r' || in[2] != '\n') return false;
  job.readPosition = pos + 3;
  job.consumedCount += 3;
  job.current = '\n';
  if (job.byteCount != 0) job.lastByte = job.paragraphBuffer[job.byteCount - 1];
  CountFastPathBytes(3);
  EndParagraph(job);
  return true;
}

}  // namespace tagtext
