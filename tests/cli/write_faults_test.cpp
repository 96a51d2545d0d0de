// A disk that fails under the tool: every command that writes a file, with
// its writes, its fsync or its close failing (EIO, from a library of the
// tests' own loaded before the C library), exits 1 with the system's reason
// and the path, and leaves no file behind, nor a half one in place of an old
// output.
#include "tests/cli/tool_fixture.h"

namespace tagtext::cli_test {
namespace {

TEST_F(Tool, AFailingDiskFailsEveryWriteWithItsReasonAndLeavesNothing) {
  const bool pandoc = std::system("command -v pandoc >/dev/null") == 0;  // else its rows wait
  fs::create_directories(dir_ / "out");
  fs::create_directories(dir_ / "in");
  fs::copy_file(dir_ / "letter.txt", dir_ / "in/a.txt");
  ASSERT_EQ(Run("import letter.txt --to json -o doc.json").rc, 0);
  struct Case {
    const char* args;
    const char* output;  // the file written, below out/
    int exit = 1;        // a batch: 75, a failing disk being a fault of the run, to retry
  };
  const Case kCommands[] = {
      {"import letter.txt -o out/x.txt", "x.txt"},
      {"import letter.txt --to json -o out/x.json", "x.json"},
      {"import letter.txt --to jsonl -o out/x.jsonl", "x.jsonl"},
      {"import letter.txt --to html -o out/x.html", "x.html"},
      {"import letter.txt --to pandoc -o out/x.pandoc", "x.pandoc"},
      {"export doc.json -o out/x.txt", "x.txt"},
      {"convert letter.txt out/x.txt", "x.txt"},
      {"convert - out/x.txt < letter.txt", "x.txt"},
      {"convert -q letter.txt out/x.docx", "x.docx"},  // pandoc writes it
      {"convert in -r -o out/", "a.txt", 75},
  };
  const std::string below = fs::canonical(dir_ / "out").string();
  const std::string env = "ASAN_OPTIONS=verify_asan_link_order=0 TAGTEXT_FAIL_BELOW='" + below +
                          "' LD_PRELOAD='" TAGTEXT_FAIL_SHIM "' ";
  for (const char* call : {"write", "fsync", "close"}) {
    for (const Case& c : kCommands) {
      if (!pandoc && std::string(c.args).find(".docx") != std::string::npos) continue;
      for (const bool old : {false, true}) {
        const std::string shown = std::string(call) + ": " + c.args + (old ? " (over a file)" : "");
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        if (old) Write(std::string("out/") + c.output, "old");
        Result r = testing::Shell(dir_, "TAGTEXT_FAIL_CALL=" + std::string(call) + " " + env +
                                            testing::ToolCommand() + " " + c.args);
        EXPECT_EQ(r.rc, c.exit) << shown << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("tagtext: out/") + c.output + ": "), std::string::npos)
            << shown << "\n"
            << r.err;
        EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << shown << "\n" << r.err;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir_ / "out"))
          left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, old ? std::vector<std::string>{c.output} : std::vector<std::string>{})
            << shown;
        if (old) {
          EXPECT_EQ(Slurp(dir_ / "out" / c.output), "old") << shown;
        }
      }
    }
  }
  // The batch's report is appended as each file ends: a record that cannot
  // be written, or made durable, fails the batch, and no part of one is left.
  for (const char* call : {"write", "fsync", "close"}) {
    fs::remove_all(dir_ / "out");
    fs::create_directories(dir_ / "out");
    Result r =
        testing::Shell(dir_, "TAGTEXT_FAIL_CALL=" + std::string(call) + " " + env +
                                 testing::ToolCommand() + " check in -r --report out/r.jsonl");
    EXPECT_EQ(r.rc, 75) << call << "\n" << r.err;
    EXPECT_NE(r.err.find("tagtext: out/r.jsonl: cannot write the file: Input/output error\n"),
              std::string::npos)
        << call << "\n"
        << r.err;
    const std::string report = Slurp(dir_ / "out/r.jsonl");  // whole records, if any
    EXPECT_TRUE(report.empty() || report.back() == '\n') << call << ": " << report;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
      EXPECT_TRUE(nlohmann::json::accept(line)) << call << ": " << line;
  }
}

}  // namespace
}  // namespace tagtext::cli_test
