// End-to-end runs of the built tagtext tool: exit codes, messages and files,
// as a person at a shell sees them.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"

namespace tagtext {
namespace {

namespace fs = std::filesystem;

struct Result {
  int rc = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::string bytes;
  host::ReadWholeFile(p.string(), bytes);
  return bytes;
}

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
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& bytes) {
    host::WriteWholeFile((dir_ / name).string(), bytes);
  }

  // Runs the tool in the scratch folder; `redirect` may send standard output elsewhere.
  Result Run(const std::string& args, const std::string& input = "",
             const std::string& redirect = "") {
    Write(".stdin", input);
    std::string command = "cd '" + dir_.string() + "' && { '" TAGTEXT_BINARY_DIR "/cli/tagtext' " +
                          args + "; } < .stdin " + (redirect.empty() ? "> .stdout" : redirect) +
                          " 2> .stderr";
    int status = std::system(command.c_str());
    Result r;
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir_ / ".stdout");
    r.err = Slurp(dir_ / ".stderr");
    return r;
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
    {"import hidden.txt", 0,
     "tagtext: hidden.txt: warning: paragraphs tagged with the default tag name \"Body Text\" were "
     "not delivered\n",
     "\"shown\""},
    {"import long.txt --to json", 0, "tagtext: long.txt: warning: the import stopped early",
     "tagtext-document"},
    {"roundtrip plain.txt", 0, "", "plain.txt: every paragraph survived (2 paragraphs)\n"},
    {"roundtrip '" TAGTEXT_SOURCE_DIR "/examples/catalogue.txt'", 0, "",
     "catalogue.txt: every paragraph survived (33 paragraphs)\n"},
    {"roundtrip lossy.txt", 1, "",
     "lossy.txt: paragraph 1 did not survive: its stream differs at byte 0\n  before: fs \"x\" "
     "end\n  after:  \" x\" end\n"},
};

TEST_F(Tool, ExitCodesAndMessages) {
  for (const CliCase& c : kCases) {
    Result r = Run(c.args);
    r.out = r.out.substr(0, 2000);  // enough to see a fault
    EXPECT_EQ(r.rc, c.rc) << "tagtext " << c.args << "\n" << r.err;
    if (*c.err == '\0') {
      EXPECT_EQ(r.err, "") << "tagtext " << c.args;
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << "tagtext " << c.args << "\n" << r.err;
    }
    if (*c.out == '\0') {
      EXPECT_EQ(r.out, "") << "tagtext " << c.args;
    } else {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << "tagtext " << c.args << "\n" << r.out;
    }
  }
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

}  // namespace
}  // namespace tagtext
