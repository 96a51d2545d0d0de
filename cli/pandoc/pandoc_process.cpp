#include "cli/pandoc/pandoc_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "cli/support/output.h"

namespace tagtext::tool {

namespace {

// GHC's exit status when a program's heap outgrows its bound (-M).
constexpr int kHeapExhausted = 251;

}  // namespace

std::string PandocProgram() {
  const char* chosen = std::getenv("TAGTEXT_PANDOC");
  return chosen != nullptr && *chosen != '\0' ? chosen : "pandoc";
}

bool PandocMemoryBound(unsigned long long& megabytes, std::string* error) {
  const char* set = std::getenv("TAGTEXT_PANDOC_MEMORY");
  if (set != nullptr && *set != '\0') {
    char* end = nullptr;
    errno = 0;
    megabytes = std::strtoull(set, &end, 10);
    if (*set < '0' || *set > '9' || *end != '\0' || errno != 0) {
      *error = std::string("TAGTEXT_PANDOC_MEMORY=") + set +
               ": wants a whole number of megabytes (0: no bound)";
      return false;
    }
    return true;
  }
  // Half the machine: pandoc takes 90 to 490 times the size of the
  // document (docs/pandoc.md), so a document too big for the machine stops
  // with a message instead of sending the machine into swap.
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  megabytes = pages > 0 && page > 0 ? static_cast<unsigned long long>(pages) *
                                          static_cast<unsigned long long>(page) / 2 / (1 << 20)
                                    : 0;
  return true;
}

namespace {

// The program's path as execve takes it: a name with a slash as it is,
// otherwise the first executable of that name on the PATH ("" when none).
std::string Locate(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Where pandoc's standard input comes from and its output goes: a
// descriptor of the tool's (-1: the tool's own), or with `captured`, a pipe
// read into it. No file is named for either.
struct Streams {
  int in = -1;
  int out = -1;
  std::string* captured = nullptr;
};

// Reads the pipe to its end into `into`.
bool ReadAll(int fd, std::string& into) {
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(chunk, static_cast<size_t>(n));
    } else if (n == 0) {
      return true;
    } else if (errno != EINTR) {
      return false;
    }
  }
}

bool Spawn(const std::vector<std::string>& arguments, const Streams& streams, std::string* error) {
  const std::string program = PandocProgram();
  unsigned long long bound = 0;
  if (!PandocMemoryBound(bound, error)) return false;
  const std::string located = Locate(program);
  if (located.empty() || ::access(located.c_str(), X_OK) != 0) {
    *error = "pandoc is not installed (\"" + program +
             "\" was not found): install the Debian package pandoc (apt-get install pandoc)";
    return false;
  }
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  // The heap bound goes through GHC's own variable, which any other program
  // that TAGTEXT_PANDOC names passes over; options already set there stay.
  std::vector<std::string> env;
  std::string rts;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "GHCRTS=", 7) == 0)
      rts = *e + 7;
    else
      env.emplace_back(*e);
  }
  if (bound > 0) rts += (rts.empty() ? "" : " ") + ("-M" + std::to_string(bound) + "m");
  if (!rts.empty()) env.push_back("GHCRTS=" + rts);
  std::vector<char*> envPointers;
  envPointers.reserve(env.size() + 1);
  for (std::string& e : env) envPointers.push_back(e.data());
  envPointers.push_back(nullptr);

  int pipeEnds[2] = {-1, -1};
  if (streams.captured != nullptr && ::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe for pandoc: ") + std::strerror(errno);
    return false;
  }
  const int out = streams.captured != nullptr ? pipeEnds[1] : streams.out;
  std::fflush(stdout);
  // Nothing the handler acts on may fall between the fork and the child's
  // registration, so that an interrupt always finds the child.
  sigset_t block, old;
  sigemptyset(&block);
  for (int signal : kInterrupts) sigaddset(&block, signal);
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    // Only calls that are safe between fork and exec from here.
#if defined(__linux__)
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (::getppid() != parent) ::_exit(127);  // the tool already gone
    // dup2 leaves the copy open across exec (a descriptor already in its
    // place is the tool's own, open across exec too).
    if (streams.in >= 0 && streams.in != STDIN_FILENO && ::dup2(streams.in, STDIN_FILENO) < 0)
      ::_exit(127);
    if (out >= 0 && out != STDOUT_FILENO && ::dup2(out, STDOUT_FILENO) < 0) ::_exit(127);
    // pandoc gets the signals as a program started from a shell does.
    for (int signal : kInterrupts) {
      struct sigaction was {};
      ::sigaction(signal, nullptr, &was);
      if (was.sa_handler != SIG_IGN || signal == SIGPIPE) ::signal(signal, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(located.c_str(), pointers.data(), envPointers.data());
    ::_exit(127);
  }
  const int forkErrno = errno;
  if (child > 0) RegisterChild(child);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pipeEnds[1] >= 0) ::close(pipeEnds[1]);
  if (child < 0) {
    if (pipeEnds[0] >= 0) ::close(pipeEnds[0]);
    *error = "cannot start " + program + ": " + std::strerror(forkErrno);
    return false;
  }
  bool readAll = true;
  if (pipeEnds[0] >= 0) {
    readAll = ReadAll(pipeEnds[0], *streams.captured);
    const int readErrno = errno;
    ::close(pipeEnds[0]);
    errno = readErrno;
  }
  const std::string readFault = readAll ? "" : std::strerror(errno);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      UnregisterChild();
      *error = "cannot wait for " + program + ": " + std::strerror(errno);
      return false;
    }
  }
  UnregisterChild();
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
  if (WEXITSTATUS(status) == kHeapExhausted && bound > 0) {
    *error = program + " needed more memory than the " + std::to_string(bound) +
             " MB it may take here; the document is too big for this machine, or "
             "TAGTEXT_PANDOC_MEMORY=MEGABYTES gives it more (docs/pandoc.md gives the sizes "
             "pandoc takes)";
    return false;
  }
  if (WEXITSTATUS(status) != 0) {
    *error = program + " failed with exit status " + std::to_string(WEXITSTATUS(status)) +
             " (its message is above)";
    return false;
  }
  if (!readFault.empty()) {
    *error = "cannot read what " + program + " wrote: " + readFault;
    return false;
  }
  return true;
}

