// A child process that must not outlive the command that started it (the
// batch's workers).
#pragma once

#include <sys/types.h>

namespace tagtext::tool {

// In a child just forked: makes the system end it (SIGTERM, which removes
// its temporary files) when `parent` ends, however it ends, SIGKILL included, so that no child runs
// on and writes for a command that is gone. Where the system has no such request, nothing changes.
void EndWithParent(pid_t parent);

}  // namespace tagtext::tool
