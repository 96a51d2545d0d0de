// Many files at once: folders, their order, workers that die, an
// interrupted batch.
#include "tests/cli/tool_fixture.h"

namespace tagtext::cli_test {
namespace {

// A folder of files, one of them bad: every good one is done, the bad one
// is reported, and the exit status says that one failed; each command that
// takes many files, through the same workers.
TEST_F(Tool, AFolderWithABadFileDoesEveryGoodOne) {
  fs::create_directories(dir_ / "archive/2019");
  for (const char* name : {"archive/a.txt", "archive/2019/b.txt", "archive/2019/c.txt"})
    Write(name, Slurp(dir_ / "letter.txt"));
  Write("archive/lf.txt", "a\nb\n\nc\n");                          // good, with findings of its own
  fs::create_symlink("/dev/zero", dir_ / "archive/2019/bad.txt");  // a file that never ends
  Write("archive/.hidden.txt", "left out");
  const std::vector<std::string> kGood = {"archive/a.txt", "archive/2019/b.txt",
                                          "archive/2019/c.txt"};
  struct BatchCase {
    const char* args;
    const char* folder;  // where the outputs go ("": none)
    const char* ext;
    const char* begins;  // how the output of a letter begins
    const char* out;     // for a check, a part of standard error: its summary
  };
  const BatchCase kBatchCases[] = {
      {"convert archive -r -j 3 -o converted/ --report report.jsonl", "converted/", ".txt",
       "@Z_STYLE70 = ", ""},
      {"import archive -r -j 2 --to json -o json/ --report report.jsonl", "json/", ".json",
       "{\n  \"format\": \"tagtext-document\"", ""},
      // --max holds across the files: two of lf.txt's three lines (four findings).
      {"check archive -r -j 3 --max 2 --report report.jsonl", "", "", "",
       "tagtext check: 4 findings in 1 of 4 files (2 shown); 1 file could not be checked\n"},
  };
  for (const BatchCase& c : kBatchCases) {
    fs::remove(dir_ / "report.jsonl");
    Result r = Run(c.args);
    EXPECT_EQ(r.rc, 1) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find("tagtext: archive/2019/bad.txt: is a character device"), std::string::npos)
        << c.args << "\n"
        << r.err;
    if (*c.folder != '\0') {
      const std::string first = Slurp(dir_ / (c.folder + std::string("a") + c.ext));
      EXPECT_EQ(first.rfind(c.begins, 0), 0u) << c.args << "\n" << first.substr(0, 200);
      for (const char* other : {"2019/b", "2019/c"})
        EXPECT_EQ(Slurp(dir_ / (c.folder + std::string(other) + c.ext)), first) << c.args;
      EXPECT_FALSE(fs::exists(dir_ / (c.folder + std::string("2019/bad") + c.ext))) << c.args;
      EXPECT_FALSE(fs::exists(dir_ / (c.folder + std::string(".hidden") + c.ext))) << c.args;
      EXPECT_EQ(r.out, "") << c.args;
    } else {
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;  // the summary on stderr
      EXPECT_NE(r.err.find(c.out), std::string::npos) << c.args << "\n" << r.err;
    }
    // One record a file, in any order.
    std::map<std::string, nlohmann::json> records;
    std::string report = Slurp(dir_ / "report.jsonl");
    for (size_t at = 0; at < report.size(); at = report.find('\n', at) + 1) {
      nlohmann::json j = nlohmann::json::parse(report.substr(at, report.find('\n', at) - at));
      records[j["file"].get<std::string>()] = j;
    }
    ASSERT_EQ(records.size(), 5u) << c.args << "\n" << report;
    EXPECT_EQ(records["archive/2019/bad.txt"]["status"], "failed") << c.args;
    EXPECT_EQ(records["archive/2019/bad.txt"]["findings"].size(), 1u) << c.args;
    for (const std::string& good : kGood) {
      EXPECT_EQ(records[good]["status"], "ok") << c.args << " " << good;
      EXPECT_EQ(records[good]["paragraphs"], 12) << c.args << " " << good;
      EXPECT_EQ(records[good]["bytes"], Slurp(dir_ / "letter.txt").size()) << good;
      EXPECT_EQ(records[good]["findings"].size(), 0u) << c.args << " " << good;
    }
    // Each file's findings in its own record, all of them (the cap is the listing's).
    EXPECT_EQ(records["archive/lf.txt"]["status"], "ok") << c.args;
    EXPECT_EQ(records["archive/lf.txt"]["findings"].size(), 3u) << c.args << "\n" << report;
    EXPECT_EQ(records["archive/lf.txt"].contains("output"), *c.folder != '\0') << c.args;
  }
  // A pattern names the outputs; several inputs want one.
  Result named = Run("import letter.txt plain.txt --to json -o 'json/{stem}.{ext}'");
  EXPECT_EQ(named.rc, 0) << named.err;
  EXPECT_EQ(Slurp(dir_ / "json/plain.json").substr(0, 1), "{");
  EXPECT_TRUE(fs::exists(dir_ / "json/letter.json"));
  Result unnamed = Run("import letter.txt plain.txt -o one.txt");
  EXPECT_EQ(unnamed.rc, 2);
  EXPECT_NE(unnamed.err.find("several files need an output name for each"), std::string::npos);
}

TEST_F(Tool, AFolderIsTakenInNameOrder) {
  for (const char* name : {"in/ab.txt", "in/a-b.txt", "in/a/c.txt", "in/a/b.txt", "in/B.txt"}) {
    fs::create_directories((dir_ / name).parent_path());
    Write(name, "x\r\n\r\n");
  }
  Result r = Run("check in -r -j 1 --report -");
  EXPECT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> files;
  for (size_t at = r.out.find("{\"file\":\""); at != std::string::npos;
       at = r.out.find("{\"file\":\"", at + 1))
    files.push_back(r.out.substr(at + 9, r.out.find('"', at + 9) - at - 9));
  EXPECT_EQ(files, (std::vector<std::string>{"in/B.txt", "in/a/b.txt", "in/a/c.txt", "in/a-b.txt",
                                             "in/ab.txt"}))
      << r.out;
}

// A folder of many files has their status taken on several threads: the
// same files, sizes, order and refusals as on one (TAGTEXT_THREADS=1).
// Links to a folder are said and not followed, a link to nothing is
// reported.
TEST_F(Tool, AFolderOfManyIsListedAlikeOnOneThreadOrMany) {
  fs::create_directories(dir_ / "in/sub");
  for (int i = 0; i < 700; ++i) {
    const std::string name = "in/" + std::string(i % 3 == 0 ? "sub/" : "") + std::to_string(i);
    Write(name + ".txt", std::string(static_cast<size_t>(i % 7) + 1, 'x') + "\r\n\r\n");
    if (i % 100 == 0) fs::create_directory_symlink(dir_ / "in/sub", dir_ / (name + "-folder"));
  }
  fs::create_symlink(dir_ / "nothing", dir_ / "in/dangling.txt");
  Result ways[2], onto[2];
  for (int one = 0; one < 2; ++one) {
    const std::string env = one != 0 ? "TAGTEXT_THREADS=1 " : "";
    ways[one] = testing::Shell(dir_, env + testing::ToolCommand() + " check in -r -j 1 --report -");
    // Every output the input itself: each refused, none written.
    onto[one] = testing::Shell(
        dir_, env + testing::ToolCommand() + " convert in -r -j 2 -o in/ --report report.jsonl");
    EXPECT_EQ(onto[one].rc, 1) << onto[one].err;
    EXPECT_EQ(Slurp(dir_ / "report.jsonl").find("\"status\":\"ok\""), std::string::npos);
  }
  EXPECT_EQ(ways[0].rc, 1) << ways[0].err;
  EXPECT_EQ(ways[0].rc, ways[1].rc);
  EXPECT_EQ(ways[0].err, ways[1].err);
  EXPECT_EQ(SteadyRecords(ways[0].out), SteadyRecords(ways[1].out));
  EXPECT_EQ(onto[0].err, onto[1].err);
  // The 700 files refused; the dangling link, which is no file, fails its job.
  EXPECT_EQ(Occurrences(onto[0].err, ": the output would be the file itself\n"), 700u)
      << onto[0].err.substr(0, 500);
  EXPECT_NE(onto[0].err.find("tagtext: in/dangling.txt: "), std::string::npos)
      << onto[0].err.substr(0, 500);
  EXPECT_NE(onto[0].err.find("tagtext: in/sub/99.txt: the output would be the file itself\n"),
            std::string::npos)
      << onto[0].err.substr(0, 500);
  // A record for each of the 701 files (the summary is on standard error).
  EXPECT_EQ(std::count(ways[0].out.begin(), ways[0].out.end(), '\n'), 701) << ways[0].out;
  EXPECT_EQ(ways[0].out.find("-folder"), std::string::npos);
  // Each link to a folder is said, not followed.
  const std::string notFollowed = ": a link to a folder, not followed";
  EXPECT_EQ(Occurrences(ways[0].err, notFollowed), 7u) << ways[0].err.substr(0, 500);
  EXPECT_NE(ways[0].err.find("tagtext: in/sub/0-folder" + notFollowed), std::string::npos)
      << ways[0].err.substr(0, 500);
  EXPECT_NE(
      ways[0].out.find("\"file\":\"in/sub/99.txt\",\"status\":\"ok\",\"exit\":0,\"paragraphs\":"
                       "1,\"bytes\":6"),
      std::string::npos)
      << ways[0].out.substr(0, 500);
}

TEST_F(Tool, AWorkerThatDiesTakesOnlyItsFile) {
  fs::create_directories(dir_ / "in");
  fs::create_directories(dir_ / "tmp");
  // Big enough that its output is written for a good while, also when the
  // test itself runs slowly (under valgrind).
  WriteBig("in/a-big.txt", 16 << 20);
  Write("in/c.txt", Slurp(dir_ / "letter.txt"));
  HandedPipe pipe;  // after the folder's files: its worker waits on it
  const pid_t tool = StartTool(
      dir_,
      {"convert", "in", pipe.name(), "-r", "-j", "1", "-o", "out/", "--report", "report.jsonl"},
      dir_ / "tmp", dir_ / "err.txt");
  ASSERT_GT(tool, 0);
  // Kills the one worker once it has a file open in `dir`; false when the
  // tool ended first or a minute went by.
  auto killWorker = [&](const fs::path& dir) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < until) {
      if (pid_t worker = WorkerWritingIn(tool, dir)) return ::kill(worker, SIGKILL) == 0;
      if (::waitpid(tool, nullptr, WNOHANG) == tool) return false;
      ::usleep(1000);
    }
    return false;
  };
  fs::create_directories(dir_ / "out");
  bool killed = killWorker(dir_ / "out") && killWorker(dir_ / "tmp");
  if (!killed) ::kill(-tool, SIGKILL);  // its workers too, one may wait on the pipe
  int status = 0;
  ASSERT_EQ(::waitpid(tool, &status, 0), tool);
  ASSERT_TRUE(killed) << Slurp(dir_ / "err.txt");
  // Killed from outside, as the out-of-memory killer would: a fault of the
  // run, which says to run it again.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 75) << status;
  const std::string err = Slurp(dir_ / "err.txt");
  for (const std::string& lost : {std::string("in/a-big.txt"), pipe.name()})
    EXPECT_NE(
        err.find("tagtext: " + lost + ": the job ended with signal " + std::to_string(SIGKILL)),
        std::string::npos)
        << err;
  EXPECT_EQ(Slurp(dir_ / "out/c.txt").substr(0, 13), "@Z_STYLE70 = ");
  EXPECT_FALSE(fs::exists(dir_ / "out/a-big.txt"));
  EXPECT_FALSE(HasTemporaryFile());  // in TMPDIR too
  const std::string report = Slurp(dir_ / "report.jsonl");
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3) << report;
  EXPECT_NE(report.find("\"file\":\"in/c.txt\",\"output\":\"out/c.txt\",\"status\":\"ok\""),
            std::string::npos)
      << report;
}