// What pandoc prints for one of its --list-* options, a line an entry.
bool PandocList(const std::string& option, std::set<std::string>& entries, std::string* error) {
  std::string listed;
  if (!Spawn({option}, Streams{-1, -1, &listed}, error)) return false;
  std::istringstream in(listed);
  for (std::string line; std::getline(in, line);) {
    // An extension is listed with its default: "+smart", "-raw_tex".
    if (!line.empty() && (line[0] == '+' || line[0] == '-')) line.erase(0, 1);
    entries.insert(line);
  }
  return true;
}

}  // namespace

bool RunPandoc(const std::vector<std::string>& arguments, std::string* error) {
  return Spawn(arguments, Streams{}, error);
}

bool CheckPandocFormatValue(const std::string& value, bool output, std::string& problem,
                            std::string* error) {
  problem.clear();
  const std::string name = value.substr(0, value.find_first_of("+-"));
  std::set<std::string> formats;
  if (!PandocList(output ? "--list-output-formats" : "--list-input-formats", formats, error))
    return false;
  // Only a name from the list goes on to pandoc: a value naming a file (a
  // script pandoc would run) is never handed over.
  if (!formats.contains(name)) {
    problem = std::string("not a format pandoc ") + (output ? "writes" : "reads") +
              " (pandoc --list-" + (output ? "output" : "input") + "-formats lists them)";
    return true;
  }
  std::set<std::string> extensions;
  if (name.size() < value.size() && !PandocList("--list-extensions=" + name, extensions, error))
    return false;
  for (size_t at = name.size(); at < value.size();) {
    const size_t end = value.find_first_of("+-", at + 1);
    const std::string extension =
        value.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    if (!extensions.contains(extension)) {
      problem = "\"" + extension + "\" is not an extension of " + name +
                " (pandoc --list-extensions=" + name + " lists them)";
      return true;
    }
    at = end == std::string::npos ? value.size() : end;
  }
  return true;
}

bool PandocToJson(const std::string& input, const std::string& from, std::string& json,
                  std::string* error) {
  // The sandbox: a document's include, \input or #+INCLUDE reads nothing
  // but the document itself (pandoc says what it did not read).
  std::vector<std::string> args = {"--sandbox"};
  if (!from.empty()) args.insert(args.end(), {"-f", from});
  // The JSON comes through a pipe, so no file is left of it however the
  // tool ends.
  args.insert(args.end(), {"-t", "json"});
  // Standard input is pandoc's own when no file is named.
  if (input != "-") args.insert(args.end(), {"--", input});
  json.clear();
  return Spawn(args, Streams{-1, -1, &json}, error);
}

bool PandocWriterSandboxed(const std::string& to) {
  // Debian's pandoc finds its own data files only outside its sandbox: the
  // parts of every docx, ODT, EPUB and PowerPoint file, and the translated
  // terms of a standalone HTML page (without them it warns of each). Those
  // writers read the tool's own JSON, which names no image, no file and no
  // raw content, so there is nothing for them to read but pandoc's data.
  static const std::set<std::string> kNeedData = {
      "docx",  "odt",   "epub",     "epub2",    "epub3", "pptx",     "html",
      "html4", "html5", "dzslides", "revealjs", "s5",    "slideous", "slidy"};
  return !kNeedData.contains(to.substr(0, to.find_first_of("+-")));
}

PandocInput::~PandocInput() {
  if (fd_ >= 0) ::close(fd_);
}

bool PandocInput::Open(std::string* error) {
  const std::string dir = TemporaryFolder();
#if defined(O_TMPFILE)
  fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd_ < 0) {
    // No unnamed files here: a named one, its name taken off at once.
    const std::string path = MakeTemporary(dir, "pandoc", 0600, &fd_);
    if (path.empty()) {
      *error = "cannot make a temporary file in " + dir + ": " + std::strerror(errno);
      return false;
    }
    RemoveTemporary(path);
  }
  return true;
}

bool PandocInput::Write(const std::string& bytes, std::string* error) const {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd_, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = std::string("cannot write pandoc's input: ") + std::strerror(errno);
      return false;
    }
    at += static_cast<size_t>(n);
  }
  return true;
}

bool PandocFromJson(const PandocInput& json, const std::string& to, int output,
                    std::string* error) {
  if (::lseek(json.fd(), 0, SEEK_SET) != 0) {
    *error = std::string("cannot read pandoc's input back: ") + std::strerror(errno);
    return false;
  }
  // --standalone: a whole document (the title, a head for HTML), as a user
  // who asks for a .html or .tex file expects. "-o -": every writer, docx's
  // and EPUB's too, writes to standard output, the file the tool made.
  std::vector<std::string> args;
  if (PandocWriterSandboxed(to)) args.emplace_back("--sandbox");
  args.insert(args.end(), {"-f", "json", "-t", to, "--standalone", "-o", "-"});
  return Spawn(args, Streams{json.fd(), output, nullptr}, error);
}

}  // namespace tagtext::tool
