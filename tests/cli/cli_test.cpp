// End-to-end runs of the built tagtext tool: exit codes, messages and files,
// as a person at a shell sees them.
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

namespace tagtext {
namespace {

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
    Write("kind.json", R"({"paragraphs":[{"content":[{"kind":"picture"}]}]})");
    Write("good.json",
          R"({"paragraphs":[{"tag":"Heading","content":[{"kind":"text","text":"Hello "},
        {"kind":"format","weight":7},{"kind":"text","text":"caf\u00e9"}]}]})");
    Write("old.txt", "old");
    // The tool's JSON faults: each used to pass silently or abort.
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

struct CliCase {
  const char* args;
  int rc;
  const char* err;  // a part of standard error ("" : nothing at all)
  const char* out;  // a part of standard output ("" : nothing at all)
};

const CliCase kCases[] = {
    {"", 2, "tagtext: A subcommand is required", ""},
    {"import", 2, "FILE is required", ""},
    {"import letter.txt --bogus", 2, "tagtext: The following argument was not expected: --bogus",
     ""},
    {"import letter.txt --to nosuchformat", 2, "--to nosuchformat: not a format pandoc writes", ""},
    {"--help", 0, "", "Usage: tagtext"},
    {"export --help", 0, "", "Usage: tagtext export"},
    {"--version", 0, "", "tagtext 0.1.0"},
    {"import nosuch.txt", 1, "tagtext: nosuch.txt: No such file or directory\n", ""},
    {"import folder", 1, "tagtext: folder: is a directory\n", ""},
    {"export nosuch.json", 1, "tagtext: nosuch.json: No such file or directory\n", ""},
    {"export folder", 1, "tagtext: folder: is a directory\n", ""},
    {"export bad.json", 1, "tagtext: bad.json: line 2, column 15: syntax error", ""},
    {"export kind.json", 1,
     "tagtext: kind.json: /paragraphs/0/content/0/kind: unknown content kind \"picture\"\n", ""},
    {"import plain.txt --host nosuch.json", 1, "tagtext: nosuch.json: No such file or directory\n",
     ""},
    {"import plain.txt --host kind.json", 1, "tagtext: kind.json: /paragraphs: unknown key\n", ""},
    {"import plain.txt -o folder", 1, "tagtext: folder: is a directory\n", ""},
    {"import plain.txt --to json -o /dev/full", 1,
     "tagtext: /dev/full: cannot write the file: No space left on device\n", ""},
    {"export good.json -o /dev/full", 1,
     "tagtext: /dev/full: cannot write the file (is the disk full?)\n", ""},
    {"convert plain.txt /dev/full", 1,
     "tagtext: /dev/full: cannot write the file (is the disk full?)\n", ""},
    {"roundtrip nosuch.txt", 2, "tagtext: nosuch.txt: No such file or directory\n", ""},
    {"import plain.txt", 0, "",
     "paragraph 2 tag=\"Heading\" label=\"\" table=0x0\n  \"A heading\" end\n"},
    {"import hidden.txt", 0, "", "tag=\"Body Text\" label=\"\" table=0x0\n  \"hidden\" end"},
    {"import hidden.txt --host exact", 0,
     "hidden.txt:1:1: warning: a paragraph tagged with the host's default tag name is skipped: "
     "the 6 bytes of its stream are lost [TT304]\n",
     "\"shown\""},
    {"import long.txt --to json", 3,
     "long.txt:1:65486: warning: the paragraph reached the bound of 65,485 bytes and was cut: the "
     "import stopped here and the 4,525 bytes after it were not read [TT303]\n",
     "tagtext-document"},
    {"roundtrip plain.txt", 0, "", "plain.txt: every paragraph survived (2 paragraphs)\n"},
    {"roundtrip '" TAGTEXT_SOURCE_DIR "/examples/catalogue.txt'", 0, "",
     "catalogue.txt: every paragraph survived (33 paragraphs)\n"},
    {"export twice.json", 1,
     "tagtext: twice.json: line 1, column 31: /paragraphs/0/tag: the key \"tag\" is given twice\n",
     ""},
    {"export lists.json", 1,
     "tagtext: lists.json: line 2, column 12: /paragraphs: the key \"paragraphs\" is given twice\n",
     ""},
    // An input that ends too soon is said on its last line, right after its text.
    {"export broken.jsonl", 1,
     "tagtext: broken.jsonl: line 4, column 8: syntax error while parsing value - unexpected end "
     "of input",
     ""},
    {"export big-size.json", 1,
     "tagtext: big-size.json: /paragraphs/0/content/0/size: the size is out of range: a size "
     "holds at most 2147483.647 points\n",
     ""},
    {"export huge.json", 1,
     "tagtext: huge.json: line 1, column 56: /paragraphs/0/content/0/size: the number 1e999 is out "
     "of range\n",
     ""},
    {"import plain.txt --host huge-profile.json", 1,
     "tagtext: huge-profile.json: line 1, column 19: /defaultTag: the number 1e999 is out of "
     "range\n",
     ""},
    {"export end.json", 1,
     "tagtext: end.json: /paragraphs/0/content/1: holds an end-of-paragraph code (byte 1 of the "
     "paragraph), where the export would end the paragraph and lose the rest\n",
     ""},
    {"export end-item.json", 1, "tagtext: end-item.json: /paragraphs/0/content/0: holds an end",
     ""},
    {"export end.jsonl", 1, "tagtext: end.jsonl: line 3: /content/0: holds an end", ""},
    {"export twice.jsonl", 1,
     "tagtext: twice.jsonl: line 3, column 6: /tag: the key \"tag\" is given twice\n", ""},
    {"export headless.jsonl", 1,
     "tagtext: headless.jsonl: line 1: /format: a JSON Lines document begins with its header", ""},
    {"export trailing.json", 1,
     "tagtext: trailing.json: line 2, column 1: more after the end of the document\n", ""},
    // Devices that never end are refused as files; standard input may be anything.
    {"import /dev/zero", 1, "tagtext: /dev/zero: is a character device, not a file", ""},
    {"export /dev/urandom -o x.txt", 1, "tagtext: /dev/urandom: is a character device", ""},
    {"convert /dev/zero x.txt", 1, "tagtext: /dev/zero: is a character device", ""},
    {"import - < /dev/null", 0, "", "status 0 flags 0x0\n"},
    // --progress even into a file; without it, never here (not a terminal).
    {"import letter.txt --progress -o p.listing", 0,
     "tagtext: letter.txt: 0.0 MB of 0.0 MB (100%), ", ""},
    {"export good.json --progress -o p.txt", 0, "tagtext: good.json: 0.0 MB of 0.0 MB (100%), ",
     ""},
    {"check letter.txt --progress", 0, "tagtext: letter.txt: 0.0 MB of 0.0 MB (100%), ", ""},
    {"roundtrip plain.txt --progress", 0, "tagtext: plain.txt: 0.0 MB of 0.0 MB (100%), ",
     "plain.txt: every paragraph survived (2 paragraphs)\n"},
    {"roundtrip lossy.txt", 1, "",
     "lossy.txt: paragraph 1 did not survive: its stream differs at byte 0\n  before: fs \"x\" "
     "end\n  after:  \" x\" end\n"},
};

