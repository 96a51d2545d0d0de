// The tagtext tool's end-to-end tests share this: a scratch folder with
// the files the commands read, and ways to run the tool as a shell, as a
// child to interrupt, and to watch its workers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

#include "tests/support/shell.h"
#include "tests/support/test_support.h"

namespace tagtext::cli_test {

namespace fs = std::filesystem;

using testing::Result;
using testing::Slurp;

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::ScratchPath("cli"));
    fs::create_directories(dir_ / "folder");
    Write("letter.txt", Slurp(fs::path(TAGTEXT_SOURCE_DIR) / "examples/letter.txt"));
    Write("plain.txt", "One line of text.\r\n\r\n@Heading = A heading\r\n\r\n");
    Write("lossy.txt", "@Tag = <N>x\r\n\r\n");
    Write("hidden.txt", "@Body Text = hidden\r\n\r\nshown\r\n\r\n");
    Write("long.txt", std::string(70000, 'a') + "\r\n\r\nlost\r\n");
    Write("bad.json", "{\"paragraphs\": [\n  {\"tag\": \"x\",}\n]}\n");
    Write("bogus-key.json", "{ \"bogus\": , \"paragraphs\": []}\n");
    Write("kind.json", R"({"paragraphs":[{"content":[{"kind":"picture"}]}]})");
    Write("good.json",
          R"({"paragraphs":[{"tag":"Heading","content":[{"kind":"text","text":"Hello "},
        {"kind":"format","weight":7},{"kind":"text","text":"caf\u00e9"}]}]})");
    Write("old.txt", "old");
    // The tool's JSON faults: each used to pass silently or abort.
    // Text just past and just at the import's paragraph bound.
    for (auto [name, bytes] : {std::pair{"cut.json", 65486}, std::pair{"full.json", 65485}})
      Write(name, R"({"paragraphs":[{"tag":"x"},)"
                  "\n"
                  R"({"content":[{"kind":"text","text":")" +
                      std::string(bytes, 'a') + "\"}]}]}");
    Write("cut.jsonl",
          "{\"format\":\"tagtext-document\"}\n{\"content\":[{\"kind\":\"text\",\"text\":\"" +
              std::string(40000, 'a') + "\"},{\"kind\":\"text\",\"text\":\"" +
              std::string(30000, 'b') + "\"}]}\n");
    // A string one byte past the bound for strings as written (392,910 bytes).
    Write("overlong.json", R"({"paragraphs":[{"content":[{"kind":"text","text":")" +
                               std::string(392911, 'a') + "\"}]}]}");
    Write("overlong.jsonl", "{\"format\":\"tagtext-document\"}\n{\"tag\":\"x\"}\n{\"label\":\"" +
                                std::string(392911, 'b') + "\"}\n");
    Write("twice.json", R"({"paragraphs":[{"tag":"a","tag":"b"}]})");
    Write("lists.json", "{\"paragraphs\":[{\"tag\":\"a\"}],\n\"paragraphs\":[]}");
    Write("huge.json", R"({"paragraphs":[{"content":[{"kind":"format","size":1e999}]}]})");
    Write("huge-profile.json", R"({"defaultTag":1e999})");
    Write("broken.jsonl",
          "{\"format\":\"tagtext-document\",\"version\":1}\n{\"tag\":\"a\"}\n{\"tag\":\"b\"}\n{"
          "\"tag\": \n");
    Write("big-size.json",
          R"({"paragraphs":[{"content":[{"kind":"format","size":99999999999999999999999}]}]})");
    Write(
        "end.json",
        R"({"paragraphs":[{"content":[{"kind":"text","text":"a"},{"kind":"raw","bytes":"19 41"}]}]})");
    Write(
        "end-item.json",
        R"({"paragraphs":[{"content":[{"kind":"item","letter":"I","content":[{"kind":"code","code":"end-of-paragraph"}]}]}]})");
    Write("end.jsonl",
          "{\"format\":\"tagtext-document\",\"version\":1}\n{\"tag\":\"a\"}\n"
          "{\"content\":[{\"kind\":\"code\",\"code\":\"end-of-paragraph\"}]}\n");
    Write("twice.jsonl", "{\"format\":\"tagtext-document\"}\n{\"tag\":\"a\",\n \"tag\":\"b\"}\n");
    Write("headless.jsonl", "{}\n{\"tag\":\"b\"}\n");
    Write("trailing.json", "{\"paragraphs\":[]}\n{\"paragraphs\":[]}\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& bytes) {
    host::WriteWholeFile((dir_ / name).string(), bytes);
  }

  // Runs the tool in the scratch folder; `redirect` may send standard output elsewhere.
  Result Run(const std::string& args, const std::string& input = "",
             const std::string& redirect = "") {
    return testing::RunTool(dir_, args, input, redirect);
  }

  // A file of at least `bytes` bytes: the catalogue example again and
  // again (tables, items, formatting, quotes).
  void WriteBig(const std::string& name, size_t bytes) {
    std::string one = Slurp(fs::path(TAGTEXT_SOURCE_DIR) / "examples/catalogue.txt"), all;
    all.reserve(bytes + one.size());
    while (all.size() < bytes) all += one;
    Write(name, all);
  }

  bool HasTemporaryFile() const {
    return std::ranges::any_of(fs::recursive_directory_iterator(dir_), [](const auto& entry) {
      return entry.path().filename().string().find(".tagtext-") != std::string::npos;
    });
  }

  fs::path dir_;
};

