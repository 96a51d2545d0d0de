// Output buffer, flushing, and the small writers built on PutOutputByte:
// strings, one-letter codes, numbers and the table tag lines.
#include "export/output_writer.h"

#include <algorithm>
#include <cstring>

namespace tagtext {

namespace {

// A byte 26 is the end-of-file mark on import: host text never writes one,
// or the rest of the document would be lost.
using stream::kEndOfFileMark;

// What one byte of host text becomes in each place.
enum HostByte : uint8_t {
  kRaw,
  kDoubled,             // "<<" or ">>"
  kCoded,               // "<@nnn>"
  kCoded255,            // the "<" digits code that reads back as 255
  kLabelLineEnd,        // raw, unless it would complete CR LF CR LF (below)
  kNotSayable,          // left out: the place has no way to say it
  kMarkDropped,         // left out: the end-of-file mark
  kByte255Dropped,      // left out: no character code reads back as 255
  kBracketLabelDropped  // left out: a ">" would end the label
};

constexpr int kPlaces = 5;
constexpr auto kHostBytes = [] {
  struct Table {
    uint8_t of[kPlaces][256];
  } t{};
  for (auto& place : t.of)
    for (uint8_t& b : place) b = kRaw;
  auto& tag = t.of[static_cast<int>(HostTextPlace::kTagName)];
  auto& label = t.of[static_cast<int>(HostTextPlace::kLabel)];
  auto& asItem = t.of[static_cast<int>(HostTextPlace::kLabelAsItem)];
  auto& font = t.of[static_cast<int>(HostTextPlace::kFontName)];
  auto& item = t.of[static_cast<int>(HostTextPlace::kItemText)];
  for (int b = 0; b < 32; ++b) tag[b] = asItem[b] = item[b] = kNotSayable;
  for (int b = 128; b < 255; ++b) tag[b] = asItem[b] = font[b] = item[b] = kCoded;
  // A tag name passes over every byte that tagged text treats specially and
  // ends at "="; a character code says each of them. A tab is said by a
  // code in a tag name and raw in item content.
  tag[uint8_t{'\t'}] = kCoded;
  tag[uint8_t{'<'}] = tag[uint8_t{'>'}] = tag[uint8_t{'@'}] = tag[uint8_t{'='}] = kCoded;
  asItem[uint8_t{'\t'}] = item[uint8_t{'\t'}] = kRaw;
  // Item content reads "<<" and ">>" as one bracket, but a T item ends at ">>".
  item[uint8_t{'<'}] = item[uint8_t{'>'}] = asItem[uint8_t{'<'}] = kDoubled;
  asItem[uint8_t{'>'}] = label[uint8_t{'>'}] = kBracketLabelDropped;
  // A font name ends at its double quote, and a raw "<" takes the byte after it.
  font[uint8_t{'"'}] = font[uint8_t{'<'}] = kCoded;
  // The label is read raw up to a blank line, so a line end stays in it; a
  // carriage return ends a font name, a line feed alone does not.
  label[uint8_t{'\r'}] = label[uint8_t{'\n'}] = kLabelLineEnd;
  font[uint8_t{'\r'}] = kNotSayable;
  // In a tag or font name "<" digits go through the code page, where one
  // code gives 255. In item content no code reads back as 255 (its ">"
  // would end the item); the label reads it raw.
  tag[255] = font[255] = kCoded255;
  asItem[255] = item[255] = kByte255Dropped;
  for (auto& place : t.of) place[kEndOfFileMark] = kMarkDropped;
  return t;
}();

// The label reads on across line ends and ends at CR LF CR LF: the line feed
// that would complete one is left out. `run` counts the bytes of that
// sequence written last, as the import counts them.
bool EndsLabel(uint8_t b, uint8_t& run) {
  if (b == stream::kCarriageReturn) {
    run = run == 2 ? 3 : 1;
  } else if (b == stream::kLineFeed && (run == 1 || run == 3)) {
    if (run == 3) return true;
    run = 2;
  } else {
    run = 0;
  }
  return false;
}

// What a byte of host text becomes, with the label's line ends settled.
uint8_t ActionOf(const uint8_t* actions, uint8_t b, uint8_t& run) {
  uint8_t action = actions[b];
  if (action == kLabelLineEnd) return EndsLabel(b, run) ? kNotSayable : kRaw;
  if (action < kNotSayable) run = 0;
  return action;
}

FindingCode DroppedCode(uint8_t action) {
  switch (action) {
    case kMarkDropped:
      return FindingCode::kEndOfFileMarkDropped;
    case kByte255Dropped:
      return FindingCode::kByte255;
    case kBracketLabelDropped:
      return FindingCode::kBracketInLabel;
    default:
      return FindingCode::kUnsayableByteDropped;
  }
}

void WriteDecimal(ExportJob& job, uint32_t value) {
  FormatDecimal([&job](uint8_t b) { PutOutputByte(job, b); }, value);
}

#if defined(TAGTEXT_TEST_HOOKS)
uint32_t blockSizeForTesting = 0;
uint64_t writesForTesting = 0;
#endif

void NoteWrite([[maybe_unused]] uint32_t size) {
#if defined(TAGTEXT_TEST_HOOKS)
  writesForTesting = (writesForTesting ^ size) * 0x100000001B3ull + 1;
#endif
}

}  // namespace

#if defined(TAGTEXT_TEST_HOOKS)
void SetExportBlockSizeForTesting(uint32_t size) {
  blockSizeForTesting = size < kFlushThreshold ? size : 0;
}
uint64_t ExportWritesForTesting() { return writesForTesting; }
void ResetExportWritesForTesting() { writesForTesting = 0; }
#endif

void ResetOutput(ExportJob& job) {
  job.outputFill = 0;
  job.blockSize = kFlushThreshold;
#if defined(TAGTEXT_TEST_HOOKS)
  if (blockSizeForTesting != 0) job.blockSize = blockSizeForTesting;
#endif
  job.flushedBytes = 0;
  job.columnCount = 0;
  job.lastOutputByte = 0;
  job.afterItemClose = false;
}

void PutOutputByte(ExportJob& job, uint8_t byte) {
  ++job.columnCount;
  job.outputBuffer[job.outputFill++] = byte;
  job.lastOutputByte = byte;
  job.afterItemClose = false;
  if (job.outputFill >= job.blockSize) FlushOutput(job);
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
    size_t room = job.blockSize - job.outputFill;
    size_t n = count < room ? count : room;
    std::memcpy(job.outputBuffer + job.outputFill, bytes, n);
    job.outputFill += static_cast<uint32_t>(n);
    bytes += n;
    count -= n;
    if (job.outputFill >= job.blockSize) FlushOutput(job);
  }
}