TEST_F(Tool, ExitCodesAndMessages) {
  for (const CliCase& c : kCases)
    testing::ExpectOutcome(std::string("tagtext ") + c.args, Run(c.args), c.rc, c.out, c.err);
}

// --version names the release and the commit the tool was built from, as
// git describes the source tree (the build asks at every build).
TEST_F(Tool, VersionNamesTheReleaseAndTheCommit) {
  Result described =
      testing::Shell(dir_, "git -C '" TAGTEXT_SOURCE_DIR "' describe --always --dirty --abbrev=12");
  if (described.rc != 0) GTEST_SKIP() << "the source tree is no git checkout";
  std::string commit = described.out.substr(0, described.out.find('\n'));
  Result r = Run("--version");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "tagtext " TAGTEXT_PROJECT_VERSION " (commit " + commit + ")\n");
}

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

TEST_F(Tool, JsonOutAndBack) {
  Result json = Run("import plain.txt --to json -o plain.json");
  ASSERT_EQ(json.rc, 0) << json.err;
  Result back = Run("export plain.json -o back.txt");
  ASSERT_EQ(back.rc, 0) << back.err;
  EXPECT_EQ(Slurp(dir_ / "back.txt"),
            "@Z_STYLE70 = \r\n\r\nOne line of text.\r\n\r\n@Heading = A heading\r\n\r\n");
  // Standard input and output, and a document written by hand.
  Result hand = Run("export - ", Slurp(dir_ / "good.json"));
  EXPECT_EQ(hand.rc, 0) << hand.err;
  EXPECT_NE(hand.out.find("@Heading = Hello <B>caf<@233>"), std::string::npos) << hand.out;
  Result listing = Run("import -", hand.out);
  EXPECT_NE(listing.out.find("\"Hello \" {weight=7} \"caf\\xE9\" end"), std::string::npos)
      << listing.out;
}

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

