// The values inside codes: numbers, character codes, font and colour values.
// Every reader starts at the current character and leaves the character that
// ends its value current; the end-of-file mark ends every value and is never
// consumed.
#pragma once

#include <cstdint>

#include "import/import_job.h"

namespace tagtext {

// Sets job.numberNegative and job.numberHasPoint. Scaled: thousandths.
// Unscaled: the integer part, with 255 (the none value) read as -1.
int32_t ReadNumber(ImportJob& job, bool scaled);

struct CharacterCode {
  bool closed;   // the code ended at ">", which the caller takes as used up
  bool hasChar;  // contexts 3 to 6: a character for the caller
  uint8_t value;
};
// Contexts: 1 "<" digits in paragraph text (stored, translated by the char
// set in force); 2 "<@" digits in paragraph text (stored as is); 3 "<@"
// digits and 4 "<" digits in a tag name; 5 "<" digits and 6 "<@" digits in a
// quoted font name. Starts at the first digit.
CharacterCode ReadCharacterCode(ImportJob& job, int context);

// Entered with the "F" used up: sets fontId and fontCharSet. False when a
// quoted name ended at a line end, which is then current and not used up.
// `question`, if given, receives what was asked.
bool ReadFontValue(ImportJob& job, FontQuestion* question = nullptr);
// Sets fontId and fontCharSet from the host's answers to `question`.
void AskFont(ImportJob& job, const FontQuestion& question);

inline constexpr int32_t kNoColourIndex = -1;
// Entered with the "C" used up: fills the colour. Returns the index the
// host was asked for, or kNoColourIndex for a colour written out.
int32_t ReadColourCode(ImportJob& job, ColourRecord& colour);
// The host's colour of an index, as ReadColourCode asks for it.
void AskColour(ImportJob& job, ColourRecord& colour, int32_t index);

inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace tagtext