// A worker holds the files waiting behind the one it runs; killed, it
// takes only that one: those waiting go to the next worker. Whenever the
// kill lands, one file fails and every other one is done and recorded once.
// The worker is found as the tool's one child with an output open: cheap to
// look for, also under valgrind.
TEST_F(Tool, FilesWaitingBehindALostJobAreDoneByTheNextWorker) {
  fs::create_directories(dir_ / "in");
  fs::create_directories(dir_ / "out");
  fs::create_directories(dir_ / "tmp");
  WriteBig("in/f000.txt", 300000);
  constexpr int kFiles = 100;
  for (int i = 1; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "in/f%03d.txt", i);
    fs::copy_file(dir_ / "in/f000.txt", dir_ / name);
  }
  const pid_t tool =
      StartTool(dir_, {"convert", "in", "-r", "-j", "1", "-o", "out/", "--report", "report.jsonl"},
                dir_ / "tmp", dir_ / "err.txt");
  ASSERT_GT(tool, 0);
  // The outputs done so far.
  auto done = [&] {
    long count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir_ / "out", ec), end; !ec && it != end; it.increment(ec))
      count += it->path().filename().string()[0] != '.';
    return count;
  };
  bool killed = false, ended = false;
  int status = 0;
  for (int waited = 0; waited < 120000 && !killed && !ended; ++waited) {
    if (done() >= 10)
      if (pid_t writing = WorkerWritingIn(tool, dir_ / "out"))
        killed = ::kill(writing, SIGKILL) == 0;
    if (!killed) ::usleep(500);
    ended = ::waitpid(tool, &status, WNOHANG) == tool;
  }
  if (!ended) {
    ASSERT_EQ(::waitpid(tool, &status, 0), tool);
  }
  ASSERT_TRUE(killed) << Slurp(dir_ / "err.txt");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 75) << status;
  std::map<std::string, std::string> records;  // file -> status
  const std::string report = Slurp(dir_ / "report.jsonl");
  for (size_t at = 0; at < report.size(); at = report.find('\n', at) + 1) {
    nlohmann::json j = nlohmann::json::parse(report.substr(at, report.find('\n', at) - at));
    EXPECT_TRUE(records.emplace(j["file"], j["status"]).second) << j["file"];
  }
  EXPECT_EQ(records.size(), size_t{kFiles}) << report;
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const auto& r) { return r.second == "error"; }),
            1)
      << report;
  // Each file recorded as done has its output. The lost one has none,
  // unless the kill came after its output was put in place and before the
  // worker could say so (then it is whole, and reported failed).
  for (const auto& [file, outcome] : records)
    EXPECT_TRUE(outcome != "ok" || fs::exists(dir_ / "out" / fs::path(file).filename())) << file;
  EXPECT_GE(done(), kFiles - 1);
  const std::string err = Slurp(dir_ / "err.txt");
  EXPECT_NE(err.find(": the job ended with signal " + std::to_string(SIGKILL)), std::string::npos)
      << err;
  EXPECT_FALSE(HasTemporaryFile());
}