TEST_F(Tool, HtmlPreviewAndPandocBridge) {
  Result html = Run("import letter.txt --to html -o letter.html");
  ASSERT_EQ(html.rc, 0) << html.err;
  std::string page = Slurp(dir_ / "letter.html");
  EXPECT_EQ(page.substr(0, 15), "<!DOCTYPE html>");
  EXPECT_NE(page.find("A letter from the archive"), std::string::npos);
  EXPECT_NE(page.find("<table class=\"tagged\">"), std::string::npos);
  if (std::system("pandoc --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pandoc is not installed";
  Result md = Run("import letter.txt --to pandoc | pandoc -f json -t markdown");
  EXPECT_EQ(md.rc, 0) << md.err;
  EXPECT_NE(md.out.find("A letter from the archive"), std::string::npos) << md.out;
  EXPECT_NE(md.out.find("First cell"), std::string::npos) << md.out;
}

// The installed package: headers, library, CMake package and pkg-config
// file, used by a tiny host built from outside the tree.
TEST_F(Tool, ATinyHostBuildsAgainstTheInstalledPackage) {
  fs::path prefix = dir_ / "prefix", build = dir_ / "host-build";
  std::string log = (dir_ / "install.log").string();
  std::string sanitize = TAGTEXT_SANITIZE_FLAGS;
  std::string flags = sanitize.empty() ? ""
                                       : " -DCMAKE_C_FLAGS=-fsanitize=" + sanitize +
                                             " -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=" + sanitize;
  std::string steps = "cmake --install '" TAGTEXT_BINARY_DIR "' --prefix '" + prefix.string() +
                      "' && cmake -S '" + TAGTEXT_SOURCE_DIR "/examples/minimal-host' -B '" +
                      build.string() + "' -G Ninja -DCMAKE_PREFIX_PATH='" + prefix.string() + "'" +
                      flags + " && cmake --build '" + build.string() + "'";
  ASSERT_EQ(std::system(("(" + steps + ") > '" + log + "' 2>&1").c_str()), 0) << Slurp(log);
  EXPECT_TRUE(fs::exists(prefix / "include/tagtext/filter_api.h"));
  EXPECT_TRUE(fs::exists(prefix / "include/tagtext/host_services.h"));
  Result host = Run("--version && '" + (build / "minimal-host").string() + "' letter.txt out.txt");
  EXPECT_EQ(host.rc, 0) << host.err;
  EXPECT_NE(host.out.find("paragraph 1 tag \"Heading\"\n  A letter from the archive\n"),
            std::string::npos)
      << host.out;
  EXPECT_EQ(Slurp(dir_ / "out.txt"), "@Z_STYLE70 = \r\n\r\n@Greeting = Hello, <B>world\r\n\r\n");
  // The installed tool runs from its prefix.
  std::string installed =
      "'" + (prefix / "bin/tagtext").string() + "' --version > '" + log + "' 2>&1";
  EXPECT_EQ(std::system(installed.c_str()), 0) << Slurp(log);
  // The flags pkg-config gives compile, link and run a small C host.
  if (std::system("pkg-config --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pkg-config is not installed";
  Write("pc_host.c",
        "#include <stdio.h>\n#include <tagtext/filter_api.h>\n"
        "int main(void) {\n  printf(\"descriptor of %u bytes\\n\", "
        "(unsigned)FilterDescriptor.size);\n"
        "  return 0;\n}\n");
  std::string pc = "export PKG_CONFIG_PATH=\"$(dirname \"$(find '" + prefix.string() +
                   "' -name tagtextfilter.pc)\")\" && cc pc_host.c" +
                   (sanitize.empty() ? "" : " -fsanitize=" + sanitize) +
                   " $(pkg-config --cflags --libs tagtextfilter)"
                   " -Wl,-rpath,\"$(pkg-config --variable=libdir tagtextfilter)\" -o pc_host &&"
                   " ./pc_host";
  Result linked = Run("--version >/dev/null && " + pc);
  EXPECT_EQ(linked.rc, 0) << linked.err;
  EXPECT_NE(linked.out.find("descriptor of "), std::string::npos) << linked.out;
}

TEST_F(Tool, JsonLinesCarryTheSameDocument) {
  ASSERT_EQ(Run("import letter.txt --to jsonl -o letter.jsonl").rc, 0);
  ASSERT_EQ(Run("import letter.txt --to json -o letter.json").rc, 0);
  std::string lines = Slurp(dir_ / "letter.jsonl");
  EXPECT_EQ(lines.substr(0, lines.find('\n') + 1),
            "{\"format\":\"tagtext-document\",\"version\":1}\n");
  // One paragraph a line, each the paragraph of the JSON document.
  nlohmann::json document = nlohmann::json::parse(Slurp(dir_ / "letter.json"));
  std::vector<std::string> rows;
  for (size_t at = lines.find('\n') + 1; at < lines.size(); at = lines.find('\n', at) + 1)
    rows.push_back(lines.substr(at, lines.find('\n', at) - at));
  ASSERT_EQ(rows.size(), document["paragraphs"].size());
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(nlohmann::json::parse(rows[i]), document["paragraphs"][i]) << rows[i];
  // Export reads either, from a file or a pipe.
  ASSERT_EQ(Run("export letter.jsonl -o from-lines.txt").rc, 0);
  ASSERT_EQ(Run("export letter.json -o from-json.txt").rc, 0);
  EXPECT_EQ(Slurp(dir_ / "from-lines.txt"), Slurp(dir_ / "from-json.txt"));
  Result piped =
      Run("import letter.txt --to jsonl | '" TAGTEXT_BINARY_DIR "/cli/tagtext' export -");
  EXPECT_EQ(piped.rc, 0) << piped.err;
  EXPECT_EQ(piped.out, Slurp(dir_ / "from-json.txt"));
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

// In a child just forked: becomes the tool with `args` (127 if it cannot).
[[noreturn]] void ExecTool(const std::vector<std::string>& args) {
  std::string tool = TAGTEXT_BINARY_DIR "/cli/tagtext";
  std::vector<std::string> copies = args;
  std::vector<char*> argv = {tool.data()};
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(tool.c_str(), argv.data());
  ::_exit(127);
}

// Whether process `pid` writes a file in `dir` that has no name yet.
bool WritesUnnamedIn(pid_t pid, const fs::path& dir) {
  std::error_code ec;
  const std::string prefix = fs::canonical(dir, ec).string() + "/#";
  const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
  for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code gone;
    if (fs::read_symlink(it->path(), gone).string().starts_with(prefix)) return true;
  }
  return false;
}

// Runs the tool from a child of this process with SIGINT and SIGTERM at
// their defaults, sends `signal` while it writes its output (`writing`),
// and gives its exit status (-1: it was past its writing before the signal
// could be sent). The tool is stopped before the file is looked at again, so
// that a loaded machine cannot let it finish between the look and the signal.
int InterruptedExit(const fs::path& dir, const std::vector<std::string>& args, int signal,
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

// As a user other than root, where permissions decide: CI runs as root, so
// a user is made for the test.
class OtherUser : public Tool {
 protected:
  void SetUp() override {
    Tool::SetUp();
    if (::geteuid() != 0) {
      prefix_ = "";
      return;
    }
    if (std::system("id tagtext-test >/dev/null 2>&1 || useradd --system --no-create-home "
                    "--shell /usr/sbin/nologin tagtext-test >/dev/null 2>&1 || "
                    "id tagtext-test >/dev/null 2>&1") != 0 ||
        std::system("command -v setpriv >/dev/null") != 0)
      GTEST_SKIP() << "cannot make a user other than root to run the tool as (useradd, setpriv)";
    prefix_ = "setpriv --reuid=tagtext-test --regid=tagtext-test --clear-groups ";
  }
  // The tool as that user, in `folder` (made and given to the user).
  Result RunAsUser(const std::string& folder, const std::string& args) {
    fs::create_directories(dir_ / folder);
    if (!prefix_.empty()) {
      fs::permissions(dir_, fs::perms::all);
      std::system(("chown tagtext-test: '" + (dir_ / folder).string() + "'").c_str());
    }
    return Run("--version >/dev/null && cd " + folder + " && " + prefix_ +
               "'" TAGTEXT_BINARY_DIR "/cli/tagtext' " + args);
  }
  std::string prefix_;
};

TEST_F(OtherUser, OutputFilesKeepTheirPlaceModeAndOwner) {
  fs::path home = dir_ / "home";
  Result made = RunAsUser("home", "import ../plain.txt -o out.txt");
  ASSERT_EQ(made.rc, 0) << made.err;
  // A read-only file says so and stays as it was.
  fs::permissions(home / "out.txt", fs::perms::owner_read | fs::perms::group_read);
  std::string before = Slurp(home / "out.txt");
  Result ro = RunAsUser("home", "convert ../plain.txt out.txt");
  EXPECT_EQ(ro.rc, 1);
  EXPECT_EQ(ro.err, "tagtext: out.txt: is read-only (Permission denied)\n");
  EXPECT_EQ(Slurp(home / "out.txt"), before);
  // Replacing keeps the mode.
  fs::permissions(home / "out.txt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(RunAsUser("home", "import ../letter.txt --to json -o out.txt").rc, 0);
  EXPECT_EQ(fs::status(home / "out.txt").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(Slurp(home / "out.txt").substr(0, 1), "{");
  // A link, dangling or not, is followed to the file it names, and stays a link.
  fs::create_symlink("made-by-link.txt", home / "dangling.txt");
  ASSERT_EQ(RunAsUser("home", "convert ../plain.txt dangling.txt").rc, 0);
  EXPECT_TRUE(fs::is_symlink(home / "dangling.txt"));
  EXPECT_EQ(Slurp(home / "made-by-link.txt").substr(0, 13), "@Z_STYLE70 = ");
  // A folder the user may not write in says which.
  ASSERT_EQ(RunAsUser("home/locked", "--version").rc, 0);  // made, and the user's
  fs::permissions(home / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  Result locked = RunAsUser("home/locked", "import ../../plain.txt -o new.txt");
  EXPECT_EQ(locked.rc, 1);
  EXPECT_EQ(locked.err, "tagtext: new.txt: cannot create a file in .: Permission denied\n");
  EXPECT_FALSE(HasTemporaryFile());
  if (prefix_.empty()) GTEST_SKIP() << "not root: the owner part needs root";
  // Root replacing the user's file leaves it the user's.
  ASSERT_EQ(Run("convert plain.txt home/out.txt").rc, 0);
  struct stat info {};
  ASSERT_EQ(::stat((home / "out.txt").c_str(), &info), 0);
  EXPECT_NE(info.st_uid, 0u);
  EXPECT_EQ(Slurp(home / "out.txt").substr(0, 13), "@Z_STYLE70 = ");
}

// Memory stays flat: every command on 20 MB under an address-space limit
// that the tool which built whole documents broke by far (it needed about
// 50 bytes a byte of input).
TEST_F(Tool, EveryCommandRunsTwentyMegabytesInLittleMemory) {
  if (std::string(TAGTEXT_SANITIZE_FLAGS).find("address") != std::string::npos)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
  if (std::system("command -v prlimit >/dev/null") != 0) GTEST_SKIP() << "no prlimit";
  WriteBig("big.txt", 20 << 20);
  const std::string limit = "prlimit --as=268435456 -- '" TAGTEXT_BINARY_DIR "/cli/tagtext' ";
  const char* kCommands[] = {
      "import big.txt -o big.listing",
      "import big.txt --to json -o big.json",
      "import big.txt --to jsonl -o big.jsonl",
      "import big.txt --to html -o big.html",
      "import big.txt --to pandoc -o big.pandoc",
      "export big.json -o from-json.txt",
      "export big.jsonl -o from-jsonl.txt",
      "convert big.txt converted.txt",
      "roundtrip big.txt",
  };
  for (const char* command : kCommands) {
    Result r = Run("--version >/dev/null && " + limit + command);
    EXPECT_EQ(r.rc, 0) << command << "\n" << r.err.substr(0, 500);
  }
  EXPECT_EQ(Slurp(dir_ / "from-json.txt"), Slurp(dir_ / "converted.txt"));
  EXPECT_EQ(Slurp(dir_ / "from-jsonl.txt"), Slurp(dir_ / "converted.txt"));
}

// A folder of files, one of them bad: every good one is done, the bad one
// is reported, and the exit status says that one failed; each command that
// takes many files, through the same workers.
// An output that is the input, by its name or through a link, is refused
// before anything is opened: exit 2, and the input as it was.
TEST_F(Tool, AnOutputThatIsTheInputIsRefused) {
  const std::string letter = Slurp(dir_ / "letter.txt"), json = Slurp(dir_ / "good.json");
  struct Case {
    const char* args;
    const char* redirect;  // of standard output, or ""
    const char* file;      // the input, which must stay as it was
  };
  const Case cases[] = {
      {"import L.txt -o L.txt", "", "L.txt"},
      {"import L.txt --to json -o L.txt", "", "L.txt"},
      {"import L.txt --to html -o hard.txt", "", "L.txt"},
      {"import L.txt --to jsonl -o link.txt", "", "L.txt"},
      {"import L.txt", ">> L.txt", "L.txt"},
      {"import - -o L.txt < L.txt", "", "L.txt"},
      {"export C.json -o C.json", "", "C.json"},
      {"export C.json -o C-link.json", "", "C.json"},
      {"convert L.txt L.txt", "", "L.txt"},
      {"convert L.txt ./hard.txt", "", "L.txt"},
      {"convert link.txt L.txt", "", "L.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Write("L.txt", letter);
    Write("C.json", json);
    for (const char* name : {"hard.txt", "link.txt", "C-link.json"}) fs::remove(dir_ / name);
    fs::create_hard_link(dir_ / "L.txt", dir_ / "hard.txt");
    fs::create_symlink("L.txt", dir_ / "link.txt");
    fs::create_symlink("C.json", dir_ / "C-link.json");
    Result r = Run(c.args, "", c.redirect);
    EXPECT_EQ(2, r.rc) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("is the input file itself")) << r.err;
    EXPECT_EQ(std::string(c.file) == "C.json" ? json : letter, Slurp(dir_ / c.file));
  }
  // A new name, and a copy, are outputs like any other.
  Write("L.txt", letter);
  EXPECT_EQ(0, Run("convert L.txt copy.txt").rc);
  EXPECT_EQ(0, Run("convert copy.txt L.txt").rc);
}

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
      EXPECT_EQ(Slurp(dir_ / "r.jsonl"), first) << args << ": the same files again";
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

// How often `part` stands in `text`.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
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
  EXPECT_EQ(ways[0].out, ways[1].out);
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

// Starts the tool in `dir` with TMPDIR set to `tmp` and its standard error
// into `err`, in a process group of its own (as a shell starts a command);
// gives its process id, which is also the group's.
pid_t StartTool(const fs::path& dir, const std::vector<std::string>& args, const fs::path& tmp,
                const fs::path& err) {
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
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> found;
  std::error_code ec;
  const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
  for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream children(it->path() / "children");
    for (long child = 0; children >> child;) found.push_back(static_cast<pid_t>(child));
  }
  return found;
}

// Whether process `pid` has a file open in `dir`, named or not yet named
// (an output being written).
bool HasOpenIn(pid_t pid, const fs::path& dir) {
  std::error_code ec;
  const std::string prefix = fs::canonical(dir, ec).string() + "/";
  const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
  for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code gone;
    if (fs::read_symlink(it->path(), gone).string().starts_with(prefix)) return true;
  }
  return false;
}

// The one worker of `tool` when it has a file open in `dir`; 0 otherwise.
pid_t WorkerWritingIn(pid_t tool, const fs::path& dir) {
  const std::vector<pid_t> workers = ChildrenOf(tool);
  return workers.size() == 1 && HasOpenIn(workers[0], dir) ? workers[0] : 0;
}

// Whether a file or folder whose name holds `part` is below `dir`.
bool HasBelow(const fs::path& dir, const std::string& part) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().find(part) != std::string::npos) return true;
  return false;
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
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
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
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  std::map<std::string, std::string> records;  // file -> status
  const std::string report = Slurp(dir_ / "report.jsonl");
  for (size_t at = 0; at < report.size(); at = report.find('\n', at) + 1) {
    nlohmann::json j = nlohmann::json::parse(report.substr(at, report.find('\n', at) - at));
    EXPECT_TRUE(records.emplace(j["file"], j["status"]).second) << j["file"];
  }
  EXPECT_EQ(records.size(), size_t{kFiles}) << report;
  EXPECT_EQ(std::count_if(records.begin(), records.end(),
                          [](const auto& r) { return r.second == "failed"; }),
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

// The state letter of a process in /proc ('Z' for one that ended and waits
// to be reaped), or 0 when it is gone.
char ProcessState(pid_t pid) {
  std::ifstream stat(fs::path("/proc") / std::to_string(pid) / "stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '\0';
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
}  // namespace tagtext