OutputCursor TakeCursor(ExportJob& job) {
  return OutputCursor{job.outputBuffer + job.outputFill, job.columnCount,
                      job.flushedBytes + job.outputFill};
}

void ReturnCursor(ExportJob& job, const OutputCursor& cursor) {
  job.outputFill = static_cast<uint32_t>(cursor.at - job.outputBuffer);
  job.columnCount = cursor.column;
  if (job.flushedBytes + job.outputFill == cursor.startTotal) return;
  // At the front of the buffer the last byte is the one FlushWholeBlocks kept.
  if (job.outputFill > 0) job.lastOutputByte = cursor.at[-1];
  job.afterItemClose = false;
}

uint8_t* FlushWholeBlocks(ExportJob& job, const uint8_t* at) {
  uint8_t* buffer = job.outputBuffer;
  uint32_t fill = static_cast<uint32_t>(at - buffer);
  job.lastOutputByte = at[-1];
  uint32_t from = 0;
  while (fill - from >= job.blockSize) {
    // No retry, as in FlushOutput: the block is lost and the status tells.
    if (!platform::WriteBlock(job.file, buffer + from, job.blockSize))
      job.jobStatus = TAGTEXT_STATUS_WRITE_FAILED;
    NoteWrite(job.blockSize);
    job.flushedBytes += job.blockSize;
    from += job.blockSize;
  }
  std::memmove(buffer, buffer + from, fill - from);
  return buffer + (fill - from);
}
#endif

