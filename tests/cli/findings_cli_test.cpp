// End-to-end runs of the built tool for the findings: check's lines, JSON,
// summary and exit codes, and how import, convert, export and roundtrip
// tell their user.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/shell.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

namespace fs = std::filesystem;

using testing::Result;

class Findings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(testing::ScratchPath("findings-cli"));
    fs::create_directories(dir_);
    Write("clean.txt", "@Heading = A heading\r\n\r\nText.\r\n");
    Write("lf.txt", "One\nTwo\n\nThree\n");
    Write("utf8.txt", "Caf\xC3\xA9\r\n");
    Write("mark.txt", "First.\r\n\r\nSecond\x1A and the rest.\r\n");
    Write("long.txt", std::string(70000, 'a') + "\r\n\r\nlost\r\n");
    Write("doc.json", R"({"paragraphs":[{"content":[{"kind":"text","text":"a < b"}]}]})");
    Write("ok.txt:9:9: warning: FORGED finding [TT999]\nx.txt",
          "a\x01"
          "b\r\n");
    Write("gt.txt", "@Head>ing = x\r\n");
    Write("zeros.bin", "a" + std::string(100000, '\0') + std::string(30, '\xff') + "b\r\n");
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& bytes) {
    host::WriteWholeFile((dir_ / name).string(), bytes);
  }

  // Runs the tool (or, with tool = false, the command as it is) in the scratch folder.
  Result Run(const std::string& args, const std::string& input = "", bool tool = true) {
    return tool ? testing::RunTool(dir_, args, input) : testing::Shell(dir_, args, input);
  }

  // The tool runs inside this folder and gets bare file names, which is why the expected messages
  // begin with "lf.txt:1:4" and not with a full path.
  fs::path dir_;
};

// check prints its findings on standard output, while the importing commands warn on standard
// error, so the same finding is expected in a different field depending on the command.
struct CliCase {
  const char* args;
  int rc;
  const char* out;  // a part of standard output ("" : nothing at all)
  const char* err;  // a part of standard error ("" : nothing at all)
};

TEST_F(Findings, ExitCodesAndLines) {
  const CliCase cases[] = {
      // The findings on standard output, the summary on standard error.
      {"check clean.txt", 0, "", "tagtext check: no findings in 1 file\n"},
      {"check --strict clean.txt", 0, "", "no findings"},
      {"check lf.txt", 0,
       "lf.txt:1:4: warning: a line feed without a carriage return: the lines run together "
       "without a blank (use --line-ends lf) [TT100]\n",
       "tagtext check: 4 findings in 1 of 1 file\n"},
      {"check --strict lf.txt", 1, "lf.txt:1:4", "tagtext check: 4 findings in 1 of 1 file\n"},
      {"check --line-ends lf --strict lf.txt", 0, "", "no findings"},
      {"check utf8.txt", 0, "utf8.txt:1:4: warning: the UTF-8 sequence 0xC3 0xA9 is passed over",
       "tagtext check: 1 finding"},
      {"check --input-encoding utf-8 --strict utf8.txt", 0, "", "no findings"},
      {"check --input-encoding klingon utf8.txt", 2, "", "--input-encoding"},
      {"check --line-ends dos lf.txt", 2, "", "--line-ends"},
      {"check", 2, "", "FILE is required"},
      {"check nosuch.txt clean.txt", 1, "",
       "tagtext: nosuch.txt: No such file or directory\n"
       "tagtext check: no findings in 1 file; 1 file could not be checked\n"},
      {"check mark.txt", 0,
       "mark.txt:3:7: warning: an end-of-file mark (byte 26) before the end of the file: the 16 "
       "bytes after it were not read (use --eof-mark drop) [TT102]\n",
       "tagtext check: 1 finding"},
      {"check --max 1 lf.txt mark.txt", 0, "lf.txt:1:4",
       "tagtext check: 5 findings in 2 of 2 files (1 shown); 1 file was not read to the end\n"},
      {"check - ", 0, "<stdin>:1:4: warning: a line feed", "tagtext check: "},
      // A file name cannot forge a line: its control bytes are quoted as GNU tools quote them.
      {"check ok*", 0,
       "'ok.txt:9:9: warning: FORGED finding [TT999]'$'\\n''x.txt':1:2: warning: the control byte "
       "0x01 is passed over [TT104]\n",
       "tagtext check: 1 finding"},
      {"check --format json ok*", 0,
       "\"file\":\"ok.txt:9:9: warning: FORGED finding [TT999]\\nx.txt\"", ""},
      {"check gt.txt", 0,
       "gt.txt:1:6: warning: the character \">\" cannot stand in a tag name and is passed over (a "
       "character code such as <@62> writes it) [TT104]\n",
       "tagtext check: 1 finding"},
      // A run of bytes passed over is one line, with its length and its first bytes.
      {"check zeros.bin", 0,
       "zeros.bin:1:2: warning: the 100,000 control bytes 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 "
       "0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 ... are passed over [TT104]\n"
       "zeros.bin:1:100002: warning: the 30 bytes 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF 0xFF "
       "0xFF "
       "0xFF 0xFF 0xFF 0xFF 0xFF 0xFF ... are passed over",
       "tagtext check: 2 findings"},
      {"import zeros.bin", 0, "\"ab \"", "the 100,000 control bytes 0x00"},
      // The commands that import.
      {"import clean.txt", 0, "A heading", ""},
      {"import mark.txt", 3, "First.", "mark.txt:3:7: warning: an end-of-file mark"},
      {"import --eof-mark drop mark.txt", 0, "Second and the rest.", ""},
      {"import -q mark.txt", 3, "First.", ""},
      {"import --strict lf.txt", 1, "",
       "tagtext: lf.txt: --strict: the import has findings; nothing was written\n"},
      {"import long.txt", 3, "aaaa", "long.txt:1:65486: warning: the paragraph reached the bound"},
      {"convert mark.txt out.txt", 3, "", "mark.txt:3:7: warning"},
      {"convert --strict mark.txt out.txt", 3, "", "mark.txt:3:7: warning"},
      {"roundtrip clean.txt", 0, "clean.txt: every paragraph survived (2 paragraphs)\n", ""},
      {"roundtrip lf.txt", 1,
       "lf.txt: the 1 paragraph read came back the same, but the file did not survive whole: 4 "
       "findings",
       "lf.txt:1:4: warning"},
      {"roundtrip --line-ends lf lf.txt", 0, "every paragraph survived (2 paragraphs)", ""},
      {"roundtrip long.txt", 3,
       "long.txt: not compared: the import did not read the file to its end", "long.txt:1:65486"},
      {"roundtrip mark.txt", 3, "not compared", "mark.txt:3:7"},
      // The tool doubles literal brackets; the host's exact behaviour does not.
      {"export doc.json", 0, "a << b", ""},
  };
  for (const CliCase& c : cases)
    testing::ExpectOutcome(std::string("tagtext ") + c.args,
                           Run(c.args, c.args == std::string("check - ") ? "abc\ncd\n" : ""), c.rc,
                           c.out, c.err);
}