// An interrupt of a whole batch (the terminal's SIGINT reaches every process
// of the command) leaves nothing behind: each worker removes its temporary
// files (here the copy of a pipe), the batch its report's temporary file.
TEST_F(Tool, AnInterruptedBatchLeavesNothing) {
  fs::create_directories(dir_ / "in");
  fs::create_directories(dir_ / "tmp");
  HandedPipe pipe;
  Write("report.jsonl", "old");
  const pid_t tool = StartTool(
      dir_,
      {"convert", pipe.name(), "in", "-r", "-j", "2", "-o", "out/", "--report", "report.jsonl"},
      dir_ / "tmp", dir_ / "err.txt");
  ASSERT_GT(tool, 0);
  for (int waited = 0; waited < 60000 && !HasBelow(dir_ / "tmp", ".stdin.tagtext-"); ++waited)
    ::usleep(1000);
  ASSERT_TRUE(HasBelow(dir_ / "tmp", ".stdin.tagtext-w")) << Slurp(dir_ / "err.txt");
  ::kill(-tool, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(tool, &status, 0), tool);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << status;
  for (int waited = 0; waited < 60000 && ::kill(-tool, 0) == 0; ++waited) ::usleep(1000);
  EXPECT_FALSE(HasTemporaryFile());
  // The report holds the records of the files finished: none.
  EXPECT_EQ(Slurp(dir_ / "report.jsonl"), "");
}

