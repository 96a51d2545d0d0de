// Special items: "<$", an item letter, content and ">", held as item frames.
// Formatting does not cross an item's edges: opening one saves the current
// formatting on the state stack and starts from the none state, closing it
// restores what was saved.
#pragma once

#include <cstdint>

#include "import/import_job.h"

namespace tagtext {

// Called with "$" current. True: read on; false: examine the current
// character again.
bool OpenSpecialItem(ImportJob& job);
// Closes the innermost open item: itemLength, padding, item end.
void CloseSpecialItem(ImportJob& job);
void PushState(ImportJob& job);
void PopState(ImportJob& job);
// The ">" in paragraph text: a doubled ">", the close of an item, or dropped.
bool ClosingBracket(ImportJob& job);

}  // namespace tagtext
