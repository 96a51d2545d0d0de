// The stream walker: writes one paragraph stream as tagged text - text with
// its escapes and line wrapping, stream codes, attribute codes and special
// items, with the formatting saved, reset and restored around items.
#pragma once

#include <cstddef>
#include <cstdint>

#include "export/export_job.h"

namespace tagtext {

// The position of the stream's end-of-paragraph code, found the way the
// walker reads: whole attribute records, item heads and object references
// are stepped over, so a 25 among their bytes is never taken for the end.
// The search starts at `from`, the first byte of an element.
size_t FindStreamEnd(const uint8_t* stream, size_t from);

void WalkParagraphStream(ExportJob& job, const uint8_t* stream);
void PushItemState(ExportJob& job, bool savesState);
void PopItemState(ExportJob& job);

}  // namespace tagtext