// SIGKILL of the batch: the report keeps a whole record for every file
// finished, and the workers, with their children, end with the batch.
TEST_F(Tool, AKilledBatchKeepsItsRecordsAndTakesItsWorkers) {
  fs::create_directories(dir_ / "in");
  fs::create_directories(dir_ / "tmp");
  for (const char* name : {"in/a.txt", "in/b.txt", "in/c.txt"}) Write(name, "Text.\r\n");
  HandedPipe pipe;
  const pid_t tool = StartTool(
      dir_, {"convert", "in", pipe.name(), "-r", "-j", "2", "-o", "out/", "--report", "r.jsonl"},
      dir_ / "tmp", dir_ / "err.txt");
  ASSERT_GT(tool, 0);
  auto records = [&] {
    std::istringstream lines(Slurp(dir_ / "r.jsonl"));
    std::vector<nlohmann::json> out;
    for (std::string line; std::getline(lines, line);)
      out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
  };
  // The three files end; the pipe's worker waits on it.
  for (int waited = 0;
       waited < 60000 && (records().size() < 3 || !HasBelow(dir_ / "tmp", ".stdin.tagtext-w"));
       ++waited)
    ::usleep(1000);
  ASSERT_EQ(records().size(), 3u) << Slurp(dir_ / "err.txt");
  std::vector<pid_t> below = ChildrenOf(tool);
  ASSERT_FALSE(below.empty());
  for (size_t i = 0; i < below.size(); ++i)
    for (pid_t grandchild : ChildrenOf(below[i])) below.push_back(grandchild);
  ::kill(tool, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(tool, &status, 0), tool);
  for (pid_t pid : below) {
    char state = ProcessState(pid);
    for (int waited = 0; waited < 20000 && state != 0 && state != 'Z' && state != 'X'; ++waited) {
      ::usleep(1000);
      state = ProcessState(pid);
    }
    EXPECT_TRUE(state == 0 || state == 'Z' || state == 'X') << "process " << pid << " runs on";
  }
  const std::vector<nlohmann::json> kept = records();
  ASSERT_EQ(kept.size(), 3u);
  for (const nlohmann::json& r : kept) {
    ASSERT_TRUE(r.is_object()) << "a record cut short";
    EXPECT_EQ(r["status"], "ok");
    EXPECT_TRUE(fs::exists(dir_ / r["output"].get<std::string>())) << r.dump();
  }
  ::kill(-tool, SIGKILL);  // whatever is left of the group, should the check above fail
}

