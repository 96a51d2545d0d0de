// The playground's door into the tool: the page writes its files into the
// in-memory file system and runs the tagtext command line on them, so that
// every listing, document, preview and export is made by the very code the
// native tool runs.
#include <emscripten/emscripten.h>
#include <spawn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands/commands.h"
#include "cli/formats/format_table.h"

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

// The tool's own output formats, from the format table, as a JSON list of
// {"name", "extension", "note"}: what the page offers to download, each
// written by `import --to NAME`. The text lives as long as the module.
EMSCRIPTEN_KEEPALIVE const char* tagtext_formats() {
  static const std::string formats = [] {
    nlohmann::json list = nlohmann::json::array();
    for (const tagtext::tool::OutputFormat& f : tagtext::tool::OutputFormats())
      if (f.kind == tagtext::tool::FormatKind::kOwn)
        list.push_back({{"name", std::string(f.name)},
                        {"extension", std::string(f.extension)},
                        {"note", std::string(f.helpNote)}});
    return list.dump();
  }();
  return formats.c_str();
}

// A page starts no programs: the tool's pandoc bridge finds that pandoc
// cannot be started, as on a machine without it, and says so.
int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                 char* const[], char* const[]) {
  return ENOSYS;
}

}  // extern "C"
