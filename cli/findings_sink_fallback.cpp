// Until the module provides the finding sink, the tool links this empty one.
#include "filter/findings_channel.h"

namespace tagtext {
void SetFindingSink(FindingSink, void*) {}
}  // namespace tagtext
