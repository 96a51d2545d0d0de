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
  const char* text;   // a paragraph of tagged text, or a few
  const char* cells;  // a letter a target: B comes back, L does not
};

const Carried kCarried[] = {
    {"tab", "Ask<T>(desk 3).", "BBBBL"},
    {"line break", "a line<R>and the next", "BBBBB"},
    {"label", "<$TNote 2>Delivery takes two days.", "BBBBL"},
    {"footnote", "see the<$Fnote text> here.", "BBLBB"},
    {"code in a footnote", "see<$Ffoot<E>note> here.", "BBLBL"},
    {"index item", "Tools<$Xtools> for the garden", "BBBBL"},
    {"letter item", "Tools <$Iindex: tools>for the garden", "BBBBL"},
    {"code", "a<E>b", "BBBBB"},
    {"italic", "an <I>italic<I*> word", "BBBBB"},
    {"font", "in <F\"Helvetica\">Helvetica<F255> type", "BBBBL"},
    {"size", "in <P9.5>small<P255> type", "BBBBL"},
    {"colour", "a <C2>red<C0> word", "BBBBL"},
    {"font, size and colour at once", "in <F\"Helvetica\"P9.5C2>small red<F255P255C0> type",
     "BBBBL"},
    {"a paragraph after a heading", "@Heading 1 = A head\r\n\r\nThe body.", "BBBBB"},
    {"the title", "@Title = A title\r\n\r\nThe body.", "BBBBL"},
    {"a tag", "@Quote = A quote.\r\n\r\nThe body.", "BBBBL"},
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
// old output as it was, -q says nothing, and pandoc's Markdown and docx lose
// nothing.
TEST_F(Bridge, TheWayOutSaysWhatItsTargetCannotCarry) {
  Write("doc.txt",
        "@Z_STYLE70 = \r\n\r\n<$TNote 2>Ask<T>at <F\"Helvetica\">desk<F255> 3<$Fsee<E>it>.\r\n\r\n"
        "Tools<$Xtools> and <C2>red<C0> <$Iitem>.\r\n\r\n");
  const struct {
    const char* target;
    const char* codes;  // --format json, in order
  } cases[] = {
      {"docx", ""},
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
  Result text = Tool("convert doc.txt out.odt");
  EXPECT_NE(
      text.err.find(
          "doc.txt: paragraph 1 (\"Ask at desk 3.\"), character 1: warning: the label \"Note 2\" "
          "became running text before the paragraph [label]"),
      std::string::npos)
      << text.err;
  EXPECT_NE(text.err.find("doc.txt: paragraph 1 (\"Ask at desk 3.\"), character 8: warning: the "
                          "font \"Helvetica\" was dropped; the text is kept [formatting]"),
            std::string::npos)
      << text.err;
  EXPECT_NE(text.err.find("doc.txt: 7 constructs odt cannot carry\n"), std::string::npos)
      << text.err;
  Write("old.odt", "the old output");
  Result strict = Tool("convert doc.txt old.odt --strict");
  EXPECT_EQ(strict.rc, 1);
  EXPECT_NE(strict.err.find("7 constructs odt cannot carry (--strict: failed)"), std::string::npos)
      << strict.err;
  EXPECT_EQ(Read("old.odt"), "the old output");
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
  EXPECT_EQ(
      odt.err,
      "doc.odt: note: pandoc's ODT reader drops the paragraph styles (the tags), table header "
      "text, the title and author styles and small caps before tagtext sees them; a .docx "
      "of the document keeps them\n");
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
        std::string("convert doc.txt out.odt"), std::string("convert doc.odt out.txt"),
        "convert '" + Data("every-construct.md") + "' out.txt --from gfm",
        std::string("convert doc.txt out.html")}) {
    Result r = Tool(command + " --format json");
    EXPECT_EQ(r.rc, 0) << command << "\n" << r.err;
    lines += r.err;
  }
  // A loss, one at its line and column, a note and a finding of the import
  // are all there.
  for (const char* kind : {"\"code\":\"image\"", "\"type\":\"note\"", "\"code\":\"TT",
                           "\"code\":\"tab\"", "\"code\":\"image\",\"column\":"})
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

namespace tagtext {
namespace {

// A heading tag of the host's own goes out as a heading of its level: the
// targets that keep a heading's attributes bring the tag back; docx and ODT
// name the level's style, which comes back as the map's tag, and say so.
TEST_F(Bridge, AHostsHeadingTagComesBackOrIsReported) {
  Write("host.json", R"({"headings": {"Head": 2}})");
  Write("doc.txt", "@Z_STYLE70 = \r\n\r\n@Head = Tools\r\n\r\nThe body.\r\n\r\n");
  const struct {
    const char* target;
    const char* back;  // the heading's tag line, read in again
    bool reported;
  } cases[] = {
      {"pandoc.json", "@Head = Tools", false}, {"md", "@Head = Tools", false},
      {"html", "@Head = Tools", false},        {"docx", "@Heading 2 = Tools", true},
      {"odt", "@Heading 2 = Tools", true},
  };
  for (const auto& c : cases) {
    const std::string doc = std::string("doc.") + c.target;
    Result out = Tool("convert doc.txt " + doc + " --host host.json");
    ASSERT_EQ(out.rc, 0) << c.target << "\n" << out.err;
    EXPECT_EQ(out.err.find("doc.txt: paragraph 1 (\"Tools\"), character 1: warning: the heading "
                           "tag \"Head\" went out as a level 2 heading, which comes back tagged "
                           "\"Heading 2\" [heading-tag]") != std::string::npos,
              c.reported)
        << c.target << "\n"
        << out.err;
    ASSERT_EQ(Tool("convert " + doc + " back.txt -q --host host.json").rc, 0) << c.target;
    EXPECT_NE(Read("back.txt").find(std::string(c.back) + "\r\n"), std::string::npos)
        << c.target << "\n"
        << Read("back.txt");
  }
}

}  // namespace
}  // namespace tagtext

namespace tagtext {
namespace {

// An EPUB must have a title: one without a title paragraph is titled after
// its file, and says so; pandoc is never left to name it after the
// temporary file it reads. HTML's page title is not a title, and docx wants
// none.
TEST_F(Bridge, AnUntitledEpubIsTitledAfterItsFileAndSaysSo) {
  Write("doc.txt", "@Z_STYLE70 = \r\n\r\nHello.\r\n\r\n");
  Write("titled.txt", "@Z_STYLE70 = \r\n\r\n@Title = A title\r\n\r\nHello.\r\n\r\n");
  const struct {
    const char* command;
    const char* report;  // "" for none
  } cases[] = {
      {"convert doc.txt doc.epub",
       "doc.txt: document: warning: no paragraph is tagged \"Title\": the EPUB is titled \"doc\" "
       "after the file, and its title comes back as a title paragraph [page-title]\n"
       "doc.txt: 1 construct epub cannot carry\n"},
      {"import - --to epub -o in.epub < doc.txt",
       "standard input: document: warning: no paragraph is tagged \"Title\": the EPUB is titled "
       "\"standard input\" after the file, and its title comes back as a title paragraph "
       "[page-title]\nstandard input: 1 construct epub cannot carry\n"},
      {"convert titled.txt titled.epub", ""},
      {"convert doc.txt doc.html", ""},
      {"convert doc.txt doc.docx", ""},
  };
  for (const auto& c : cases) {
    Result r = Shell(testing::ToolCommand() + " " + c.command);
    EXPECT_EQ(r.rc, 0) << c.command << "\n" << r.err;
    EXPECT_EQ(r.err, c.report) << c.command;
  }
  Result back = Tool("convert doc.epub back.txt -q");
  ASSERT_EQ(back.rc, 0) << back.err;
  EXPECT_NE(Read("back.txt").find("@Title = doc\r\n"), std::string::npos) << Read("back.txt");
}

}  // namespace
}  // namespace tagtext

namespace tagtext {
namespace {

// An ODT holds a tab as ODT's own tab, not a blank; pandoc's ODT reader
// reads it back as a blank, which the way out says.
TEST_F(Bridge, AnOdtHoldsATabAsItsOwn) {
  Write("doc.txt", "@Z_STYLE70 = \r\n\r\nAsk<T>(desk 3).\r\n\r\n");
  Result out = Tool("convert doc.txt doc.odt");
  ASSERT_EQ(out.rc, 0) << out.err;
  EXPECT_NE(out.err.find("doc.txt: paragraph 1 (\"Ask (desk 3).\"), character 4: warning: a tab "
                         "is written as ODT's tab, which pandoc's ODT reader reads back as a "
                         "blank [tab]\n"),
            std::string::npos)
      << out.err;
  Result content = Shell(
      "python3 -c 'import sys, zipfile; "
      "sys.stdout.write(zipfile.ZipFile(\"doc.odt\").read(\"content.xml\").decode())'");
  ASSERT_EQ(content.rc, 0) << content.err;
  EXPECT_NE(content.out.find(">Ask<text:tab/>(desk 3).</text:p>"), std::string::npos)
      << content.out;
}

}  // namespace
}  // namespace tagtext

namespace tagtext {
namespace {

// docx carries a span as a character style only where Word takes its name
// (253 characters): an index term longer than that is said to be dropped,
// and is; a shorter one comes back.
TEST_F(Bridge, ADocxSpanWithTooLongAStyleNameIsReported) {
  const std::string fits(200, 'a'), tooLong(260, 'b');
  Write("doc.txt", "@Z_STYLE70 = \r\n\r\nOne<$X" + fits + "> two<$X" + tooLong + ">.\r\n\r\n");
  Result out = Tool("convert doc.txt doc.docx --format json");
  ASSERT_EQ(out.rc, 0) << out.err;
  const nlohmann::json loss = nlohmann::json::parse(out.err);
  EXPECT_EQ(loss["code"], "item");
  EXPECT_EQ(loss["character"], 9);  // the second item
  ASSERT_EQ(Tool("convert doc.docx back.txt -q").rc, 0);
  const std::string back = Read("back.txt");
  EXPECT_NE(back.find("One<$X" + fits + ">"), std::string::npos) << back;
  EXPECT_EQ(back.find(tooLong), std::string::npos) << back;
  EXPECT_NE(back.find("two."), std::string::npos) << back;
}

}  // namespace
}  // namespace tagtext

namespace tagtext {
namespace {

// HTML shows the font, size and colour as CSS a browser applies (and the
// round trip above reads them back from it); what has no CSS form stays a
// data attribute.
TEST_F(Bridge, HtmlShowsFontsSizesAndColoursAsCss) {
  Write("doc.txt",
        "@Z_STYLE70 = \r\n\r\nin <F\"Helvetica\"P9.5>small<F255P255> and <C2>red<C0>, "
        "<W3>light<W0>\r\n\r\n");
  ASSERT_EQ(Tool("convert doc.txt doc.html -q").rc, 0);
  std::string html = Read("doc.html");
  for (char& c : html)
    if (c == '\n') c = ' ';
  for (const char* shown :
       {"<span style=\"font-family: &#39;Helvetica&#39;; font-size: 9.5pt\">small</span>",
        "<span style=\"color: #ff0000\">red</span>", "<span data-weight=\"300\">light</span>"})
    EXPECT_NE(html.find(shown), std::string::npos) << shown << "\n" << html;
}

}  // namespace
}  // namespace tagtext
