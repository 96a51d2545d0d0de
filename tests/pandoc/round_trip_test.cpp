// Tagged text out to a document and back in: what each target carries
// comes back as it was; what it does not is listed here, a cell a format,
// as docs/pandoc.md's table of the way out says.

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/pandoc/bridge.h"

namespace tagtext {
namespace {

using testing::Result;

// The formats of the cells, in order.
const char* const kTargets[] = {"pandoc.json", "md", "html", "docx", "odt"};

struct Carried {
  const char* construct;
  const char* text;   // one paragraph of tagged text
  const char* cells;  // a letter a target: B comes back, L does not
};

const Carried kCarried[] = {
    {"tab", "Ask<T>(desk 3).", "BBLLL"},
    {"line break", "a line<R>and the next", "BBLLB"},
    {"label", "<$TNote 2>Delivery takes two days.", "BBLLL"},
    {"footnote", "see the<$Fnote text> here.", "BBLLB"},
    {"code in a footnote", "see<$Ffoot<E>note> here.", "BBLLL"},
    {"index item", "Tools<$Xtools> for the garden", "BBLLL"},
    {"letter item", "Tools <$Iindex: tools>for the garden", "BBLLL"},
    {"code", "a<E>b", "BBLLB"},
    {"italic", "an <I>italic<I*> word", "BBLLB"},
    {"font", "in <F\"Helvetica\">Helvetica<F255> type", "BBLLL"},
    {"size", "in <P9.5>small<P255> type", "BBLLL"},
    {"colour", "a <C2>red<C0> word", "BBLLL"},
};

TEST_F(Bridge, EachConstructComesBackFromTheTargetsThatCarryIt) {
  for (const Carried& row : kCarried) {
    Write("row.txt", std::string("@Z_STYLE70 = \r\n\r\n") + row.text + "\r\n\r\n");
    // The paragraph as the export writes it, the form it comes back in.
    ASSERT_EQ(Tool("convert row.txt ref.txt -q").rc, 0) << row.construct;
    const std::string ref = Read("ref.txt");
    for (size_t i = 0; i < std::size(kTargets); ++i) {
      const std::string doc = std::string("row.") + kTargets[i];
      fs::remove(dir_ / doc);
      fs::remove(dir_ / "back.txt");
      Result out = Tool("convert row.txt " + doc + " -q");
      ASSERT_EQ(out.rc, 0) << row.construct << " " << doc << "\n" << out.err;
      Result in = Tool("convert " + doc + " back.txt -q");
      ASSERT_EQ(in.rc, 0) << row.construct << " " << doc << "\n" << in.err;
      const bool back = Read("back.txt") == ref;
      EXPECT_EQ(back ? 'B' : 'L', row.cells[i])
          << row.construct << " through " << kTargets[i] << "\n"
          << ref << "\n"
          << Read("back.txt");
    }
  }
}

// The tool's own example, whole, through pandoc's JSON and Markdown.
TEST_F(Bridge, TheCatalogueComesBackThroughPandocsJsonAndMarkdown) {
  const std::string example = TAGTEXT_SOURCE_DIR "/examples/catalogue";
  const std::string host = " --host '" + example + ".profile.json'";
  ASSERT_EQ(Tool("convert '" + example + ".txt' ref.txt -q" + host).rc, 0);
  Result json = Shell(testing::ToolCommand() + " import '" + example + ".txt' --to pandoc" + host +
                      " | " + testing::ToolCommand() + " export - -o json.txt" + host);
  EXPECT_EQ(json.rc, 0) << json.err;
  EXPECT_EQ(json.err, "");
  ASSERT_EQ(Tool("convert '" + example + ".txt' cat.md" + host).rc, 0);
  Result md = Tool("convert cat.md md.txt" + host);
  EXPECT_EQ(md.rc, 0) << md.err;
  // Both give the same tagged text; the way in writes the heading's level
  // as the style map names it, and tables lose their alignment.
  EXPECT_EQ(Read("json.txt"), Read("md.txt"));
  const std::string back = Read("md.txt");
  for (const char* kept :
       {"<$Iindex: tools>for the garden", "counter\t(desk 3)", "<$TNote 2>Delivery",
        "<$Ffootnote<E>on delivery>", "<F\"Helvetica\"P9.5>euro", "Trowel <$Iindex: trowel>"})
    EXPECT_NE(back.find(kept), std::string::npos) << kept << "\n" << back;
}

}  // namespace
}  // namespace tagtext

