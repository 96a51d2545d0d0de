#include "stream/job_options.h"

#include "platform/platform.h"

namespace tagtext {

void LoadJobOptions(HostServices& host, JobOptions& options) {
  host.OnJobStart(host.hostContext);
  options.statusWord = host.GetStatusWord();
  options.flagsWord = host.GetFlagsWord();
  const char* name = host.GetDefaultTagName();
  uint32_t optionWord = host.GetOptions();
  options.plainMode = (optionWord & TAGTEXT_OPTION_PLAIN) != 0;
  options.doubledBrackets = (optionWord & TAGTEXT_OPTION_DOUBLED_BRACKETS) != 0;
  // A host that hands no name has an empty one.
  platform::CopyString(options.defaultTagName, name != nullptr ? name : "",
                       kDefaultTagNameCapacity);
}

}  // namespace tagtext