// A FIFO, a socket or a device met in a folder or a list of files is said
// and passed over, never opened; the other files are done.
TEST_F(Tool, AFifoAmongTheFilesIsPassedOver) {
  fs::create_directories(dir_ / "tree");
  Write("tree/a.txt", "Text.\r\n");
  ASSERT_EQ(::mkfifo((dir_ / "tree/f.txt").c_str(), 0600), 0);
  const std::string tool = "timeout 60 " + testing::ToolCommand() + " ";
  struct Case {
    const char* args;
    const char* err;
  };
  const Case cases[] = {
      {"convert tree -r -j 4 -o out/", "tree/f.txt: is a FIFO, not a file: passed over"},
      {"check tree/a.txt tree/f.txt", "tree/f.txt: is a FIFO, not a file: passed over"},
      {"import tree/a.txt /dev/null -o out2/", "/dev/null: is a character device, not a file"},
  };
  for (const Case& c : cases) {
    Result r = testing::Shell(dir_, tool + c.args);
    EXPECT_EQ(r.rc, 1) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << "\n" << r.err;
  }
  EXPECT_TRUE(fs::exists(dir_ / "out/a.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "out2/a.listing"));
  // A pipe given by name among the files is read as a stream.
  Result piped =
      testing::Shell(dir_, "printf 'Piped.\\r\\n' | " + tool + "check tree/a.txt /dev/stdin");
  EXPECT_EQ(piped.rc, 0) << piped.err;
}

// A mixed archive in one command: --input-encoding auto and --line-ends
// auto read each file as it is written, the report says what was chosen for
// each, the note names the byte that decided, and no finding is left that
// an option would fix. In one process and in workers alike.
TEST_F(Tool, AMixedFolderConvertsInOneCommand) {
  struct MixedFile {
    const char* name;
    std::string bytes;
    const char* encoding;  // in the record
    const char* lineEnds;
    const char* note;     // the note's place and byte, or "" for none
    const char* written;  // a part of the tagged text written
  };
  const MixedFile files[] = {
      {"mixed/a-windows-crlf.txt", "caf\xE9 au lait\r\n\r\n@Heading = na\xEFve\r\n", "windows-1252",
       "crlf",
       "a-windows-crlf.txt:1:4: note: read as Windows-1252 (--input-encoding auto): the byte 0xE9 "
       "is part of no UTF-8 sequence [TT505]",
       "caf<@233> au lait"},
      {"mixed/b-utf8-lf.txt", "caf\xC3\xA9 au lait\n\n\xE2\x80\x9Cquoted\xE2\x80\x9D\n", "utf-8",
       "lf",
       "b-utf8-lf.txt:1:4: note: read as UTF-8 (--input-encoding auto): the byte 0xC3 begins its "
       "first UTF-8 sequence",
       "<@147>quoted<@148>"},
      // Valid UTF-8 up to a byte that is none: that byte decides, not the first.
      {"mixed/c-windows-cr.txt", "caf\xC3\xA9\rthen \xE9\r", "windows-1252", "cr",
       "c-windows-cr.txt:2:6: note: read as Windows-1252 (--input-encoding auto): the byte 0xE9 is "
       "part of no UTF-8 sequence [TT505]",
       "caf<@195><@169>"},
      {"mixed/d-ascii-mixed.txt", "one\r\n\r\ntwo\n\nthree\r\rfour\r\n", "ascii", "mixed", "",
       "three"},
  };
  for (const MixedFile& f : files) {
    fs::create_directories((dir_ / f.name).parent_path());
    Write(f.name, f.bytes);
  }
  for (const char* jobs : {"-j 1", "-j 3"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(dir_ / "out");
    Result r = Run(std::string("convert mixed -r ") + jobs +
                   " -o out/ --input-encoding auto --line-ends auto --report report.jsonl");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("warning:"), std::string::npos) << r.err;
    const std::string report = Slurp(dir_ / "report.jsonl");
    std::map<std::string, nlohmann::json> records;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
      nlohmann::json j = nlohmann::json::parse(line);
      records[j["file"].get<std::string>()] = j;
    }
    for (const MixedFile& f : files) {
      SCOPED_TRACE(f.name);
      ASSERT_EQ(records.count(f.name), 1u) << report;
      const nlohmann::json& j = records[f.name];
      EXPECT_EQ(j.value("status", ""), "ok");
      EXPECT_EQ(j.value("encoding", ""), f.encoding);
      EXPECT_EQ(j.value("lineEnds", ""), f.lineEnds);
      const std::string findings = j["findings"].dump();
      if (*f.note != '\0') {
        EXPECT_NE(r.err.find(std::string("mixed/") + f.note), std::string::npos) << r.err;
        EXPECT_EQ(j["findings"].size(), 1u) << findings;
      } else {
        EXPECT_TRUE(j["findings"].empty()) << findings;
      }
      const std::string written = Slurp(dir_ / "out" / fs::path(f.name).filename());
      EXPECT_NE(written.find(f.written), std::string::npos) << written;
    }
  }
  // check, with the same options, finds nothing left to fix; --strict passes the notes.
  Result checked = Run("check mixed -r --input-encoding auto --line-ends auto --strict");
  EXPECT_EQ(checked.rc, 0) << checked.out << checked.err;
  EXPECT_NE(checked.err.find("tagtext check: no findings in 4 files"), std::string::npos)
      << checked.err;  // the summary, on standard error
  EXPECT_EQ(checked.out.find("warning:"), std::string::npos) << checked.out;
}

// -r takes a folder's files in name order, a folder's part by part: the
// files in "a/" before "a-b.txt" (which a plain comparison of the strings
// would put first, "-" coming before "/").
// The shards of one folder, put together, hold every file exactly once, and
// the same files each time; a shard that is no part of its whole is refused.
TEST_F(Tool, TheShardsOfAFolderCoverEveryFileOnce) {
  fs::create_directories(dir_ / "in/sub");
  std::set<std::string> all;
  for (int i = 0; i < 60; ++i) {
    std::string name = (i % 3 == 0 ? "in/sub/" : "in/") + std::to_string(i) + ".txt";
    Write(name, "a\r\n");
    all.insert(name);
  }
  for (int parts : {1, 4, 7}) {
    std::multiset<std::string> seen;
    std::vector<size_t> sizes;
    for (int i = 0; i < parts; ++i) {
      const std::string args =
          "check -r in --report r.jsonl --shard " + std::to_string(i) + "/" + std::to_string(parts);
      ASSERT_EQ(Run(args).rc, 0) << args;
      std::string first = Slurp(dir_ / "r.jsonl");
      ASSERT_EQ(Run(args).rc, 0) << args;
      EXPECT_EQ(SteadyRecords(Slurp(dir_ / "r.jsonl")), SteadyRecords(first))
          << args << ": the same files again";
      sizes.push_back(0);
      std::istringstream lines(first);
      for (std::string line; std::getline(lines, line);) {
        seen.insert(nlohmann::json::parse(line)["file"].get<std::string>());
        ++sizes.back();
      }
    }
    EXPECT_EQ(seen, std::multiset<std::string>(all.begin(), all.end())) << parts << " parts";
    if (parts == 7) {
      // A hash spreads them: no part holds most of the files.
      EXPECT_LT(*std::max_element(sizes.begin(), sizes.end()), 30u);
    }
  }
  for (const char* bad : {"4/4", "1", "a/2", "0/0", "-1/3"}) {
    Result r = Run(std::string("check -r in --shard ") + bad);
    EXPECT_EQ(r.rc, 2) << bad;
    EXPECT_NE(r.err.find("--shard"), std::string::npos) << bad << ": " << r.err;
  }
}

// Each file's record, by its file, without the fields that differ from run
// to run.
std::map<std::string, nlohmann::json> RecordsByFile(const std::string& report) {
  std::map<std::string, nlohmann::json> byFile;
  for (nlohmann::json& r : SteadyRecords(report)) {
    if (!r.is_object()) {
      ADD_FAILURE() << "a record that is no JSON object:\n" << report;
      continue;
    }
    const std::string file = r["file"].get<std::string>();
    EXPECT_TRUE(byFile.emplace(file, std::move(r)).second) << file << " recorded twice";
  }
  return byFile;
}

// The batch's exit status and each record's status tell a file that will
// fail again (its input refused: do not retry) from a fault of the run (a
// full disk: run it again): 1 and "failed", 75 and "error". Every other
// file is done either way.
TEST_F(Tool, TheExitStatusTellsARetryFromABadFile) {
  fs::create_directories(dir_ / "in");
  fs::create_directories(dir_ / "out");
  Write("in/a.txt", Slurp(dir_ / "letter.txt"));
  Write("in/b.txt", Slurp(dir_ / "letter.txt"));
  struct RetryCase {
    const char* name;
    std::function<void()> make;  // makes `in/b.txt` fail its way
    int exit;
    const char* status;  // of in/b.txt
    const char* said;    // on standard error
  };
  const RetryCase cases[] = {
      {"a device, refused",
       [&] {
         fs::remove(dir_ / "in/b.txt");
         fs::create_symlink("/dev/zero", dir_ / "in/b.txt");
       },
       1, "failed", "in/b.txt: is a character device"},
      {"the disk full", [&] { fs::create_symlink("/dev/full", dir_ / "out/b.txt"); }, 75, "error",
       "No space left on device"},
      {"done", [] {}, 0, "ok", ""},
  };
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "in/b.txt");
    fs::remove(dir_ / "out/b.txt");
    Write("in/b.txt", Slurp(dir_ / "letter.txt"));
    c.make();
    Result r = Run("convert in -r -j 2 -o out/ --report report.jsonl");
    EXPECT_EQ(r.rc, c.exit) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    auto records = RecordsByFile(Slurp(dir_ / "report.jsonl"));
    EXPECT_EQ(records["in/a.txt"].value("status", ""), "ok");
    EXPECT_EQ(records["in/b.txt"].value("status", ""), c.status);
    EXPECT_EQ(records["in/b.txt"].value("retry", false), c.exit == 75);
    EXPECT_EQ(records["in/a.txt"].value("retry", true), false);
  }
}

