// The check over bytes, as the web page and the check command call it: a
// table of small files with the findings each must give (line, column,
// code) in the user's own bytes, clean files that give none, and the files
// people have, each named with its place and the option that fixes it, and
// imported whole with that option.
#include "cli/run/check.h"

#include "cli/model/host_profile.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

using tool::InputOptions;

struct Expect {
  uint64_t line, column;
  uint16_t code;
};

struct CheckCase {
  const char* name;
  std::string bytes;
  const char* options;  // words: exact, utf-8, windows-1252, lf, cr, auto, drop, plain
  std::vector<Expect> expected;
};

host::HostSettings Host(const std::string& options) {
  host::HostSettings h = options.find("exact") != std::string::npos ? tool::ExactHostProfile().host
                                                                    : tool::LosslessHostSettings();
  if (options.find("plain") != std::string::npos) h.options |= TAGTEXT_OPTION_PLAIN;
  return h;
}

InputOptions Input(const std::string& options) {
  InputOptions o;
  auto has = [&](const char* word) {
    for (size_t at = options.find(word); at != std::string::npos; at = options.find(word, at + 1)) {
      size_t end = at + std::strlen(word);
      if ((at == 0 || options[at - 1] == ' ') && (end == options.size() || options[end] == ' '))
        return true;
    }
    return false;
  };
  if (has("utf-8")) o.encoding = tool::InputEncoding::kUtf8;
  if (has("windows-1252")) o.encoding = tool::InputEncoding::kWindows1252;
  if (has("lf")) o.lineEnds = tool::LineEnds::kLf;
  if (has("cr")) o.lineEnds = tool::LineEnds::kCr;
  if (has("auto")) o.lineEnds = tool::LineEnds::kAuto;
  if (has("drop")) o.endOfFileMark = tool::EndOfFileMark::kDropped;
  o.plain = has("plain");
  return o;
}

std::string Listed(const std::vector<tool::Report>& reports) {
  std::string out;
  for (const auto& r : reports)
    out += std::to_string(r.line) + ":" + std::to_string(r.column) + " TT" +
           std::to_string(r.code) + " " + r.message + "\n";
  return out;
}

std::string Listed(const std::vector<Expect>& expected) {
  std::string out;
  for (const auto& e : expected)
    out += std::to_string(e.line) + ":" + std::to_string(e.column) + " TT" +
           std::to_string(e.code) + "\n";
  return out;
}

std::string Placed(const std::vector<tool::Report>& reports) {
  std::vector<Expect> e;
  e.reserve(reports.size());
  for (const auto& r : reports) e.push_back({r.line, r.column, r.code});
  return Listed(e);
}

std::vector<tool::Report> Check(const std::string& bytes, const std::string& options) {
  return tool::CheckBytes(bytes, Host(options), Input(options));
}

