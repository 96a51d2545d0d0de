#include "cli/run/end_with_parent.h"

#include <unistd.h>

#include <csignal>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace tagtext::tool {

void EndWithParent(pid_t parent) {
#if defined(__linux__)
  // SIGTERM, so that the child removes its temporary files as it ends; one
  // that whoever started the tool ignored is not ignored here.
  struct sigaction was {};
  if (::sigaction(SIGTERM, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
    std::signal(SIGTERM, SIG_DFL);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have ended before the request was made.
  if (::getppid() != parent) ::_exit(128 + SIGTERM);
#else
  (void)parent;
#endif
}

}  // namespace tagtext::tool