// In a child just forked: becomes the tool with `args` (127 if it cannot).
[[noreturn]] inline void ExecTool(const std::vector<std::string>& args) {
  std::string tool = TAGTEXT_BINARY_DIR "/cli/tagtext";
  std::vector<std::string> copies = args;
  std::vector<char*> argv = {tool.data()};
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(tool.c_str(), argv.data());
  ::_exit(127);
}

// Runs the tool from a child of this process with SIGINT and SIGTERM at
// their defaults, sends `signal` while it writes its output (`writing`),
// and gives its exit status (-1: it was past its writing before the signal
// could be sent). The tool is stopped before the file is looked at again, so
// that a loaded machine cannot let it finish between the look and the signal.
inline int InterruptedExit(const fs::path& dir, const std::vector<std::string>& args, int signal,
                           const std::function<bool(pid_t)>& writing) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ExecTool(args);
  }
  int status = 0;
  for (;;) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return -1;
    if (writing(pid)) break;
    ::usleep(1000);
  }
  ::usleep(20000);  // well into the writing
  ::kill(pid, SIGSTOP);
  // Stopped: waitpid reports it so once it really is.
  if (::waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status) && writing(pid)) {
    ::kill(pid, signal);  // delivered as the tool goes on
    ::kill(pid, SIGCONT);
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  ::kill(pid, SIGCONT);
  ::waitpid(pid, &status, 0);
  return -1;
}

// How often `part` stands in `text`.
inline size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Starts the tool in `dir` with TMPDIR set to `tmp` and its standard error
// into `err`, in a process group of its own (as a shell starts a command);
// gives its process id, which is also the group's.
inline pid_t StartTool(const fs::path& dir, const std::vector<std::string>& args,
                       const fs::path& tmp, const fs::path& err) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    int null = ::open("/dev/null", O_RDWR);
    int to = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(to, STDERR_FILENO);
    ExecTool(args);
  }
  return pid;
}

// The processes `pid` started, as its threads list them: a few reads,
// cheap enough to ask again and again.
inline std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> found;
  std::error_code ec;
  const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
  for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream children(it->path() / "children");
    for (long child = 0; children >> child;) found.push_back(static_cast<pid_t>(child));
  }
  return found;
}

// Whether process `pid` has a file open in `dir` whose name there begins
// with `start` ("" for any).
inline bool HasOpenNamedIn(pid_t pid, const fs::path& dir, const std::string& start) {
  std::error_code ec;
  const std::string prefix = fs::canonical(dir, ec).string() + "/" + start;
  const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
  for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code gone;
    if (fs::read_symlink(it->path(), gone).string().starts_with(prefix)) return true;
  }
  return false;
}

// Whether process `pid` has a file open in `dir`, named or not yet named
// (an output being written).
inline bool HasOpenIn(pid_t pid, const fs::path& dir) { return HasOpenNamedIn(pid, dir, ""); }

// The one worker of `tool` when it has a file open in `dir`; 0 otherwise.
inline pid_t WorkerWritingIn(pid_t tool, const fs::path& dir) {
  const std::vector<pid_t> workers = ChildrenOf(tool);
  return workers.size() == 1 && HasOpenIn(workers[0], dir) ? workers[0] : 0;
}

// A report's records as written, each without the two fields that differ
// from run to run (the time taken and the peak memory), in their order.
inline std::vector<nlohmann::json> SteadyRecords(const std::string& report) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_object()) {
      record.erase("seconds");
      record.erase("peakBytes");
    }
    records.push_back(std::move(record));
  }
  return records;
}

// Whether a file or folder whose name holds `part` is below `dir`.
inline bool HasBelow(const fs::path& dir, const std::string& part) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().find(part) != std::string::npos) return true;
  return false;
}

// The state letter of a process in /proc ('Z' for one that ended and waits
// to be reaped), or 0 when it is gone.
inline char ProcessState(pid_t pid) {
  std::ifstream stat(fs::path("/proc") / std::to_string(pid) / "stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '\0';
}

// A worker killed in the middle of a file takes only that file with it: a
// new worker takes the next, and nothing of the lost job is left, neither
// the temporary file of its output nor its copy of a pipe in TMPDIR.
// The first worker is killed while it writes an output, the second while it
// copies a pipe (it waits for a writer that never comes).
// A pipe handed to the tool by the name of its descriptor (as <(cmd) is):
// read as a stream, it holds its reader until the write end closes.
struct HandedPipe {
  int fds[2] = {-1, -1};
  HandedPipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~HandedPipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  std::string name() const { return "/dev/fd/" + std::to_string(fds[0]); }
};

// Whether process `pid` writes a file in `dir` that has no name yet.
inline bool WritesUnnamedIn(pid_t pid, const fs::path& dir) {
  return HasOpenNamedIn(pid, dir, "#");
}

}  // namespace tagtext::cli_test