const std::vector<CheckCase>& Cases() {
  static const std::vector<CheckCase> cases = {
      // Clean files.
      {"empty", "", "", {}},
      {"text, codes, items and a label",
       "@Heading = A <B>bold<D> word\r\nand more\r\n\r\n<$Tlabel>x <<y>> <@233>\r\n",
       "",
       {}},
      {"the header a file written by the module begins with", "@Z_STYLE70 = \r\n\r\nx\r\n", "", {}},
      {"a final byte 26", "x\r\n\x1A", "", {}},
      {"the host's default tag: the tool's default skips none", "@Body Text = x\r\n\r\n", "", {}},
      {"line feeds with --line-ends lf", "a\nb\n\nc\n", "lf", {}},
      {"returns with --line-ends cr", "a\rb\r\rc\r", "cr", {}},
      {"mixed with --line-ends auto", "a\nb\r\n\rc\r", "auto", {}},
      {"UTF-8 with --input-encoding utf-8",
       "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D\r\n",
       "utf-8",
       {}},
      {"Windows-1252 with --input-encoding windows-1252",
       "caf\xE9 \x93q\x94\r\n",
       "windows-1252",
       {}},
      {"a byte 26 dropped",
       "a\x1A"
       "b\r\n",
       "drop",
       {}},
      // Line ends and bytes; the line of a lone LF or CR is the one it ends.
      {"line feeds", "one\ntwo\n", "", {{1, 4, 100}, {2, 4, 100}}},
      {"a lone return", "one\rtwo\r\n", "", {{1, 4, 101}}},
      {"an early byte 26", "one\r\n\r\ntwo\x1Athree\r\n", "", {{3, 4, 102}}},
      {"a Windows-1252 byte", "ab\r\ncaf\xE9!\r\n", "", {{2, 4, 103}}},
      {"a UTF-8 sequence", "ab\r\ncaf\xC3\xA9!\r\n", "", {{2, 4, 105}}},
      // Columns count bytes, the same with or without --input-encoding.
      {"a UTF-8 sequence, columns in bytes with the encoding given",
       "\xC3\xA9\xC3\xA9 \xFF\r\n",
       "utf-8",
       {{1, 6, 103}}},
      {"a UTF-8 sequence, columns in bytes as read",
       "\xC3\xA9\xC3\xA9 <Q>\r\n",
       "",
       {{1, 1, 105}, {1, 3, 105}, {1, 7, 200}, {1, 8, 202}}},
      {"a UTF-8 sequence, the same columns with the encoding given",
       "\xC3\xA9\xC3\xA9 <Q>\r\n",
       "utf-8",
       {{1, 7, 200}, {1, 8, 202}}},
      {"a control byte",
       "a\x01"
       "b",
       "",
       {{1, 2, 104}}},
      {"a character with no host byte", "x \xE4\xB8\xAD y", "utf-8", {{1, 3, 500}}},
      {"y with diaeresis has no code the format reads", "\xC3\xBF", "utf-8", {{1, 1, 500}}},
      {"lines counted in the user's bytes after line feeds were made CR LF",
       "a\nb\n\nc\x01\n",
       "lf",
       {{4, 2, 104}}},
      // Codes and items.
      {"an unknown code letter and its stray bracket",
       "x\r\na<Q>b",
       "",
       {{2, 3, 200}, {2, 4, 202}}},
      {"a code group without its bracket", "<B b", "", {{1, 3, 201}}},
      {"a stray bracket", "a>b", "", {{1, 2, 202}}},
      {"an unknown item letter", "<$Zx", "", {{1, 1, 203}}},
      {"items nested past ten",
       "<$I<$I<$I<$I<$I<$I<$I<$I<$I<$I<$Ix>x>x>x>x>x>x>x>x>x>x>x",
       "",
       {{1, 31, 204}}},
      {"an item left open", "a<$Ix\r\n\r\nb", "", {{1, 2, 205}}},
      {"a number with too many digits", "<P1234567>x", "", {{1, 8, 207}}},
      {"a character code that yields nothing", "a<5>b", "", {{1, 2, 208}}},
      {"an unclosed font name", "<F\"Times>x\r\n\r\ny", "", {{1, 3, 209}}},
      {"an unclosed label", "<$Tlabel\r\n\r\nnext", "", {{1, 1, 210}}},
      // Names and paragraphs.
      {"a tag name cut", "@" + std::string(300, 'n') + " = x", "", {{1, 259, 300}}},
      {"a label cut", "<$T" + std::string(2100, 'a') + ">x", "", {{1, 2004, 301}}},
      {"a font name cut", "<F\"" + std::string(70, 'a') + "\">x", "", {{1, 68, 302}}},
      {"a paragraph cut at the bound",
       std::string(70000, 'x') + "\r\n\r\nmore",
       "",
       {{1, 65486, 303}}},
      {"item padding cut at the bound",
       std::string(65470, 'x') + "<$Oa>tail",
       "",
       {{1, 65471, 206}, {1, 65476, 303}}},
      {"the default tag with the host's exact profile",
       "x\r\n\r\n@Body Text = hi\r\n\r\nnext",
       "exact",
       {{3, 1, 304}}},
      {"a style header with text", "x\r\n\r\n@Z_STYLE70 = y\r\n\r\nz", "", {{3, 1, 305}}},
      {"a tag with no equals sign on its line", "@Note\r\nabc = x", "", {{1, 6, 306}}},
      {"plain mode reads no codes, so encodings cannot help",
       "caf\xC3\xA9",
       "utf-8 plain",
       {{1, 4, 105}}},
  };
  return cases;
}

