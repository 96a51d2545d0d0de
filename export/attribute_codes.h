// The attribute code writer: turns the whole formatting an attribute record
// carries into one inline code that lists only what changed since the codes
// already written in the paragraph.
#pragma once

#include <cstddef>

#include "export/export_job.h"

namespace tagtext {

// Sets the wanted state from the record at `position`; returns the position
// 36 bytes further on.
size_t ReadAttributeRecord(ExportJob& job, size_t position);
void WriteAttributeCode(ExportJob& job);
void WriteStyleLetters(ExportJob& job);
void WriteColourCode(ExportJob& job, const ColourRecord& colour);

}  // namespace tagtext
