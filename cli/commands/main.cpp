// tagtext: reads and writes tagged-text files through the filter module, as a
// host would.
#include "cli/commands/commands.h"

int main(int argc, char** argv) { return tagtext::tool::RunCommandLine(argc, argv); }