TEST(Check, EachFileGivesItsFindingsAtTheirPlaces) {
  for (const CheckCase& c : Cases()) {
    auto reports = Check(c.bytes, c.options);
    EXPECT_EQ(Placed(reports), Listed(c.expected)) << c.name << "\n" << Listed(reports);
  }
}

// The files of the kinds people hold today: check names the problem with
// its place and the option that fixes it; with that option the file
// imports with nothing lost, as the same text written the format's way.
struct PeopleFile {
  const char* name;
  std::string bytes;
  const char* hostOptions;  // as Host() reads them
  std::string place;        // line:column
  uint16_t code;
  std::string option;  // the option the finding names; "" for a host profile fix
  const char* fixedOptions;
  std::string formatsWay;  // the same text as the format writes it
};

TEST(Check, TheFilesPeopleHaveNameTheirFixAndComeInWhole) {
  const PeopleFile files[] = {
      {"line feeds only", "One line\nand the next.\n\nA second paragraph.\n", "", "1:9", 100,
       "--line-ends lf", "lf", "One line\r\nand the next.\r\n\r\nA second paragraph.\r\n"},
      {"old Mac returns", "One line\rand the next.\r\rA second.\r", "", "1:9", 101,
       "--line-ends cr", "cr", "One line\r\nand the next.\r\n\r\nA second.\r\n"},
      {"UTF-8",
       "Caf\xC3\xA9 \xE2\x80\x9Cnoir\xE2\x80\x9D for \xE2\x82\xAC"
       "2\r\n",
       "", "1:4", 105, "--input-encoding utf-8", "utf-8",
       "Caf<@233> <@147>noir<@148> for <@128>2\r\n"},
      {"raw Windows-1252",
       "Caf\xE9 \x93noir\x94 for \x80"
       "2\r\n",
       "", "1:4", 103, "--input-encoding windows-1252", "windows-1252",
       "Caf<@233> <@147>noir<@148> for <@128>2\r\n"},
      {"a byte 26 in the middle", "First.\r\n\r\nSecond\x1A and the rest.\r\n", "", "3:7", 102,
       "--eof-mark drop", "drop", "First.\r\n\r\nSecond and the rest.\r\n"},
      {"line feeds only, long enough to reach the bound",
       [] {
         std::string s;
         for (int i = 0; i < 8000; ++i) s += "line " + std::to_string(i) + "\n\n";
         return s;
       }(),
       "", "1:7", 100, "--line-ends lf", "lf",
       [] {
         std::string s;
         for (int i = 0; i < 8000; ++i) s += "line " + std::to_string(i) + "\r\n\r\n";
         return s;
       }()},
  };
  for (const PeopleFile& f : files) {
    auto reports = Check(f.bytes, f.hostOptions);
    ASSERT_FALSE(reports.empty()) << f.name;
    const tool::Report& first = reports.front();
    EXPECT_EQ(std::to_string(first.line) + ":" + std::to_string(first.column), f.place) << f.name;
    EXPECT_EQ(first.code, f.code) << f.name;
    EXPECT_EQ(first.option, f.option) << f.name;
    EXPECT_NE(tool::GnuLine("f", first).find("(use " + f.option + ")"), std::string::npos)
        << f.name;
    // With the option: no finding, and the paragraphs of the format's own file.
    tool::ImportOutcome fixed =
        tool::ImportBytes(f.bytes, Host(f.hostOptions), Input(f.fixedOptions));
    EXPECT_EQ(Listed(fixed.reports), "") << f.name;
    EXPECT_FALSE(fixed.unread) << f.name;
    tool::ImportOutcome wanted =
        tool::ImportBytes(f.formatsWay, Host(f.hostOptions), InputOptions{});
    ASSERT_EQ(Listed(wanted.reports), "") << f.name;
    EXPECT_EQ(host::FormatImportListing(fixed.record), host::FormatImportListing(wanted.record))
        << f.name;
  }
  // The last one, read as it is, reached the bound: the import stopped there.
  tool::ImportOutcome cut = tool::ImportBytes(files[5].bytes, Host(""), InputOptions{});
  EXPECT_TRUE(cut.unread);
  EXPECT_EQ(cut.reports.back().code, static_cast<uint16_t>(FindingCode::kParagraphCut));
  EXPECT_EQ(cut.reports.back().option, "--line-ends lf");
  // A default-tag paragraph: the host's exact profile skips it, the tool's default does not.
  auto skipped = Check("@Body Text = hi\r\n\r\nnext\r\n", "exact");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(skipped[0].code, static_cast<uint16_t>(FindingCode::kDefaultTagSkipped));
  EXPECT_EQ(Check("@Body Text = hi\r\n\r\nnext\r\n", "").size(), 0u);
}

}  // namespace
}  // namespace tagtext

