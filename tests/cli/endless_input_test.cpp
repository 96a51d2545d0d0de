// Standard input that never ends (`yes | tagtext check -`): the tool copies
// it in pieces, shows its progress on a terminal once it is large, and ^C
// stops it with status 130, leaving neither an output nor its copy.
#include <pty.h>

#include <atomic>
#include <thread>

#include "tests/cli/tool_fixture.h"

namespace tagtext::cli_test {
namespace {

// Writes lines into `fd` until its reader is gone (or `stop`), slower once
// 60 MB are written, so that the copy stays small until the test stops it.
void WriteForever(int fd, const std::atomic<bool>& stop) {
  std::string lines;
  for (int i = 0; i < 8192; ++i) lines += "y <Q>\r\n";
  uint64_t written = 0;
  while (!stop) {
    const ssize_t n = ::write(fd, lines.data(), lines.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<uint64_t>(n);
    if (written > 60'000'000) ::usleep(1000);
  }
}

TEST_F(Tool, EndlessStandardInputShowsProgressAndStopsOnInterrupt) {
  const char* kCommands[][6] = {
      {"check", "-", nullptr},
      {"import", "-", "-o", "out.txt", nullptr},
      {"import", "-", "--to", "json", "-o", "out.json"},
      {"convert", "-", "out.txt", nullptr},
  };
  fs::create_directories(dir_ / "tmp");
  void (*pipeBefore)(int) = std::signal(SIGPIPE, SIG_IGN);  // the writer sees EPIPE instead
  for (const auto& command : kCommands) {
    std::vector<std::string> args;
    for (const char* const* a = command; a != std::end(command) && *a != nullptr; ++a)
      args.emplace_back(*a);
    const std::string shown = args[0] + " " + args[1] + (args.size() > 2 ? " " + args[2] : "");
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    int terminal = -1, side = -1;
    ASSERT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::signal(SIGINT, SIG_DFL);
      std::signal(SIGPIPE, SIG_DFL);
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
      ::unsetenv("CI");  // progress is shown on a terminal, but not under CI
      ::dup2(input[0], STDIN_FILENO);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(side, STDERR_FILENO);
      ::close(input[1]);
      ::close(terminal);
      ExecTool(args);
    }
    ::close(input[0]);
    ::close(side);
    std::atomic<bool> stop{false};
    std::thread writer(WriteForever, input[1], std::cref(stop));
    // The terminal's lines until the progress line comes; the wait only
    // guards against a hang.
    std::string seen;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (seen.find("tagtext: standard input: ") == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp) {
      pollfd p{terminal, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(terminal, buf, sizeof buf);
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
    EXPECT_NE(seen.find("tagtext: standard input: "), std::string::npos) << shown << "\n" << seen;
    EXPECT_NE(seen.find(" MB/s"), std::string::npos) << shown << "\n" << seen;
    ::kill(pid, SIGINT);
    int status = 0;
    const auto hung = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < hung)
      ::usleep(10000);
    if (::waitpid(pid, &status, WNOHANG) == 0) {  // still running: a hang
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << shown << ": went on after SIGINT";
    }
    // The tool has ended, and with it the pipe's one reader: the writer's
    // next write fails, blocked or not, and it ends; then its end is closed.
    stop = true;
    writer.join();
    ::close(input[1]);
    ::close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT)
        << shown << ": status " << status;
    EXPECT_FALSE(fs::exists(dir_ / "out.txt")) << shown;
    EXPECT_FALSE(fs::exists(dir_ / "out.json")) << shown;
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << shown;  // the copy of the input is gone
    EXPECT_FALSE(HasTemporaryFile()) << shown;
  }
  std::signal(SIGPIPE, pipeBefore);
}

// A copy that cannot be written ends the reading: an endless input under a
// limit on a file's size fails at once, with the reason, instead of being
// read on for nothing.
TEST_F(Tool, EndlessStandardInputThatCannotBeCopiedFailsWithTheReason) {
  fs::create_directories(dir_ / "tmp");
  for (const char* command : {"check -", "import - -o out.txt", "convert - out.txt"}) {
    Result r = testing::Shell(dir_, std::string("ulimit -f 2000; yes | TMPDIR=tmp timeout 120 ") +
                                        testing::ToolCommand() + " " + command);
    EXPECT_EQ(r.rc, 1) << command << "\n" << r.err;
    EXPECT_NE(
        r.err.find("tagtext: standard input: cannot write a temporary file: File too large\n"),
        std::string::npos)
        << command << "\n"
        << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.txt")) << command;
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << command;
  }
}

}  // namespace
}  // namespace tagtext::cli_test
