// Inline codes: one code group ("<" letters ">") changes the current
// formatting, appends at most one attribute record and then up to nine
// stream codes in their fixed order.
#pragma once

#include <cstdint>

#include "import/import_job.h"

namespace tagtext {

// Starts at the first code letter. True: the group's terminator is used up.
// False: the group ended at the end-of-file mark, which the scanner examines.
bool InterpretInlineCode(ImportJob& job);

// Per-group flags shared by the letter handlers.
struct CodeGroup {
  bool formatChanged = false;
  bool styleChanged = false;
  bool weightChanged = false;
};

// A style letter with its styleBits value, inheritMask bit and, for the U and
// V groups, the bits that exclude each other (0 for the others). Reads the
// optional "!" or "*" after the letter.
void ApplyStyleLetter(ImportJob& job, CodeGroup& group, uint32_t bit, uint8_t mask,
                      uint32_t groupBits);
// "M" (8), "B" (64), or "W" with the weight from its digit (isW).
void ApplyWeight(ImportJob& job, CodeGroup& group, uint32_t weightBits, bool isW);

}  // namespace tagtext
