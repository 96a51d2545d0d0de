// The export job: everything one export needs, in one object. The entry
// points hand it to the framing here, which hands it to the stream walker,
// the attribute code writer and the output writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "stream/findings.h"
#include "stream/findings_channel.h"
#include "stream/job_options.h"
#include "stream/stream.h"
#include "tagtext/host_services.h"

namespace tagtext {

inline constexpr uint32_t kFlushThreshold = 65527;  // the file receives blocks of this size
// Room past a full block: a piece of up to this many bytes is written with one
// room check before it, and what passes the block goes to the next one.
inline constexpr uint32_t kPieceRoom = 256;
inline constexpr uint32_t kOutputBufferSize = kFlushThreshold + kPieceRoom;
// Most codes are a few letters; the longest (every field changed) are about 65
// bytes and are written the plain way.
inline constexpr uint32_t kCodeTextCapacity = 48;
inline constexpr uint32_t kCodeCacheEntries = 256;
inline constexpr uint32_t kTagLineCapacity = 260;  // "@" + at most 255 characters + " = " + NUL
inline constexpr uint32_t kTagNameLimit = 255;
inline constexpr uint32_t kLabelCapacity = 2001;  // at most 2,000 characters and a NUL
inline constexpr uint32_t kFontNameCapacity = 64;
inline constexpr uint32_t kStateStackFrames = 10;
inline constexpr uint32_t kWrapColumn = 65;  // a blank from this column on ends the line

// The innermost open special item while a paragraph is walked.
struct ItemContext {
  bool open = false;
  bool savesState = false;
  uint8_t itemCode = 0;
  size_t countedEnd = 0;
  size_t itemEnd = 0;
};

struct ExportStateFrame {
  stream::AttributeState saved;  // last-written state at the item begin
  bool savesState = false;
  ItemContext enclosing;  // the item context in force when the item began
};

// The text of one attribute code, by the pair of states it was written
// between, and the last-written state it leaves.
struct CodeCacheEntry {
  bool used = false;
  uint8_t length = 0;
  uint8_t fontAt = 0;  // with a named font: its name goes after this many bytes
  bool namedFont = false;
  bool recent = false;   // first way of a set: it was used last, the second goes first
  uint64_t key[8] = {};  // the two states, packed
  stream::AttributeState after{};
  uint64_t afterKey[4] = {};  // `after`, packed: the first half of the next key
  uint8_t text[kCodeTextCapacity] = {};
};

struct ExportJob {
  HostServices* host = nullptr;
  uint32_t paragraphCount = 0;  // paragraphs begun in this job; the current one is this minus 1
  // The import reads a label as the paragraph's label only outside a table:
  // after a Z_TBL_BEG paragraph and before a Z_TBL_END one it is an item.
  bool insideTable = false;
  uint64_t flushedBytes = 0;  // bytes handed to the file; with outputFill, all written so far
  platform::FileHandle file = platform::kNoFile;
  uint8_t* outputBuffer = nullptr;
  JobOptions options;
  FindingChannel findings;  // set by SetFindingSink only; survives Open and Close
  uint32_t jobStatus = 0;

  // Output writer.
  uint32_t outputFill = 0;
  uint32_t blockSize = kFlushThreshold;  // every write but the last is this long
  uint32_t columnCount = 0;
  uint8_t lastOutputByte = 0;
  // The byte written last is the ">" that ended an item other than T and G;
  // a ">" written right after it would read back as a literal ">".
  bool afterItemClose = false;

  // Paragraph framing.
  char tagName[kTagLineCapacity] = {};
  char labelText[kLabelCapacity] = {};
  uint32_t tableFlags = 0;

  // Attribute code writer.
  stream::AttributeState wanted{};
  stream::AttributeState lastWritten{};
  char fontName[kFontNameCapacity] = {};
  size_t codeFrom = 0;  // the stream position of the record or item the code is written for
  // Bounded, two ways a set: a new pair replaces the entry of its set used less lately.
  CodeCacheEntry codeCache[kCodeCacheEntries];

  // Stream walker, rebuilt for every paragraph.
  const uint8_t* stream = nullptr;
  size_t readPosition = 0;
  // Position of the end-of-paragraph code. The walk and the item searches stop
  // there; finding it steps over whole records, item heads and object
  // references, so a host keeps each of those whole before the end code
  // (one that the end code cuts is read past it).
  size_t streamEnd = 0;
  uint64_t contentStart = 0;  // bytes written before the paragraph's content (label item included)
  ItemContext item;
  ExportStateFrame stack[kStateStackFrames];
  uint32_t depth = 0;
};

bool OpenExportJob(ExportJob& job, const char* path, HostServices* host);
bool IsExportJobOpen(const ExportJob& job);
void ExportParagraph(ExportJob& job, const char* labelText, const char* tagName,
                     const uint8_t* stream, uint32_t tableFlags);
void CloseExportJob(ExportJob& job);

// Hands a finding about the current paragraph to the sink, if one is set.
// `textOffset` is the offset in the text of `place` (for kStream, the stream).
void ReportExportFinding(ExportJob& job, FindingCode code, ExportPlace place, uint32_t streamOffset,
                         uint32_t textOffset, const uint8_t* bytes, uint32_t byteCount,
                         uint64_t count = 0);

void WriteParagraph(ExportJob& job, const char* tagLine, const char* labelText, uint32_t tableFlags,
                    const uint8_t* stream);

}  // namespace tagtext
