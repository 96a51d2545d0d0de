// The import job: everything one import needs, in one object. The entry
// points own the one job that may be open; every import function takes it by
// reference.
#pragma once

#include <cstdint>

#include "platform/cpu_features.h"
#include "platform/platform.h"
#include "stream/findings_channel.h"
#include "stream/job_options.h"
#include "stream/stream.h"
#include "tagtext/host_services.h"

namespace tagtext {

inline constexpr uint32_t kImportBufferSize = stream::kParagraphBufferSize;  // input and paragraph
inline constexpr uint32_t kImportReadSize = 65527;  // bytes asked for per read
using stream::kParagraphBound;
inline constexpr uint32_t kTagNameSize = 260;     // at most 257 characters
inline constexpr uint32_t kLabelTextSize = 2001;  // at most 2,000 characters
inline constexpr uint32_t kStateStackSize = 10;
using stream::kDefaultTagMarker;
using stream::kEndOfFileMark;
using stream::kHeaderMarker;
using stream::kNoItem;

// One saved level of the state stack: the formatting in force around an item
// (with the char-set class of its font, which belongs to that font) and the
// enclosing item's context.
struct StateFrame {
  stream::AttributeState state;
  int32_t fontCharSet;
  uint32_t itemStart;
  uint8_t openItemCode;
  bool typographyOff;
  uint64_t itemOffset;
};

// A run of bytes of one kind passed over one after the other (control
// bytes, or 8-bit bytes), reported once when it ends: its first
// bytes and its length, so that a file of zeros makes one finding.
struct PassedRun {
  static constexpr uint32_t kShown = 16;  // the bytes a finding shows at most
  FindingCode code = FindingCode::kControlByte;
  uint64_t offset = 0;
  uint64_t count = 0;  // 0: no run
  uint8_t bytes[kShown] = {};
  uint8_t shown = 0;
};

// Bytes 128-255 passed over one by one, held back while they may still form
// one UTF-8 sequence, so that a sequence is reported once.
struct HeldBytes {
  uint64_t offset = 0;
  uint8_t bytes[4] = {};
  uint8_t count = 0;
  uint8_t expected = 0;  // the length the lead byte announces
};

// What a font value asks the host, so that the same value met again can ask
// again without being read.
inline constexpr uint32_t kFontNameLength = 64;
struct FontQuestion {
  bool byName = false;
  bool asks = false;  // false: the none value, nothing asked
  int32_t number = 0;
  char name[kFontNameLength + 1];  // written before it is read
};

// A code group met before and what it did, for the code-group cache: the
// key is the group's bytes and everything its effect depends on.
inline constexpr uint32_t kCodeGroupSlots = 128;    // a power of two; about 20 KB in the job
inline constexpr uint32_t kCachedGroupLength = 16;  // from the first letter to the ">"
inline constexpr uint32_t kPendingCodeSlots = 9;    // stream codes a group can add
struct CachedCodeGroup {
  // The key, compared first.
  uint64_t bytes[2];  // the group, zero-padded; never all zero in a filled slot
  uint64_t style;     // styleBits and weightBits before it
  uint32_t switches;  // inheritMask before it and the job-wide switches the group reads
  // The effect: the fields a group always sets, and those `sets` names.
  uint8_t reads;  // the bytes read after the first letter, the ">" included
  uint8_t codeCount;
  uint8_t sets;
  bool writesRecord;
  uint32_t styleBits;
  uint32_t weightBits;
  uint8_t inheritMask;
  uint8_t jValue;
  int8_t percentValue;
  bool numberNegative;
  bool numberHasPoint;
  uint8_t codes[kPendingCodeSlots];
  int32_t size;
  ColourRecord colour;
  int32_t colourIndex;
  FontQuestion font;
};

struct ImportJob {
  HostServices* host = nullptr;
  platform::FileHandle file = platform::kNoFile;
  uint8_t* inputBuffer = nullptr;
  uint8_t* paragraphBuffer = nullptr;
  JobOptions options;
  FindingChannel findings;  // set by SetFindingSink only; survives Open and Close
  HeldBytes heldBytes;
  PassedRun passedRun;

  // Job-wide.
  bool styleHeaderSeen = false;
  bool insideTable = false;
  uint32_t jobStatus = 0;
  uint32_t importFlags = 0;
  bool nothingDelivered = true;
  uint32_t defaultTagNameLength = 0;  // of options.defaultTagName, set when the job starts

  // The paragraph being built.
  char tagName[kTagNameSize] = {};
  uint32_t tagNameLength = 0;  // set where the tag is read
  char labelText[kLabelTextSize] = {};
  uint64_t paragraphOffset = 0;  // the file offset of the paragraph's first byte
  bool paragraphEnded = false;   // a reader ended the paragraph (a label item that met it)
  bool tagOverLineEnd = false;   // the tag name's run over a line end is reported
  uint32_t byteCount = 0;        // the write position is paragraphBuffer + byteCount
  uint32_t paragraphLength = 0;
  uint32_t lastRecordEnd = 0;  // byte count right after the last record written; 0: none
  bool endOfFile = false;
  uint32_t itemFlags = 0;

  // Input reader.
  uint32_t readPosition = 0;
  uint32_t readSize = kImportReadSize;
  uint32_t consumedCount = 0;
  uint32_t blockLimit = kImportReadSize;
  uint32_t dataEnd = 0;     // where the end-of-file mark stands, or blockLimit
  uint64_t fileRead = 0;    // bytes read from the file in this job
  uint64_t blockStart = 0;  // the file offset of the input buffer's first byte
  bool atMark = false;      // the current character is the mark of a short read
  platform::VectorLevel vectorLevel = platform::VectorLevel::kScalar;  // the scanner's, per job

  // Scanner.
  uint8_t current = 0;
  uint8_t lastByte = 0;
  int32_t tagCharSet = 0;
  int32_t fontCharSet = 0;
  bool doubleQuoteOpen = false;
  bool typographyOff = false;
  stream::AttributeState state = stream::NoneState();

  // Values.
  bool numberNegative = false;
  bool numberHasPoint = false;

  // Inline codes: the groups met in this job (emptied when it starts), and
  // the findings delivered so far, so that a group that reported is not kept.
  uint32_t findingCount = 0;
  CachedCodeGroup codeGroups[kCodeGroupSlots] = {};

  // Special items and the state stack.
  uint8_t openItemCode = kNoItem;
  uint32_t itemStart = 0;   // position of the open frame's itemLength field
  uint64_t itemOffset = 0;  // the file offset of the open item's "<"
  bool eCodeAllowed = false;
  uint8_t stateDepth = 0;
  StateFrame stack[kStateStackSize] = {};
  // Items opened while ten are open get no frame; they are counted here and
  // their formatting is put back when the last of them closes.
  uint32_t hiddenDepth = 0;
  stream::AttributeState hiddenState = stream::NoneState();
  int32_t hiddenCharSet = 0;
};

bool OpenImportJob(ImportJob& job, const char* path, HostServices* host);
bool IsImportJobOpen(const ImportJob& job);
void RunImportJob(ImportJob& job);
void CloseImportJob(ImportJob& job);

#if defined(TAGTEXT_TEST_HOOKS)
void SetImportReadSizeForTesting(uint32_t size);  // 0 restores the block size of 65,527
#endif

}  // namespace tagtext
