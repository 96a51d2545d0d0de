// Output buffer, flushing, and the small writers built on PutOutputByte:
// strings, one-letter codes, numbers and the table tag lines.
#include "export/output_writer.h"

#include <cstring>

namespace tagtext {

namespace {

// A byte 26 is the end-of-file mark on import: host text never writes one,
// or the rest of the document would be lost.
using stream::kEndOfFileMark;

void WriteDecimal(ExportJob& job, uint32_t value) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) PutOutputByte(job, static_cast<uint8_t>(digits[--count]));
}

}  // namespace

void ResetOutput(ExportJob& job) {
  job.outputFill = 0;
  job.columnCount = 0;
  job.lastOutputByte = 0;
  job.afterItemClose = false;
}

void PutOutputByte(ExportJob& job, uint8_t byte) {
  ++job.columnCount;
  job.outputBuffer[job.outputFill++] = byte;
  job.lastOutputByte = byte;
  job.afterItemClose = false;
  if (job.outputFill >= kFlushThreshold) FlushOutput(job);
}

#if TAGTEXT_FAST_PATHS
void PutOutputBytes(ExportJob& job, const uint8_t* bytes, size_t count) {
  CountFastPathBytes(count);
  if (count == 0) return;
  job.columnCount += static_cast<uint32_t>(count);
  job.lastOutputByte = bytes[count - 1];
  job.afterItemClose = false;
  while (count > 0) {
    // Up to the flush threshold at most, so the file gets the same blocks.
    size_t room = kFlushThreshold - job.outputFill;
    size_t n = count < room ? count : room;
    std::memcpy(job.outputBuffer + job.outputFill, bytes, n);
    job.outputFill += static_cast<uint32_t>(n);
    bytes += n;
    count -= n;
    if (job.outputFill >= kFlushThreshold) FlushOutput(job);
  }
}
#endif

void FlushOutput(ExportJob& job) {
  // No retry: the block is lost, writing goes on, and the status tells.
  if (!platform::WriteBlock(job.file, job.outputBuffer, job.outputFill))
    job.jobStatus = TAGTEXT_STATUS_WRITE_FAILED;
  job.outputFill = 0;
}

void WriteCharacterCode(ExportJob& job, uint8_t byte) {
#if TAGTEXT_FAST_PATHS
  // Three digits (every byte past 127 has them): the six bytes in one copy.
  if (FastPathsOn() && byte >= 100) {
    const uint8_t code[6] = {'<',
                             '@',
                             static_cast<uint8_t>('0' + byte / 100),
                             static_cast<uint8_t>('0' + byte / 10 % 10),
                             static_cast<uint8_t>('0' + byte % 10),
                             '>'};
    PutOutputBytes(job, code, sizeof code);
    return;
  }
#endif
  PutOutputByte(job, '<');
  PutOutputByte(job, '@');
  WriteDecimal(job, byte);
  PutOutputByte(job, '>');
}

void WriteOutputString(ExportJob& job, const char* text) {
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p) {
    uint8_t b = *p;
    if (b == kEndOfFileMark) continue;
    if (b < 128) {
      PutOutputByte(job, b);
    } else if (!job.options.plainMode) {
      WriteCharacterCode(job, b);
    }
  }
}

void WriteRawHostText(ExportJob& job, const char* text) {
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p != 0; ++p)
    if (*p != kEndOfFileMark) PutOutputByte(job, *p);
}

void WriteTagLine(ExportJob& job, const char* name) {
  PutOutputByte(job, '@');
  WriteOutputString(job, name);
  PutOutputByte(job, ' ');
  PutOutputByte(job, '=');
  PutOutputByte(job, ' ');
}

void PutLineEndBytes(ExportJob& job) {
  PutOutputByte(job, stream::kCarriageReturn);
  PutOutputByte(job, stream::kLineFeed);
}

void WriteLetterCode(ExportJob& job, uint8_t letter) {
  if (job.options.plainMode) return;
  PutOutputByte(job, '<');
  PutOutputByte(job, letter);
  PutOutputByte(job, '>');
}

void WriteNumber(ExportJob& job, int32_t value, NumberMode mode) {
  if (value < 0) {
    WriteDecimal(job, 255);
    return;
  }
  uint32_t v = value > 2000000 ? 2000000u : static_cast<uint32_t>(value);
  if (mode == NumberMode::kInteger) {
    WriteDecimal(job, v);
    return;
  }
  uint32_t whole = v / 1000;
  uint32_t fraction = v % 1000;
  if (whole != 0) WriteDecimal(job, whole);
  if (value == 255000) {  // "255" alone would read back as the none value
    PutOutputByte(job, '.');
    PutOutputByte(job, '0');
    return;
  }
  if (fraction == 0) return;
  PutOutputByte(job, '.');
  PutOutputByte(job, static_cast<uint8_t>('0' + fraction / 100));
  if (fraction % 100 != 0) PutOutputByte(job, static_cast<uint8_t>('0' + fraction / 10 % 10));
  if (fraction % 10 != 0) PutOutputByte(job, static_cast<uint8_t>('0' + fraction % 10));
}

void WriteClosingBracket(ExportJob& job) {
  // Two ">" in a row read back as one literal ">" unless the item just
  // closed is a T or G item; the empty code between them reads as nothing.
  if (job.afterItemClose) {
    PutOutputByte(job, '<');
    PutOutputByte(job, '>');
  }
  PutOutputByte(job, '>');
}

bool WriteTableTagLine(ExportJob& job, uint32_t tableFlags) {
  uint32_t m = tableFlags & stream::kTableFlags;
  if (m == 0) return false;
  // Several bits at once name no tag: no line, and the paragraph gets no tag.
  if (const char* name = stream::TableTagName(m)) WriteTagLine(job, name);
  return true;
}

}  // namespace tagtext
