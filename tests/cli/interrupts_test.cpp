// What an interrupt, a failed write or a file size limit leaves: no
// temporary file, and the old output as it was.
#include "tests/cli/tool_fixture.h"

namespace tagtext::cli_test {
namespace {

TEST_F(Tool, NoOutputFileIsLeftHalfWritten) {
  EXPECT_EQ(Run("export kind.json -o old.txt").rc, 1);
  EXPECT_EQ(Run("import nosuch.txt -o old.txt").rc, 1);
  EXPECT_EQ(Slurp(dir_ / "old.txt"), "old");
  EXPECT_EQ(Run("convert letter.txt old.txt").rc, 0);
  EXPECT_EQ(Slurp(dir_ / "old.txt").substr(0, 13), "@Z_STYLE70 = ");
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".tagtext-"), std::string::npos)
        << entry.path();
  fs::create_symlink("old.txt", dir_ / "link.txt");
  EXPECT_EQ(Run("convert plain.txt link.txt").rc, 0);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(Slurp(dir_ / "old.txt").substr(13),
            "\r\n\r\nOne line of text.\r\n\r\n@Heading = A heading\r\n\r\n");
  struct stat info {};
  ASSERT_EQ(::stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));  // written to, never renamed over
}

TEST_F(Tool, AnInterruptLeavesNoTemporaryFileAndTheOldOutput) {
  WriteBig("big.txt", 4 << 20);
  ASSERT_EQ(Run("import big.txt --to jsonl -o big.jsonl").rc, 0);
  struct Interrupted {
    std::vector<std::string> args;
    int signal;
  };
  const Interrupted kRuns[] = {
      {{"import", "big.txt", "--to", "json", "-o", "old.txt"}, SIGINT},
      {{"import", "big.txt", "--to", "pandoc", "-o", "old.txt"}, SIGTERM},
      {{"export", "big.jsonl", "-o", "old.txt"}, SIGINT},
      {{"convert", "big.txt", "old.txt"}, SIGTERM},
      // Replacing a file writes it unnamed: a SIGKILL leaves nothing of it.
      {{"import", "big.txt", "--to", "json", "-o", "old.txt"}, SIGKILL},
      {{"convert", "big.txt", "old.txt"}, SIGKILL},
  };
  for (const Interrupted& run : kRuns) {
    std::string shown = run.args[0] + " " + run.args[1] + " " + std::to_string(run.signal);
    int rc = -1;
    // A run the machine let finish its writing first proves nothing: again,
    // the output put back as it was.
    for (int attempt = 0; attempt < 5 && rc == -1; ++attempt) {
      Write("old.txt", "old");
      rc = InterruptedExit(dir_, run.args, run.signal, [&](pid_t pid) {
        return HasTemporaryFile() || WritesUnnamedIn(pid, dir_);
      });
    }
    ASSERT_NE(rc, -1) << shown << ": ended before the signal five times: make the input longer";
    EXPECT_EQ(rc, run.signal == SIGKILL ? 1000 + SIGKILL : 128 + run.signal) << shown;
    EXPECT_FALSE(HasTemporaryFile()) << shown;
    EXPECT_EQ(Slurp(dir_ / "old.txt"), "old") << shown;
  }
}

// A limit on the size of a file (ulimit -f) fails the write that passes it,
// which is said as any failed write: the tool is not killed, no temporary
// file is left (beside the output or in TMPDIR) and the old output stays.
// In a batch the file fails and the others are done.
TEST_F(Tool, AFileSizeLimitFailsTheWriteAndLeavesNothing) {
  WriteBig("big.txt", 200000);
  ASSERT_EQ(Run("import big.txt --to jsonl -o big.jsonl").rc, 0);
  fs::create_directories(dir_ / "in");
  fs::create_directories(dir_ / "tmp");
  fs::copy_file(dir_ / "big.txt", dir_ / "in/a-big.txt");
  fs::copy_file(dir_ / "letter.txt", dir_ / "in/b.txt");
  struct Case {
    const char* args;
    const char* err;  // the one line of standard error, from its start
  };
  const Case kLimited[] = {
      {"convert big.txt old.txt",
       "tagtext: old.txt: cannot write the file: File too large (the limit on a file's size, "
       "ulimit -f, is "},
      {"convert big.txt old.txt", "tagtext: old.txt: cannot write the file: File too large"},
      {"import big.txt --to json -o old.txt",
       "tagtext: old.txt: cannot write the file: File too large\n"},
      {"export big.jsonl -o old.txt", "tagtext: old.txt: cannot write the file: File too large"},
      {"convert - old.txt < big.txt",
       "tagtext: standard input: cannot write a temporary file: File too large\n"},
      {"convert in -r -j 1 -o out/",
       "tagtext: out/a-big.txt: cannot write the file: File too large"},
  };
  for (const Case& c : kLimited) {
    {
      Write("old.txt", "old");
      Result r = testing::Shell(
          dir_, std::string("ulimit -f 100; TMPDIR=tmp ") + testing::ToolCommand() + " " + c.args);
      const std::string shown = c.args;
      EXPECT_EQ(r.rc, 1) << shown << "\n" << r.err;
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << shown << "\n" << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << "\n" << r.err;
      EXPECT_EQ(Slurp(dir_ / "old.txt"), "old") << shown;
      EXPECT_FALSE(HasTemporaryFile()) << shown;
    }
  }
  EXPECT_EQ(Slurp(dir_ / "out/b.txt").substr(0, 13), "@Z_STYLE70 = ");
  EXPECT_FALSE(fs::exists(dir_ / "out/a-big.txt"));
}

}  // namespace
}  // namespace tagtext::cli_test
