// Standard input and output that are sockets, pipes or full, one thread or
// many, a document held whole or streamed, an input cut short while read.
#include "tests/cli/tool_fixture.h"

namespace tagtext::cli_test {
namespace {

TEST_F(Tool, AFailedWriteToStandardOutputIsAFailure) {
  Result r = Run("import plain.txt", "", "> /dev/full");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "tagtext: standard output: cannot write: No space left on device\n");
}

// Standard output a socket, as many programs hand their children: the bytes
// arrive as they would in a file.
TEST_F(Tool, StandardOutputMayBeASocket) {
  Run("export good.json -o good.txt");
  const std::string expected = Slurp(dir_ / "good.txt");
  ASSERT_FALSE(expected.empty());
  for (const char* command : {"export", "convert"}) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(ends[1], STDOUT_FILENO);
      ::close(ends[0]);
      ::close(ends[1]);
      // export writes to standard output by default; convert is told "-".
      bool isExport = std::string(command) == "export";
      std::string in = (dir_ / (isExport ? "good.json" : "good.txt")).string();
      ::execl(TAGTEXT_BINARY_DIR "/cli/tagtext", "tagtext", command, in.c_str(),
              isExport ? static_cast<char*>(nullptr) : "-", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ends[1]);
    std::string got;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(ends[0], chunk, sizeof chunk)) > 0)
      got.append(chunk, static_cast<size_t>(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    EXPECT_EQ(got, expected) << command;
  }
}

// Standard input a socket or a pipe, as other programs hand it: each command
// that reads it (the host profile too) does as with a file.
TEST_F(Tool, StandardInputMayBeASocketOrAPipe) {
  Write("profile.json", R"({"defaultTag":"Heading"})");
  Run("export good.json -o good.txt");
  const struct {
    const char* args;
    const char* input;  // the file given on standard input
  } kReads[] = {
      {"import -", "letter.txt"},
      {"import - --to json", "letter.txt"},
      {"check -", "lossy.txt"},
      {"convert - -", "letter.txt"},
      {"roundtrip -", "letter.txt"},
      {"export -", "good.json"},
      {"import plain.txt --host -", "profile.json"},
  };
  for (const auto& c : kReads) {
    const std::string input = Slurp(dir_ / c.input);
    Result expected = Run(c.args, input);
    ASSERT_EQ(expected.rc, 0) << c.args << "\n" << expected.err;
    for (bool socket : {true, false}) {
      int ends[2];
      ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : ::pipe(ends), 0);
      const int mine = socket ? ends[0] : ends[1], theirs = socket ? ends[1] : ends[0];
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::dup2(theirs, STDIN_FILENO);
        ::close(ends[0]);
        ::close(ends[1]);
        const std::string command = "cd '" + dir_.string() +
                                    "' && '" TAGTEXT_BINARY_DIR "/cli/tagtext' " + c.args +
                                    " > .got 2> .got-err";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      ::close(theirs);
      EXPECT_EQ(::write(mine, input.data(), input.size()), static_cast<ssize_t>(input.size()));
      ::close(mine);
      int status = 0;
      ::waitpid(child, &status, 0);
      const std::string kind = socket ? " (a socket)" : " (a pipe)";
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.args << kind << "\n"
                                                                 << Slurp(dir_ / ".got-err");
      EXPECT_EQ(Slurp(dir_ / ".got"), expected.out) << c.args << kind;
    }
  }
  // The profile was read: its default tag's paragraph is skipped.
  EXPECT_EQ(Run("import plain.txt --host -", Slurp(dir_ / "profile.json")).out.find("Heading"),
            std::string::npos);
}

// The import's writers and its output work on threads of their own; with
// TAGTEXT_THREADS=1 all runs on one. Both give the same bytes, messages and
// exit status: to a file, to standard output, to a full disk and to a pipe
// its reader closes early.
TEST_F(Tool, OneThreadOrManyWriteTheSame) {
  WriteBig("big.txt", 3 << 20);
  struct Way {
    const char* args;
    const char* redirect;
  };
  const Way kWays[] = {
      {"import big.txt -o out", ""},
      {"import big.txt --to json -o out", ""},
      {"import big.txt --to jsonl -o -", ""},
      {"import big.txt --to html -o out", ""},
      {"import big.txt --to pandoc -o out", ""},
      {"import letter.txt --to json -o out", ""},
      {"import big.txt --to json -o /dev/full", ""},
      {"import big.txt --to jsonl", "> /dev/full"},
      {"import big.txt --to json -o - 2>err; echo $? >rc) | head -c 5000 >/dev/null; cat rc err",
       ""},
  };
  for (const Way& way : kWays) {
    Result runs[2];
    std::string files[2];
    for (int one = 0; one < 2; ++one) {
      fs::remove(dir_ / "out");
      std::string command = std::string(one ? "TAGTEXT_THREADS=1 " : "") +
                            "'" TAGTEXT_BINARY_DIR "/cli/tagtext' " + way.args;
      if (std::string(way.args).find("| head") != std::string::npos) command = "(" + command;
      runs[one] = testing::Shell(dir_, command, "", way.redirect);
      files[one] = Slurp(dir_ / "out");
    }
    EXPECT_EQ(runs[0].rc, runs[1].rc) << way.args;
    EXPECT_TRUE(runs[0].out == runs[1].out) << way.args;
    EXPECT_EQ(runs[0].err, runs[1].err) << way.args;
    EXPECT_TRUE(files[0] == files[1]) << way.args;
    EXPECT_FALSE(HasTemporaryFile()) << way.args;
  }
}