namespace tagtext {
namespace {

// The style check over a file, held a stretch of whole paragraphs at a
// time, finds what the check over the whole text finds, at the same places,
// whatever the size of the pieces read: blank lines of every kind of line
// end fall across the pieces' edges, a file may start with blank lines or
// hold one long paragraph, and folded findings count alike.
TEST(Check, StylesFoundAStretchAtATimeAreThoseOfTheWholeText) {
  tool::StyleList styles;
  std::string error;
  ASSERT_TRUE(tool::ApplyStyleList(
      nlohmann::json::parse(
          R"({"paragraphStyles":["Body"],"fonts":["Times"],"colours":{"Red":3},"styleHeader":true})"),
      styles, &error))
      << error;
  std::string mixed;
  const char* kBreaks[] = {"\r\n\r\n", "\n\n", "\r\r", "\r\n\n", "\n\r\n", "\r\n \r\n", "\r\n"};
  for (int i = 0; i < 60; ++i)
    mixed += std::string(i % 5 == 0 ? "@Odd" : "@Body") + std::to_string(i % 3) +
             " = a<F\"Nope\">b<C" + std::to_string(i % 5) + ">c<F3>" + kBreaks[i % 7];
  const std::string kTexts[] = {
      mixed,
      "\r\n\r\n\n\r" + mixed,
      "@Z_STYLE70 = \r\n\r\n" + mixed + "\r",
      std::string(3000, 'x') + "<F\"Nope\">\r\n" + mixed,  // a long first paragraph
      "\r\n\r\n",
      "",
  };
  const host::HostSettings host = Host("");
  for (size_t t = 0; t < std::size(kTexts); ++t) {
    const std::string& text = kTexts[t];
    const std::string path = testing::ScratchPath("styles") + ".txt";
    ASSERT_TRUE(host::WriteWholeFile(path, text));
    for (const size_t keep : {size_t{0}, size_t{3}}) {
      std::map<uint16_t, uint64_t> passedWhole;
      const auto whole = tool::CheckStyles(text, styles, host, InputOptions(), keep,
                                           keep > 0 ? &passedWhole : nullptr);
      if (t < 4) {
        ASSERT_GT(whole.size(), 4u) << t;
      }
      for (const size_t piece : {1, 2, 3, 7, 64, 1 << 20}) {
        std::vector<tool::Report> inFile;
        std::map<uint16_t, uint64_t> passed;
        ASSERT_TRUE(tool::CheckStylesInFile(path, styles, host, InputOptions(), inFile, keep,
                                            keep > 0 ? &passed : nullptr, piece));
        EXPECT_EQ(Listed(inFile), Listed(whole)) << "text " << t << ", pieces of " << piece;
        EXPECT_EQ(passed, passedWhole) << "text " << t << ", pieces of " << piece;
      }
    }
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace tagtext
