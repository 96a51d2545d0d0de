// The commands end to end: exit codes and messages, --version, the JSON,
// HTML and pandoc outputs and back, the installed package, and an output
// that is its own input.
#include "tests/cli/tool_fixture.h"

namespace tagtext::cli_test {
namespace {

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
    // A key the document does not know, with no value: the syntax error, at its place.
    {"export bogus-key.json", 1,
     "tagtext: bogus-key.json: line 1, column 12: syntax error while parsing value - unexpected "
     "','",
     ""},
    {"export kind.json", 1,
     "tagtext: kind.json: /paragraphs/0/content/0/kind: unknown content kind \"picture\"\n", ""},
    {"import plain.txt --host nosuch.json", 1, "tagtext: nosuch.json: No such file or directory\n",
     ""},
    {"import plain.txt --host kind.json", 1, "tagtext: kind.json: /paragraphs: unknown key\n", ""},
    {"import plain.txt -o folder", 1, "tagtext: folder: is a directory\n", ""},
    {"import plain.txt --to json -o /dev/full", 1,
     "tagtext: /dev/full: cannot write the file: No space left on device\n", ""},
    {"export good.json -o /dev/full", 1,
     "tagtext: /dev/full: cannot write the file: No space left on device (is the disk full?)\n",
     ""},
    {"convert plain.txt /dev/full", 1,
     "tagtext: /dev/full: cannot write the file: No space left on device (is the disk full?)\n",
     ""},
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
    // Text past the paragraph bound is written whole, with a warning that
    // the import will cut it; --strict writes nothing.
    {"export cut.json -o cut.txt", 0,
     "tagtext: cut.json: warning: /paragraphs/1: the paragraph holds 65,486 bytes of text and is "
     "written whole, but the import reads back only the first 65,485 bytes of a paragraph and "
     "cuts it there\n",
     ""},
    {"export cut.jsonl -o cut.txt", 0,
     "tagtext: cut.jsonl: warning: paragraph 1: the paragraph holds 70,000 bytes of text", ""},
    {"export cut.json -o strict.txt --strict", 1,
     "tagtext: strict.txt: --strict: the export has findings; nothing was written\n", ""},
    {"export full.json -o full.txt", 0, "", ""},
    // A string past the bound for strings is refused where it passes it.
    {"export overlong.json -o long.txt", 1,
     "tagtext: overlong.json: line 1, column 392961: /paragraphs/0/content/0/text: a string longer "
     "than 392910 bytes as written; no paragraph holds so much text, and the reading stops here\n",
     ""},
    {"export overlong.jsonl -o long.txt", 1,
     "tagtext: overlong.jsonl: line 3, column 392921: /label: a string longer than 392910 bytes",
     ""},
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

}  // namespace
}  // namespace tagtext::cli_test
