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
// Forgets the groups of an earlier job.
void ClearCodeGroupCache(ImportJob& job);

// Per-group flags shared by the letter handlers, and what the group did.
struct CodeGroup {
  bool formatChanged = false;
  bool styleChanged = false;
  bool weightChanged = false;
  uint32_t pending = 0;  // the stream codes to add, one bit a slot
  uint32_t sets = 0;     // GroupSets: what the group wrote besides the style and weight
  uint32_t fontsAndColours = 0;
  FontQuestion* font = nullptr;  // if set, receives what a font value asked
  int32_t colourIndex = -1;      // the colour the host was asked for
};

enum GroupSets : uint32_t {
  kSetsSize = 1,
  kSetsJ = 2,
  kSetsPercent = 4,
  kSetsColour = 8,   // a colour written out
  kAsksColour = 16,  // a colour by index, the host's
  kAsksFont = 32,    // a font, the host's (or the none value)
  kReadsNumber = 64  // numberNegative and numberHasPoint are the group's
};

// A style letter with its styleBits value, inheritMask bit and, for the U and
// V groups, the bits that exclude each other (0 for the others). Reads the
// optional "!" or "*" after the letter.
void ApplyStyleLetter(ImportJob& job, CodeGroup& group, uint32_t bit, uint8_t mask,
                      uint32_t groupBits);
// "M" (8), "B" (64), or "W" with the weight from its digit (isW).
void ApplyWeight(ImportJob& job, CodeGroup& group, uint32_t weightBits, bool isW);

}  // namespace tagtext