// Whether the tool started as `tool` ends within two minutes (a bound
// that only guards a hang); if not, its process group is killed.
bool EndsWithinTwoMinutes(pid_t tool, int& status) {
  for (int waited = 0; waited < 120000; ++waited) {
    if (::waitpid(tool, &status, WNOHANG) == tool) return true;
    ::usleep(1000);
  }
  ::kill(-tool, SIGKILL);
  ::waitpid(tool, &status, 0);
  return false;
}

// A file whose job hangs (a pipe no one writes to) is stopped at
// --timeout: its worker is killed, the file recorded as "timeout" with the
// cap said, and the next files are taken, by a new worker where there was
// one. A timeout is the file's: exit status 1.
TEST_F(Tool, AHangingFileIsStoppedAtItsTimeCap) {
  fs::create_directories(dir_ / "in");
  fs::create_directories(dir_ / "tmp");
  for (const char* name : {"in/a.txt", "in/b.txt", "in/c.txt"})
    Write(name, Slurp(dir_ / "letter.txt"));
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(dir_ / "out");
    HandedPipe pipe;  // first: the files after it wait for its worker, or go to the other
    const pid_t tool = StartTool(dir_,
                                 {"convert", pipe.name(), "in", "-r", "-j", jobs, "-o", "out/",
                                  "--timeout", "0.5", "--report", "report.jsonl"},
                                 dir_ / "tmp", dir_ / "err.txt");
    ASSERT_GT(tool, 0);
    int status = 0;
    const bool ended = EndsWithinTwoMinutes(tool, status);
    ASSERT_TRUE(ended) << "the batch was still waiting on the pipe after two minutes";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string err = Slurp(dir_ / "err.txt");
    EXPECT_NE(
        err.find("tagtext: " + pipe.name() + ": stopped at its time cap of 0.5 s (--timeout)"),
        std::string::npos)
        << err;
    auto records = RecordsByFile(Slurp(dir_ / "report.jsonl"));
    ASSERT_EQ(records.size(), 4u) << Slurp(dir_ / "report.jsonl");
    EXPECT_EQ(records[pipe.name()].value("status", ""), "timeout");
    for (const char* name : {"in/a.txt", "in/b.txt", "in/c.txt"}) {
      EXPECT_EQ(records[name].value("status", ""), "ok") << name;
      EXPECT_EQ(Slurp(dir_ / "out" / fs::path(name).filename()).substr(0, 13), "@Z_STYLE70 = ");
    }
    EXPECT_FALSE(HasTemporaryFile());
  }
}

// Every file below `dir`, by its path below it, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(dir).string()] = Slurp(entry.path());
  return files;
}

class ToolArchive : public Tool {
 protected:
  // A folder of files of every kind the batch meets: letters, a catalogue
  // of 300 KB, files with findings, one refused.
  void MakeArchive(int files) {
    fs::create_directories(dir_ / "in/sub");
    WriteBig("in/big.txt", 300000);
    for (int i = 0; i < files; ++i) {
      const std::string name = (i % 4 == 0 ? "in/sub/" : "in/") + std::to_string(i) + ".txt";
      Write(name, i % 3 == 0 ? Slurp(dir_ / "letter.txt") : "a\nb\n\n" + std::to_string(i) + "\n");
    }
    fs::create_symlink("/dev/zero", dir_ / "in/zero.txt");
  }
  // The batch over the archive, its outputs in `out`, its exit status.
  int Convert(const std::string& out, const std::string& extra) {
    return Run("convert in -r -o " + out + "/ --report " + out + ".jsonl " + extra).rc;
  }
};

// Outputs and records are the same from run to run, one job at a time or
// four: the same bytes, the same records but for the time and memory.
TEST_F(ToolArchive, OutputsAndRecordsAreTheSameFromRunToRun) {
  MakeArchive(40);
  EXPECT_EQ(Convert("one", "-j 1"), 1);
  EXPECT_EQ(Convert("four", "-j 4"), 1);
  const auto one = FilesBelow(dir_ / "one");
  EXPECT_EQ(one.size(), 41u);
  EXPECT_EQ(one, FilesBelow(dir_ / "four"));
  const auto records = RecordsByFile(Slurp(dir_ / "one.jsonl"));
  EXPECT_EQ(records.size(), 42u);
  auto others = RecordsByFile(Slurp(dir_ / "four.jsonl"));
  for (auto& [file, r] : others)
    if (!r.value("output", "").empty())
      r["output"] = "one" + r["output"].get<std::string>().substr(4);
  EXPECT_EQ(records, others);
}