// convert runs the import and the export side by side in one process, each
// paragraph exported as it is delivered: its messages, exit codes and
// records, and the outputs, which a second run gives byte for byte again.
// The file of the smallest paragraphs (some 40 MB of them) is never held.
TEST_F(Tool, ConvertRunsImportAndExportSideBySide) {
  Write("lf.txt", "a\nb\n\nc\n");
  std::string smallest;
  for (int i = 0; i < 200000; ++i) smallest += "x\r\n\r\n";  // 1 MB, some 40 MB held
  Write("smallest.txt", smallest);
  fs::create_directories(dir_ / "archive");
  for (const char* name : {"letter.txt", "lf.txt", "long.txt"})
    fs::copy_file(dir_ / name, dir_ / "archive" / name);
  fs::create_symlink("/dev/zero", dir_ / "archive/zero.txt");
  struct Case {
    const char* args;
    int rc;
    const char* err;  // a part of standard error ("": nothing at all)
  };
  const Case kConverts[] = {
      {"convert letter.txt o.txt", 0, ""},
      {"convert lf.txt o.txt", 0, "lf.txt:1:2: warning: a line feed without a carriage return"},
      {"convert lf.txt o.txt --strict", 1,
       "--strict: the import has findings; nothing was written"},
      {"convert lf.txt o.txt --line-ends lf", 0, ""},
      {"convert long.txt o.txt", 3, "the 4,525 bytes after it were not read [TT303]"},
      {"convert hidden.txt o.txt --host exact", 0, "the 6 bytes of its stream are lost [TT304]"},
      {"convert - o.txt < letter.txt", 0, ""},
      {"convert nosuch.txt o.txt", 1, "tagtext: nosuch.txt: No such file or directory\n"},
      {"convert plain.txt /dev/full", 1, "cannot write the file"},
      // One worker: the records and messages come in the order of the names.
      {"convert archive -r -j 1 -o conv/ --report report.jsonl", 1, "is a character device"},
      {"convert archive -r -j 1 -o archive/", 1,
       "tagtext: archive/letter.txt: the output would be the file itself\n"},
      {"convert letter.txt archive/letter.txt -j 2 -o twice/", 1,
       "tagtext: archive/letter.txt: its output twice/letter.txt is also that of letter.txt (a "
       "pattern with {name} keeps both)\n"},
      {"convert smallest.txt o.txt", 0, ""},
  };
  for (const Case& c : kConverts) {
    Result runs[2];
    std::string outputs[2];
    for (int run = 0; run < 2; ++run) {
      for (const char* old : {"o.txt", "report.jsonl"}) Write(old, "old");
      fs::remove_all(dir_ / "conv");
      runs[run] = testing::Shell(dir_, testing::ToolCommand() + " " + c.args);
      for (const char* made : {"o.txt", "conv/letter.txt", "conv/lf.txt", "conv/long.txt"})
        outputs[run] += std::string(made) + ":" + Slurp(dir_ / made) + "\n";
      EXPECT_FALSE(HasTemporaryFile()) << c.args;
    }
    testing::ExpectOutcome(c.args, runs[0], c.rc, "", c.err);
    EXPECT_EQ(runs[0].err, runs[1].err) << c.args;
    EXPECT_EQ(outputs[0], outputs[1]) << c.args;
  }
  // What convert writes is what import and export write one after the other.
  ASSERT_EQ(Run("convert letter.txt o.txt").rc, 0);
  ASSERT_EQ(Run("import letter.txt --to json -o letter.json").rc, 0);
  ASSERT_EQ(Run("export letter.json -o o2.txt").rc, 0);
  EXPECT_EQ(Slurp(dir_ / "o.txt"), Slurp(dir_ / "o2.txt"));
  ASSERT_EQ(Run("convert smallest.txt o.txt").rc, 0);
  EXPECT_EQ(Slurp(dir_ / "o.txt").size(), 5 * 200000 + 17u);  // the last case's, whole
}

// An input file cut short while the export reads it ends the command with
// a message, not a crash. The export's output waits in a pipe that nobody
// reads until the file is cut; then the reading goes on past its new end.
TEST_F(Tool, AnInputCutShortWhileItIsReadIsSaid) {
  WriteBig("big.txt", 8 << 20);
  ASSERT_EQ(Run("import big.txt --to json -o big.json").rc, 0);
  fs::create_directories(dir_ / "tmp");
  ASSERT_EQ(::mkfifo((dir_ / "out.fifo").c_str(), 0600), 0);
  const int reader = ::open((dir_ / "out.fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const pid_t tool =
      StartTool(dir_, {"export", "big.json", "-o", "out.fifo"}, dir_ / "tmp", dir_ / "err.txt");
  ASSERT_GT(tool, 0);
  pollfd written{reader, POLLIN, 0};
  const bool began = ::poll(&written, 1, 60000) == 1;  // the input is being read
  EXPECT_EQ(::truncate((dir_ / "big.json").c_str(), 100), 0);
  ::fcntl(reader, F_SETFL, 0);
  char chunk[1 << 16];
  while (::read(reader, chunk, sizeof chunk) > 0) {
  }
  ::close(reader);
  int status = 0;
  ASSERT_EQ(::waitpid(tool, &status, 0), tool);
  ASSERT_TRUE(began);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  // Mapped, the bytes that are gone fault; read in chunks (without the fast
  // paths), the reading meets the JSON's cut end and says where.
  const std::string err = Slurp(dir_ / "err.txt");
  EXPECT_TRUE(err ==
                  "tagtext: the input file was cut short, or could not be read, while it was "
                  "being read\n" ||
              (err.rfind("tagtext: big.json: line ", 0) == 0 &&
               std::count(err.begin(), err.end(), '\n') == 1))
      << err;
  EXPECT_FALSE(HasTemporaryFile());
}

}  // namespace
}  // namespace tagtext::cli_test
