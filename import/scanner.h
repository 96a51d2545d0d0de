// The paragraph scanner: cuts the input into paragraphs at blank lines,
// reads the paragraph tag, joins lines, turns runs of blanks into fixed
// spaces and straight quotes and double hyphens into the host's typographic
// characters, and hands "<" and ">" over to the code readers.
#pragma once

#include <cstdint>

#include "import/import_job.h"

namespace tagtext {

// Builds one paragraph stream in the paragraph buffer; sets paragraphLength,
// tagName, endOfFile, and jobStatus 4 at the bound.
void ScanParagraph(ImportJob& job);
// Closes the open items and stores the end-of-paragraph code.
void EndParagraph(ImportJob& job);
// The table flag of the paragraph's tag name (0 for any other name);
// Z_TBL_BEG and Z_TBL_END switch insideTable.
uint32_t TableTagFlag(ImportJob& job);

// One byte straight into the paragraph. The last byte of the buffer is kept
// for the end-of-paragraph code, whatever a caller does.
inline void StoreByte(ImportJob& job, uint8_t byte) {
  if (job.byteCount < kImportBufferSize - 1) job.paragraphBuffer[job.byteCount++] = byte;
}
// The end-of-paragraph code, into the byte kept for it.
inline void StoreEndOfParagraph(ImportJob& job) {
  if (job.byteCount > kImportBufferSize - 1) job.byteCount = kImportBufferSize - 1;
  job.paragraphBuffer[job.byteCount++] = stream::kEndOfParagraph;
}

// The store path for one character: quote and dash conversion, then a run
// of blanks. Returns the reader result: true when the caller reads on,
// false when the current character is to be examined again.
bool StoreCharacter(ImportJob& job, uint8_t x);
// Its two steps. The character that x is stored as: quotes and apostrophes
// as the host has them, two hyphens as its dash (the first taken back), by
// lastByte and the bytes stored; any other character as it is.
uint8_t ConvertCharacter(ImportJob& job, uint8_t x);
// Stores the converted character and, after a blank, the run of blanks
// behind it; returns the reader result.
bool StoreConverted(ImportJob& job, uint8_t x);

}  // namespace tagtext