// Each record names what its result is made of: the SHA-256 of the input
// and of the output (as sha256sum gives them), the version, and a digest
// of the options that shape the output: the same for the same options in
// any order and for the batch's own (-j, the report, the caps), another for
// an option that changes the output.
TEST_F(ToolArchive, EachRecordNamesItsInputOutputVersionAndOptions) {
  MakeArchive(2);
  auto record = [&](const std::string& args) {
    Run("convert in/sub/0.txt -o out/ --report r.jsonl " + args);
    return RecordsByFile(Slurp(dir_ / "r.jsonl"))["in/sub/0.txt"];
  };
  const nlohmann::json plain = record("");
  auto sha256sum = [&](const std::string& file) {
    return testing::Shell(dir_, "sha256sum " + file).out.substr(0, 64);
  };
  EXPECT_EQ(plain.value("inputSha256", ""), sha256sum("in/sub/0.txt"));
  EXPECT_EQ(plain.value("outputSha256", ""), sha256sum("out/0.txt"));
  EXPECT_EQ(plain.value("version", "").rfind(Run("--version").out.substr(8, 5), 0), 0u)
      << plain.dump();
  const std::string options = plain.value("optionsSha256", "");
  EXPECT_EQ(options.size(), 64u);
  struct OptionsCase {
    const char* args;
    bool same;
  };
  const OptionsCase cases[] = {
      {"-j 3 --timeout 60 --max-memory 500", true},
      {"--line-ends auto --input-encoding auto", false},
      {"--input-encoding auto --line-ends auto", false},
      {"--plain", false},
  };
  std::string reordered;
  for (const OptionsCase& c : cases) {
    const nlohmann::json r = record(c.args);
    EXPECT_EQ(r.value("optionsSha256", "") == options, c.same) << c.args;
    EXPECT_EQ(r.value("inputSha256", ""), plain.value("inputSha256", "")) << c.args;
    if (std::string(c.args).find("encoding") != std::string::npos) {
      if (reordered.empty())
        reordered = r.value("optionsSha256", "");
      else
        EXPECT_EQ(r.value("optionsSha256", ""), reordered) << "the same options in another order";
    }
  }
}

// --resume skips what is done and unchanged, and runs the rest again: a
// file whose input changed, whose output is gone, that failed; with other
// options every file runs again. The new report holds every file, and may
// be the report resumed.
TEST_F(ToolArchive, ResumeRunsOnlyWhatIsNotDone) {
  MakeArchive(6);
  EXPECT_EQ(Convert("out", "-j 2"), 1);
  const std::string first = Slurp(dir_ / "out.jsonl");
  auto lineOf = [](const std::string& report, const std::string& file) {
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
      if (line.find("{\"file\":\"" + file + "\"") == 0) return line;
    return std::string();
  };
  Write("in/1.txt", "changed\n");
  fs::remove(dir_ / "out/2.txt");
  Result r = Run("convert in -r -j 2 -o out/ --resume out.jsonl --report out.jsonl");
  EXPECT_EQ(r.rc, 1) << r.err;
  EXPECT_NE(r.err.find("tagtext: out.jsonl: 5 files were done before and not run again"),
            std::string::npos)
      << r.err;
  const std::string second = Slurp(dir_ / "out.jsonl");
  EXPECT_EQ(RecordsByFile(second).size(), 8u) << second;
  // Kept as they were, to the time taken: not run again.
  for (const char* kept : {"in/3.txt", "in/5.txt", "in/big.txt", "in/sub/0.txt", "in/sub/4.txt"})
    EXPECT_EQ(lineOf(second, kept), lineOf(first, kept)) << kept;
  // Refused again, as before.
  EXPECT_NE(lineOf(second, "in/zero.txt"), "");
  // Run again: their records are new.
  for (const char* again : {"in/1.txt", "in/2.txt"}) {
    EXPECT_NE(lineOf(second, again), "") << again;
    EXPECT_NE(lineOf(second, again), lineOf(first, again)) << again;
  }
  EXPECT_EQ(Slurp(dir_ / "out/1.txt").substr(0, 13), "@Z_STYLE70 = ");
  EXPECT_TRUE(fs::exists(dir_ / "out/2.txt"));
  // Other options: nothing is kept.
  Result other = Run("convert in -r -o out/ --plain --resume out.jsonl --report again.jsonl");
  EXPECT_EQ(other.rc, 1) << other.err;
  const std::string third = Slurp(dir_ / "again.jsonl");
  for (const auto& [file, record] : RecordsByFile(third))
    if (file != "in/zero.txt") {
      EXPECT_NE(lineOf(third, file), lineOf(second, file)) << file;
    }
  // No report yet: said, and every file runs.
  Result none = Run("convert in -r -o fresh/ --resume none.jsonl --report none.jsonl");
  EXPECT_NE(none.err.find("none.jsonl: no report to resume from yet"), std::string::npos)
      << none.err;
  EXPECT_EQ(RecordsByFile(Slurp(dir_ / "none.jsonl")).size(), 8u);
}

