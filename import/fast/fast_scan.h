// The scanner's fast paths: bulk shortcuts of its byte-by-byte paths, each
// of which must give the same bytes, findings and reader counts as the path
// it shortcuts (tests/fast_paths_hooks/ compares them). Built only with
// TAGTEXT_FAST_PATHS; the scanner reaches them under kFastPathsBuilt.
//
//   shortcut          file                   its plain twin (import/scanner.cpp)
//   StoreRun          store_run.cpp and one  StoreCharacter, a byte a pass
//                     file a vector level:
//                     scalar.cpp, sse2.cpp,
//                     avx2.cpp
//   TakeNameRun       tag_name.cpp           ReadParagraphTag, a character a pass
//   TakeTagEnd        tag_name.cpp           ReadParagraphTag's reads after "="
//   TableTagFlagByKey table_key.cpp          TableTagFlagByName
//   TakeParagraphEnd  paragraph_end.cpp      LineEnd, a NextChar a byte
#pragma once

#include <cstdint>

#include "import/byte_classes.h"
#include "import/import_job.h"

namespace tagtext {

// Whether StoreRun takes job.current: an ordinary character, a tab or a blank.
constexpr bool IsRunStart(uint8_t c) {
  return (!kCharacterClass.on[c] && !IsConverted(c)) || c == '\t' || c == ' ';
}

// Stores job.current, which IsRunStart accepted, and the stretch after it
// that the store path would store unchanged, at the job's vector level,
// with the code groups that follow a stretch and the stretches after them.
// Returns the reader result as StoreCharacter does.
bool StoreRun(ImportJob& job);

// The tag name's fast path: job.current, an ordinary character, and the
// ordinary characters after it, appended to name at once.
void TakeNameRun(ImportJob& job, char* name, uint32_t& length, uint32_t& counter);

// Where the tag name ended (at its "=", or cut at the counter; job.current
// the last byte read): the byte after it and, when that is a blank, the one
// after the blank, read where the block holds both and reading them brings
// no block in; false (nothing read) otherwise.
bool TakeTagEnd(ImportJob& job);

// The table flag of a tag name of n characters, by one 16-byte comparison.
uint32_t TableTagFlagByKey(const char* tagName, uint32_t n);

// At a carriage return (job.current): when the line feed, carriage return
// and line feed of a blank line follow it in the block, ends the paragraph
// there at once, and returns true; otherwise reads nothing.
bool TakeParagraphEnd(ImportJob& job);

}  // namespace tagtext
