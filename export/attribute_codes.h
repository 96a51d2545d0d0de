// The attribute code writer: turns the whole formatting an attribute record
// carries into one inline code that lists only what changed since the codes
// already written in the paragraph.
#pragma once

#include <cstddef>

#include "export/export_job.h"
#include "platform/fast_paths.h"

namespace tagtext {

// Sets the wanted state from the record at `position`; returns the position
// 36 bytes further on.
size_t ReadAttributeRecord(ExportJob& job, size_t position);
void WriteAttributeCode(ExportJob& job);
void WriteStyleLetters(ExportJob& job);
void WriteColourCode(ExportJob& job, const ColourRecord& colour);
// The F code's quoted name, as the host gives it for the font.
void WriteFontName(ExportJob& job, int32_t fontId);

#if TAGTEXT_FAST_PATHS
// The code's text for the pair (last written, wanted), from the job's cache
// or written into it; nullptr for a code too long to keep. The two states
// must differ. A named font is not in the text: the host is asked for it
// every time (WriteCodeWithFont).
const CodeCacheEntry* LookUpCode(ExportJob& job);
// The same for the record at `record` as the wanted state, which is decoded
// into job.wanted only when the entry is filled; `lastKey` is the packed
// last-written state (an entry's afterKey), or nullptr to pack it here. An
// entry of length 0: the two states write nothing.
const CodeCacheEntry* LookUpRecordCode(ExportJob& job, const uint8_t* record,
                                       const uint64_t* lastKey);
void WriteCodeWithFont(ExportJob& job, const CodeCacheEntry& entry);
void ClearCodeCache(ExportJob& job);
#endif

}  // namespace tagtext