namespace tagtext {
namespace {

// What a target cannot carry, said with its place; --strict fails with the
// old output as it was, -q says nothing, and pandoc's Markdown loses nothing.
TEST_F(Bridge, TheWayOutSaysWhatItsTargetCannotCarry) {
  Write("doc.txt",
        "@Z_STYLE70 = \r\n\r\n<$TNote 2>Ask<T>at <F\"Helvetica\">desk<F255> 3<$Fsee<E>it>.\r\n\r\n"
        "Tools<$Xtools> and <C2>red<C0> <$Iitem>.\r\n\r\n");
  const struct {
    const char* target;
    const char* codes;  // --format json, in order
  } cases[] = {
      {"docx", "label tab formatting code item formatting item"},
      {"odt", "label tab formatting code item formatting item"},
      {"gfm", "label tab formatting code item formatting item"},
      {"html", "footnote"},
      {"md", ""},
  };
  for (const auto& c : cases) {
    // GitHub's Markdown has no spans: named by --to.
    const std::string gfm = std::string(c.target) == "gfm" ? " --to gfm" : "";
    const std::string out = std::string("out.") + (gfm.empty() ? c.target : "md");
    Result r = Tool("convert doc.txt " + out + gfm + " --format json");
    EXPECT_EQ(r.rc, 0) << c.target << "\n" << r.err;
    std::string codes;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json j = nlohmann::json::parse(line);
      codes += (codes.empty() ? "" : " ") + j["code"].get<std::string>();
      EXPECT_GE(j["paragraph"].get<int>(), 1) << line;
      EXPECT_GE(j["character"].get<int>(), 1) << line;
    }
    EXPECT_EQ(codes, c.codes) << c.target;
  }
  Result text = Tool("convert doc.txt out.docx");
  EXPECT_NE(
      text.err.find(
          "doc.txt: paragraph 1 (\"Ask at desk 3.\"), character 1: warning: the label \"Note 2\" "
          "became running text before the paragraph [label]"),
      std::string::npos)
      << text.err;
  EXPECT_NE(text.err.find("doc.txt: paragraph 1 (\"Ask at desk 3.\"), character 4: warning: a tab "
                          "became a blank [tab]"),
            std::string::npos)
      << text.err;
  EXPECT_NE(text.err.find("doc.txt: 7 constructs docx cannot carry\n"), std::string::npos)
      << text.err;
  Write("old.docx", "the old output");
  Result strict = Tool("convert doc.txt old.docx --strict");
  EXPECT_EQ(strict.rc, 1);
  EXPECT_NE(strict.err.find("7 constructs docx cannot carry (--strict: failed)"), std::string::npos)
      << strict.err;
  EXPECT_EQ(Read("old.docx"), "the old output");
  Result quiet = Tool("convert doc.txt out.odt -q");
  EXPECT_EQ(quiet.rc, 0);
  EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace tagtext

namespace tagtext {
namespace {

// pandoc's ODT reader drops what docx keeps: said once a file, as a note.
TEST_F(Bridge, TheOdtReadersGapsAreSaidOnce) {
  Write("doc.txt", "@Title = A title\r\n\r\nHello\r\n\r\nAgain\r\n\r\n");
  ASSERT_EQ(Tool("convert doc.txt doc.odt -q").rc, 0);
  ASSERT_EQ(Tool("convert doc.txt doc.docx -q").rc, 0);
  Result odt = Tool("convert doc.odt back.txt");
  EXPECT_EQ(odt.rc, 0) << odt.err;
  EXPECT_EQ(odt.err,
            "doc.odt: note: pandoc's ODT reader drops table header text, the title and author "
            "styles and small caps before tagtext sees them; a .docx of the document keeps them\n");
  Result json = Tool("convert doc.odt back.txt --format json");
  ASSERT_EQ(json.rc, 0);
  const nlohmann::json note = nlohmann::json::parse(json.err);
  EXPECT_EQ(note["type"], "note");
  EXPECT_EQ(note["file"], "doc.odt");
  EXPECT_EQ(Tool("convert doc.odt back.txt --strict").rc, 0);
  EXPECT_EQ(Tool("convert doc.odt back.txt -q").err, "");
  EXPECT_EQ(Tool("convert doc.docx back.txt").err, "");  // docx: nothing to say
}

}  // namespace
}  // namespace tagtext

namespace tagtext {
namespace {

// Every line of --format json, both ways, holds to the documented schema
// of the losses (and the findings' for the import's and export's own).
TEST_F(Bridge, LossLinesHoldToTheirSchema) {
  if (std::system("python3 -c 'import jsonschema' >/dev/null 2>&1") != 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "python3-jsonschema is not installed";
    GTEST_SKIP() << "python3-jsonschema is not installed";
  }
  Write("doc.txt",
        "@Z_STYLE70 = \r\n\r\n<$TNote 2>Ask<T>at <F\"Helvetica\">desk<F255> 3<$Fsee<E>it>.\r\n\r\n"
        "a <B*> broken code\r\n\r\n");
  ASSERT_EQ(Tool("convert doc.txt doc.odt -q").rc, 0);
  std::string lines;
  for (const std::string& command :
       {"convert '" + Data("one-of-each-loss.html") + "' out.txt",
        std::string("convert doc.txt out.docx"), std::string("convert doc.odt out.txt"),
        std::string("convert doc.txt out.html")}) {
    Result r = Tool(command + " --format json");
    EXPECT_EQ(r.rc, 0) << command << "\n" << r.err;
    lines += r.err;
  }
  // A loss, a note and a finding of the import are all there.
  for (const char* kind :
       {"\"code\":\"image\"", "\"type\":\"note\"", "\"code\":\"TT", "\"code\":\"tab\""})
    EXPECT_NE(lines.find(kind), std::string::npos) << kind << "\n" << lines;
  Write("lines.json", lines);
  Result valid = Shell(
      "python3 -W ignore -c 'import json, sys, jsonschema\n"
      "losses, findings = (json.load(open(f)) for f in sys.argv[1:3])\n"
      "resolver = jsonschema.RefResolver.from_schema(losses, store={findings[\"$id\"]: findings})\n"
      "for line in open(sys.argv[3]):\n"
      "  jsonschema.validate(json.loads(line), losses, resolver=resolver)' "
      "'" TAGTEXT_SOURCE_DIR "/docs/losses.schema.json' '" TAGTEXT_SOURCE_DIR
      "/docs/findings.schema.json' lines.json");
  EXPECT_EQ(valid.rc, 0) << valid.err;
}

}  // namespace
}  // namespace tagtext