// A batch killed outright after a few records, then resumed (again and
// again), gives the outputs and records of one clean run.
TEST_F(ToolArchive, AKilledBatchResumedEqualsOneCleanRun) {
  MakeArchive(60);
  EXPECT_EQ(Convert("clean", "-j 2"), 1);
  const auto outputs = FilesBelow(dir_ / "clean");
  auto records = RecordsByFile(Slurp(dir_ / "clean.jsonl"));
  for (auto& [file, r] : records)
    if (!r.value("output", "").empty())
      r["output"] = "out" + r["output"].get<std::string>().substr(5);
  fs::create_directories(dir_ / "tmp");
  auto count = [&] {
    const std::string report = Slurp(dir_ / "out.jsonl");
    return std::count(report.begin(), report.end(), '\n');
  };
  int kills = 0;
  for (long after : {1, 9, 25, 40}) {
    SCOPED_TRACE(after);
    const pid_t tool = StartTool(dir_,
                                 {"convert", "in", "-r", "-j", "2", "-o", "out/", "--resume",
                                  "out.jsonl", "--report", "out.jsonl"},
                                 dir_ / "tmp", dir_ / "err.txt");
    ASSERT_GT(tool, 0);
    int status = 0;
    bool ended = false;
    while (!ended && count() < after) {
      ended = ::waitpid(tool, &status, WNOHANG) == tool;
      ::usleep(200);
    }
    if (!ended) {
      ::kill(tool, SIGKILL);
      ::waitpid(tool, &status, 0);
      ++kills;
    }
    // Its workers end with it.
    for (int waited = 0; waited < 20000 && ::kill(-tool, 0) == 0; ++waited) ::usleep(1000);
  }
  EXPECT_GT(kills, 0) << "every run ended before it could be killed";
  EXPECT_EQ(Run("convert in -r -j 2 -o out/ --resume out.jsonl --report out.jsonl").rc, 1);
  EXPECT_EQ(FilesBelow(dir_ / "out"), outputs);
  EXPECT_EQ(RecordsByFile(Slurp(dir_ / "out.jsonl")), records);
}

// A job past --max-memory has its worker stopped and its file recorded as
// "memory" with the cap said; the batch goes on to the next file. Every
// input the tool reads is held in bounded memory, and the cap is checked as
// the job runs, so the file that meets it is one that waits: a pipe no one
// writes to, under a cap below any worker's resident memory. (The letter
// after it may end before its memory is looked at: it is only counted.)
TEST_F(ToolArchive, AFileOverItsMemoryCapIsStopped) {
  fs::create_directories(dir_ / "in");
  fs::create_directories(dir_ / "tmp");
  Write("in/a-letter.txt", Slurp(dir_ / "letter.txt"));
  HandedPipe pipe;
  const pid_t tool = StartTool(dir_,
                               {"convert", pipe.name(), "in", "-r", "-j", "1", "-o", "capped/",
                                "--max-memory", "1", "--report", "capped.jsonl"},
                               dir_ / "tmp", dir_ / "err.txt");
  ASSERT_GT(tool, 0);
  int status = 0;
  const bool ended = EndsWithinTwoMinutes(tool, status);
  ASSERT_TRUE(ended) << "the batch was still waiting on the pipe after two minutes";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string err = Slurp(dir_ / "err.txt");
  EXPECT_NE(err.find("tagtext: " + pipe.name() + ": stopped at "), std::string::npos) << err;
  EXPECT_NE(err.find(" MB resident, past its cap of 1 MB (--max-memory)"), std::string::npos)
      << err;
  auto capped = RecordsByFile(Slurp(dir_ / "capped.jsonl"));
  ASSERT_EQ(capped.size(), 2u) << Slurp(dir_ / "capped.jsonl");
  EXPECT_EQ(capped[pipe.name()].value("status", ""), "memory");
  EXPECT_EQ(capped.count("in/a-letter.txt"), 1u);
}

// A cap is never left unkept: given for one file, it runs that file in a
// batch (a hanging pipe is stopped), and one whose output is a plain name
// is refused with what to give instead.
TEST_F(Tool, ACapOnOneFileRunsItInABatch) {
  fs::create_directories(dir_ / "tmp");
  struct OneCase {
    std::vector<std::string> args;  // the pipe's name is added first
    const char* said;
  };
  const OneCase cases[] = {
      {{"check", "--timeout", "0.5"}, "stopped at its time cap of 0.5 s (--timeout)"},
      {{"import", "-o", "out/{stem}.listing", "--timeout", "0.5"},
       "stopped at its time cap of 0.5 s (--timeout)"},
      {{"import", "-o", "x.listing", "--timeout", "0.5"},
       "--timeout, --max-memory and --resume run files in a batch, which needs an output name"},
      {{"convert", "x.txt", "--max-memory", "100"},
       "--timeout, --max-memory and --resume run files in a batch, which needs an output name"},
  };
  for (const OneCase& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    HandedPipe pipe;
    std::vector<std::string> args = {c.args[0], pipe.name()};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const pid_t tool = StartTool(dir_, args, dir_ / "tmp", dir_ / "err.txt");
    ASSERT_GT(tool, 0);
    int status = 0;
    bool ended = false;
    for (int waited = 0; waited < 60000 && !ended; ++waited) {
      ended = ::waitpid(tool, &status, WNOHANG) == tool;
      if (!ended) ::usleep(1000);
    }
    if (!ended) {
      ::kill(-tool, SIGKILL);
      ::waitpid(tool, &status, 0);
    }
    ASSERT_TRUE(ended) << "the cap was not kept: still reading the pipe after a minute";
    EXPECT_NE(Slurp(dir_ / "err.txt").find(c.said), std::string::npos) << Slurp(dir_ / "err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  }
}

}  // namespace
}  // namespace tagtext::cli_test