TEST_F(Findings, JsonIsOneObjectAFindingThenTheSummary) {
  // --all turns off folding, so each of the four line feeds in lf.txt gets an object of its own.
  Result r = Run("check --format json --all lf.txt mark.txt clean.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<nlohmann::json> objects;
  for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
  // Four findings from lf.txt, one from mark.txt, none from clean.txt, and the summary make six.
  // The findings keep the order of the files, so objects[4] is the mark.
  ASSERT_EQ(objects.size(), 6u) << r.out;
  const nlohmann::json& first = objects[0];
  EXPECT_EQ(first["type"], "finding");
  EXPECT_EQ(first["file"], "lf.txt");
  EXPECT_EQ(first["line"], 1);
  EXPECT_EQ(first["column"], 4);
  // The offset counts from 0, while line and column count from 1.
  EXPECT_EQ(first["offset"], 3);
  EXPECT_EQ(first["code"], "TT100");
  EXPECT_EQ(first["name"], "line-feed-without-return");
  EXPECT_EQ(first["option"], "--line-ends lf");
  EXPECT_EQ(first["bytes"], nlohmann::json::array({10}));
  EXPECT_EQ(objects[4]["count"], 16);  // the bytes after the mark
  const nlohmann::json& summary = objects.back();
  EXPECT_EQ(summary["type"], "summary");
  EXPECT_EQ(summary["files"], 3);
  EXPECT_EQ(summary["filesWithFindings"], 2);
  EXPECT_EQ(summary["findings"], 5);
  EXPECT_EQ(summary["filesNotReadToTheEnd"], 1);
  // Every line holds to the documented schema.
  if (std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-jsonschema is not installed";
  // The skip above leaves the test at once, so the checks that need no Python have already run by
  // then.
  Write("lines.json", r.out);
  Result valid =
      Run("python3 -c 'import json, sys, jsonschema\n"
          "schema = json.load(open(sys.argv[1]))\n"
          "for line in open(sys.argv[2]): jsonschema.validate(json.loads(line), schema)' "
          "'" TAGTEXT_SOURCE_DIR "/docs/findings.schema.json' lines.json",
          "", false);
  EXPECT_EQ(valid.rc, 0) << valid.err;
}

TEST_F(Findings, ManyPlacesOfOneCodeAreFoldedAndCapped) {
  std::string many;
  for (int i = 0; i < 40; ++i) many += "line\n";
  Write("many.txt", many);
  Result check = Run("check many.txt");
  EXPECT_NE(check.out.find("many.txt:3:5: warning: a line feed without a carriage return: the "
                           "lines run together without a blank (use --line-ends lf); 37 more "
                           "like it, the last on line 40 [TT100]\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.err.find("tagtext check: 40 findings in 1 of 1 file\n"), std::string::npos);
  Result all = Run("check --all many.txt");
  EXPECT_NE(all.out.find("many.txt:40:5:"), std::string::npos) << all.out;
  std::string codes;
  for (int i = 0; i < 3; ++i) codes += "<Q> <5> <$Zx> ";  // 12 lines after folding
  Write("codes.txt", codes + "\r\n");
  Result import = Run("import codes.txt");
  EXPECT_EQ(import.rc, 0);
  EXPECT_NE(import.err.find("tagtext: codes.txt: 2 more findings not shown (tagtext check lists "
                            "them all)\n"),
            std::string::npos)
      << import.err;
}

// A file with thousands of findings of several codes, interleaved, and a
// run of zeros among them: check holds only the findings it lists as it
// reads, yet lists and counts exactly what folding the whole list gives
// (made here from --all), in one process and in a worker, with --max too,
// and so under every option that changes the bytes before the import or
// adds findings of its own: characters without a host byte, converted line
// ends, a dropped end-of-file mark, styles outside the list.
std::string ManyFindings() {
  std::string many;
  for (int i = 0; i < 3000; ++i) {
    many += "a<Q>b\xff<$Zq>c<999999>\r\n\r\n";
    if (i % 7 == 0) many += "@Odd = x<F\"Nope\">\xE2\x86\x92y\nz\r\n\r\n";
    if (i == 1500) many += std::string(40, '\0') + "\r\n\r\n";
    if (i == 2990) many += "\x1A";
  }
  return many;
}

TEST_F(Findings, FoldingAsTheFileIsReadListsWhatTheWholeListFolds) {
  Write("many.txt", ManyFindings());
  Write("styles.json", R"({"paragraphStyles":["Body"],"fonts":["Times"]})");
  auto objects = [](const std::string& out) {
    std::vector<nlohmann::json> list;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) list.push_back(nlohmann::json::parse(line));
    return list;
  };
  const char* kOptions[] = {
      "",
      "--input-encoding utf-8",
      "--input-encoding windows-1252",
      "--line-ends lf",
      "--line-ends auto",
      "--eof-mark drop",
      "--styles styles.json",
      "--input-encoding utf-8 --line-ends lf --eof-mark drop --styles styles.json",
  };
  for (const std::string options : kOptions) {
    Result all = Run("check --format json --all " + options + " many.txt");
    ASSERT_EQ(all.rc, 0) << options << ": " << all.err;
    std::vector<nlohmann::json> expected;  // the first three of a code, the rest in the third
    std::map<std::string, size_t> seen, third;
    std::vector<nlohmann::json> listed = objects(all.out);
    const nlohmann::json summary = listed.back();
    listed.pop_back();
    for (const nlohmann::json& f : listed) {
      size_t& n = seen[f["code"]];
      if (n++ < 3) {
        third[f["code"]] = expected.size();
        expected.push_back(f);
        continue;
      }
      nlohmann::json& into = expected[third[f["code"]]];
      into["alike"] = into.value("alike", 0) + 1;
      into["lastLine"] = f["line"];
    }
    ASSERT_GT(summary["findings"].get<uint64_t>(), 20000u) << options;
    for (const char* jobs : {"", "-j 2 "}) {
      const std::string args = "check --format json " + std::string(jobs) + options + " many.txt";
      Result folded = Run(args);
      ASSERT_EQ(folded.rc, 0) << args << ": " << folded.err;
      std::vector<nlohmann::json> got = objects(folded.out);
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got.back(), summary) << args;
      got.pop_back();
      EXPECT_EQ(got, expected) << args;
    }
    Result capped = Run("check --format json --max 4 " + options + " many.txt");
    const nlohmann::json last = objects(capped.out).back();
    EXPECT_EQ(last["findings"], summary["findings"]) << options;
    EXPECT_EQ(last["shown"], 4) << options;
  }
}

// import, convert and roundtrip hold only the findings they tell as the
// file is read, yet tell what check lists first, and count the rest right.
TEST_F(Findings, ImportTellsTheFindingsCheckListsAndCountsTheRest) {
  Write("many.txt", ManyFindings());
  for (const std::string options : {"", "--input-encoding utf-8 ", "--line-ends lf "}) {
    Result check = Run("check " + options + "many.txt");
    Result json = Run("check --format json " + options + "many.txt");
    std::istringstream lines(json.out);
    std::vector<nlohmann::json> listed;
    for (std::string line; std::getline(lines, line);)
      listed.push_back(nlohmann::json::parse(line));
    ASSERT_GT(listed.size(), 11u) << options;
    uint64_t rest = listed.back()["findings"].get<uint64_t>();
    std::string told;  // the ten lines import shows, then the count of the rest
    std::istringstream text(check.out);
    std::string line;
    for (size_t k = 0; k < 10 && std::getline(text, line); ++k) {
      told += line + "\n";
      rest -= 1 + listed[k].value("alike", uint64_t{0});
    }
    told += "tagtext: many.txt: " + std::to_string(rest) +
            " more findings not shown (tagtext check lists them all)\n";
    for (const std::string& command :
         {"import " + options + "many.txt -o out.txt", "convert " + options + "many.txt out.txt",
          "roundtrip " + options + "many.txt"}) {
      Result r = Run(command);
      EXPECT_EQ(r.err.substr(0, told.size()), told) << command;
    }
  }
}

// --all lists every finding up to ten thousand of a code in a file; the
// rest are counted in the last one listed, so that its memory stays flat
// too, with and without an option that changes the bytes.
TEST_F(Findings, AllListsTenThousandOfACodeAndCountsTheRest) {
  std::string lines;
  for (int i = 0; i < 12345; ++i) lines += "x\n";
  Write("lines.txt", lines);
  for (const char* args : {"check --all --format json lines.txt",
                           "check --all --format json --eof-mark drop lines.txt"}) {
    Result r = Run(args);
    ASSERT_EQ(r.rc, 0) << args << ": " << r.err;
    std::istringstream out(r.out);
    std::vector<nlohmann::json> found;
    for (std::string line; std::getline(out, line);) found.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(found.size(), 10001u) << args;
    EXPECT_EQ(found.back()["findings"], 12345) << args;
    const nlohmann::json& last = found[9999];
    EXPECT_EQ(last["line"], 10000) << args;
    EXPECT_EQ(last["alike"], 2345) << args;
    EXPECT_EQ(last["lastLine"], 12345) << args;
  }
}

// Places after thousands of line ends made CR LF are the user's own: each
// byte the module reports, and the tail an end-of-file mark leaves unread,
// whatever the number of line ends before them.
TEST_F(Findings, PlacesAfterConvertedLineEndsStayRight) {
  std::string text;
  for (int line = 1; line <= 3000; ++line) {
    std::string words = "line " + std::to_string(line);
    if (line == 1 || line == 1500) words = "\xE9" + words;  // a line's first byte
    if (line == 1000) words.insert(3, "\xE9");              // its middle
    if (line == 1000 || line == 2999) words += "\xE9";      // its last
    text += words + "\n";
  }
  // The offset of the mark itself, taken before it is appended.
  const uint64_t mark = text.size();
  text +=
      "\x1A"
      "rest\nof the file\n";
  Write("places.txt", text);
  std::vector<uint64_t> expected;
  for (uint64_t at = 0; (at = text.find('\xE9', at)) != std::string::npos; ++at)
    expected.push_back(at);
  ASSERT_EQ(expected.size(), 5u);
  // With --line-ends lf the 3000 line feeds are no findings, and --all keeps the five places of
  // the same kind from being folded.
  Result r = Run("check --line-ends lf --all --format json places.txt");
  std::vector<nlohmann::json> found;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    nlohmann::json j = nlohmann::json::parse(line);
    if (j["type"] == "finding") found.push_back(j);
  }
  // One more than the bytes, for the end-of-file mark, which comes last.
  ASSERT_EQ(found.size(), expected.size() + 1) << r.out;
  for (size_t k = 0; k < expected.size(); ++k) {
    const uint64_t at = expected[k];
    // In the first line there is no line feed to find, so the line starts at 0: the byte at offset
    // 0 is at column 1.
    const uint64_t lineStart =
        text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    EXPECT_EQ(found[k]["offset"], at) << found[k];
    EXPECT_EQ(found[k]["line"],
              1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'))
        << found[k];
    EXPECT_EQ(found[k]["column"], at - lineStart + 1) << found[k];
  }
  EXPECT_EQ(found.back()["offset"], mark) << found.back();
  // 17 bytes follow the mark. Counted after its two line feeds had become CR LF, the tail would be
  // 19.
  EXPECT_EQ(found.back()["count"], text.size() - mark - 1) << found.back();  // in the user's bytes
}

}  // namespace
}  // namespace tagtext
