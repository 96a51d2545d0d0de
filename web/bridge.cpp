// The playground's door into the tool: the page writes its files into the
// in-memory file system and runs the tagtext command line on them, so that
// every listing, document, preview and export is made by the very code the
// native tool runs.
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <iostream>

#include "cli/commands.h"

extern "C" {

// Runs one tagtext command line (argv[0] included) and returns its exit
// code. Standard output and standard error are flushed before it returns,
// so the page has all of both.
EMSCRIPTEN_KEEPALIVE int tagtext_run(int argc, char** argv) {
  // The in-memory system starts with every permission bit masked, so that
  // the tool's new files could not be opened again; a login's mask it is.
  ::umask(022);
  int code = tagtext::tool::RunCommandLine(argc, argv);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  return code;
}

}  // extern "C"