void FlushOutput(ExportJob& job) {
  // No retry: the block is lost, writing goes on, and the status tells.
  if (!platform::WriteBlock(job.file, job.outputBuffer, job.outputFill))
    job.jobStatus = TAGTEXT_STATUS_WRITE_FAILED;
  NoteWrite(job.outputFill);
  job.flushedBytes += job.outputFill;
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

bool KeepSayableText(ExportJob& job, const char* text, HostTextPlace place, ExportPlace where,
                     char* out, size_t capacity, FindingCode cutCode) {
  const uint8_t* actions = kHostBytes.of[static_cast<int>(place)];
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  size_t kept = 0;
  bool cut = false;
  uint8_t run = 0;
  for (size_t i = 0; bytes[i] != 0; ++i) {
    const uint8_t action = ActionOf(actions, bytes[i], run);
    if (action >= kNotSayable) {
      ReportExportFinding(job, DroppedCode(action), where, 0, static_cast<uint32_t>(i), bytes + i,
                          1);
      continue;
    }
    if (kept + 1 == capacity) {
      size_t rest = std::strlen(text + i);
      ReportExportFinding(job, cutCode, where, 0, static_cast<uint32_t>(i), bytes + i,
                          static_cast<uint32_t>(rest), rest);
      cut = true;
      break;
    }
    out[kept++] = static_cast<char>(bytes[i]);
  }
  out[kept] = '\0';
  return cut;
}

void WriteHostText(ExportJob& job, const char* text, HostTextPlace place, ExportPlace where,
                   uint32_t streamOffset, bool wrap) {
  const uint8_t* actions = kHostBytes.of[static_cast<int>(place)];
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  uint8_t run = 0;
  for (size_t i = 0; bytes[i] != 0; ++i) {
#if TAGTEXT_FAST_PATHS
    // Bytes the place says raw, in one copy; text that wraps goes byte by byte.
    if (FastPathsOn() && !wrap && actions[bytes[i]] == kRaw) {
      size_t end = i + 1;
      while (bytes[end] != 0 && actions[bytes[end]] == kRaw) ++end;
      PutOutputBytes(job, bytes + i, end - i);
      i = end - 1;
      run = 0;
      continue;
    }
#endif
    const uint8_t b = bytes[i];
    const uint8_t action = ActionOf(actions, b, run);
    if (action >= kNotSayable) {
      ReportExportFinding(job, DroppedCode(action), where, streamOffset, static_cast<uint32_t>(i),
                          bytes + i, 1);
      continue;
    }
    if (wrap && job.columnCount >= kWrapColumn) {
      PutOutputByte(job, 13);
      PutOutputByte(job, 10);
      job.columnCount = 0;
    }
    if (action == kCoded) {
      WriteCharacterCode(job, b);
    } else if (action == kCoded255) {
      PutOutputByte(job, '<');
      WriteDecimal(job, stream::kCodeOfByte255);
      PutOutputByte(job, '>');
    } else {
      PutOutputByte(job, b);
      if (action == kDoubled) PutOutputByte(job, b);
      if (actions[b] == kLabelLineEnd && b == stream::kLineFeed) job.columnCount = 0;
    }
  }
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
  FormatNumber([&job](uint8_t b) { PutOutputByte(job, b); }, value, mode);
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
  const char* name = stream::TableTagName(m);
  if (name == nullptr) return true;
#if TAGTEXT_FAST_PATHS
  // A table tag is capitals and "_", which WriteTagLine writes unchanged: one copy.
  if (FastPathsOn()) {
    uint8_t line[kTagLineCapacity];
    const size_t length = std::strlen(name);
    line[0] = '@';
    std::copy_n(name, length, line + 1);
    std::copy_n(" = ", 3, line + 1 + length);
    PutOutputBytes(job, line, length + 4);
    return true;
  }
#endif
  WriteTagLine(job, name);
  return true;
}

}  // namespace tagtext
