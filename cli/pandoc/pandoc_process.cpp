#include "cli/pandoc/pandoc_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/support/output.h"

extern char** environ;

namespace tagtext::tool {

namespace {

// A temporary file that is removed when it goes out of scope (or by an
// interrupt).
struct TempFile {
  std::string path;
  explicit TempFile(const char* stem) : path(MakeTemporary(TemporaryFolder(), stem, 0600)) {}
  ~TempFile() { RemoveTemporary(path); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
};

}  // namespace

std::string PandocProgram() {
  const char* chosen = std::getenv("TAGTEXT_PANDOC");
  return chosen != nullptr && *chosen != '\0' ? chosen : "pandoc";
}

namespace {

bool Spawn(const std::vector<std::string>& arguments, const std::string& stdoutPath,
           std::string* error) {
  const std::string program = PandocProgram();
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  std::fflush(stdout);
  pid_t child = 0;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (!stdoutPath.empty())
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(),
                                       O_WRONLY | O_TRUNC, 0);
  int started =
      ::posix_spawnp(&child, program.c_str(), &actions, nullptr, pointers.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    if (started == ENOENT)
      *error = "pandoc is not installed (\"" + program +
               "\" was not found): install the Debian package pandoc (apt-get install pandoc)";
    else
      *error = "cannot start " + program + ": " + std::strerror(started);
    return false;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      *error = "cannot wait for " + program + ": " + std::strerror(errno);
      return false;
    }
  }
  if (WIFSIGNALED(status)) {
    *error = program + " was killed by signal " + std::to_string(WTERMSIG(status));
    return false;
  }
  if (WEXITSTATUS(status) == 127) {
    *error =
        "pandoc could not be run (exit status 127): install the Debian package pandoc "
        "(apt-get install pandoc)";
    return false;
  }
  if (WEXITSTATUS(status) != 0) {
    *error = program + " failed with exit status " + std::to_string(WEXITSTATUS(status)) +
             " (its message is above)";
    return false;
  }
  return true;
}

}  // namespace

bool RunPandoc(const std::vector<std::string>& arguments, std::string* error) {
  return Spawn(arguments, "", error);
}

bool PandocKnowsFormat(const std::string& format, bool output, bool& known, std::string* error) {
  TempFile list("pandoc-formats");
  if (list.path.empty()) {
    *error = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return false;
  }
  if (!Spawn({output ? "--list-output-formats" : "--list-input-formats"}, list.path, error))
    return false;
  // The name before its extensions: "markdown-simple_tables" is markdown.
  std::string name = format.substr(0, format.find_first_of("+-"));
  std::ifstream in(list.path);
  known = false;
  for (std::string line; std::getline(in, line);) known |= line == name;
  return true;
}

bool PandocToJson(const std::string& input, const std::string& from, std::string& json,
                  std::string* error) {
  TempFile out("pandoc-in");
  if (out.path.empty()) {
    *error = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return false;
  }
  std::vector<std::string> args;
  if (!from.empty()) args.insert(args.end(), {"-f", from});
  args.insert(args.end(), {"-t", "json", "-o", out.path});
  // Standard input is pandoc's own when no file is named.
  if (input != "-") args.insert(args.end(), {"--", input});
  if (!RunPandoc(args, error)) return false;
  std::ifstream in(out.path, std::ios::binary);
  json.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    *error = "cannot read what pandoc wrote";
    return false;
  }
  return true;
}

bool PandocFromJsonFile(const std::string& json, const std::string& to, const std::string& output,
                        std::string* error) {
  // --standalone: a whole document (the title, a head for HTML), as a user
  // who asks for a .html or .tex file expects.
  return RunPandoc({"-f", "json", "-t", to, "--standalone", "-o", output, "--", json}, error);
}

bool PandocFromJson(const std::string& json, const std::string& to, const std::string& output,
                    std::string* error) {
  TempFile in("pandoc-out");
  if (in.path.empty()) {
    *error = std::string("cannot make a temporary file: ") + std::strerror(errno);
    return false;
  }
  {
    std::ofstream f(in.path, std::ios::binary);
    f.write(json.data(), static_cast<std::streamsize>(json.size()));
    if (!f.good()) {
      *error = "cannot write a temporary file for pandoc";
      return false;
    }
  }
  return PandocFromJsonFile(in.path, to, output, error);
}

}  // namespace tagtext::tool
