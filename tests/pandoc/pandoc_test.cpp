// The bridge to documents, end to end: the built tagtext tool runs Debian's
// pandoc as a person would, on files we write ourselves. Markdown and docx
// go to tagged text and back; the loss report names what tagged text
// cannot carry; one table row a construct of the mapping, both ways.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/pandoc/bridge.h"

namespace tagtext {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::Result;

// The tagged text as a reader compares it: LF line ends, without the style
// header paragraph that every exported file opens with.
std::string Body(const std::string& tagged) {
  std::string out;
  for (char c : tagged)
    if (c != '\r') out += c;
  // The carriage returns are gone by now, so the header is spelt with bare line feeds.
  const std::string header = "@Z_STYLE70 = \n\n";
  // Only a header at the very start is cut. Text shorter than the header compares unequal and
  // stays whole.
  if (out.compare(0, header.size(), header) == 0) out.erase(0, header.size());
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Inline lists with the losses the mapping documents applied: a link is its
// text, an image nothing, a soft break a blank (tagged text holds one blank
// for both), and a div's class comes back as its custom-style.
json Normalise(const json& x);

// Works with Normalise by mutual recursion: this one handles lists whose elements carry a "t",
// that one everything else. Dropping and splicing need the list being built, which is why they
// happen here.
json NormaliseInlines(const json& list) {
  json out = json::array();
  for (const json& n : list) {
    const std::string t = n["t"];
    if (t == "Image") continue;
    if (t == "Link") {
      // A link's "c" holds its attributes, its inlines and its target. The inlines are spliced
      // into the outer list, so no trace of the link stays to differ from the plain text that
      // comes back.
      for (const json& i : NormaliseInlines(n["c"][1])) out.push_back(i);
      continue;
    }
    json m = t == "SoftBreak" ? json{{"t", "Space"}} : Normalise(n);
    // Dropping an image leaves the blanks on both sides of it: Str, Space, Image, Space, Str would
    // keep two Spaces, while tagged text gives back one.
    if (m["t"] == "Space" && !out.empty() && out.back()["t"] == "Space") continue;
    out.push_back(m);
  }
  return out;
}

// Rebuilds a pandoc value from the leaves up. It is applied to both ASTs of a comparison, so a
// difference that remains is a loss the mapping does not account for.
json Normalise(const json& x) {
  if (x.is_array()) {
    // An empty list is not counted as a list of elements; the loop below gives it back empty.
    bool elements = !x.empty();
    // One element without a "t" is enough to send the list to the plain path, as with a Header's
    // level, attributes and inlines, whose places in the list have to be kept.
    for (const json& e : x) elements &= e.is_object() && e.contains("t");
    if (elements) return NormaliseInlines(x);
    json out = json::array();
    for (const json& e : x) out.push_back(Normalise(e));
    return out;
  }
  if (!x.is_object()) return x;
  if (x.contains("t") && x["t"] == "Div") {
    // An attribute is a list of three: the identifier, the classes and the key-value pairs.
    json attr = x["c"][0];
    bool styled = false;
    for (const json& kv : attr[2]) styled |= kv[0] == "custom-style";
    // A div of class "box" turns from ["", ["box"], []] into ["", [], [["custom-style", "box"]]];
    // its identifier, further classes and other pairs go. A div that has a custom-style keeps its
    // attribute as it is. The calls to json::array are needed, since a braced list of pairs led by
    // strings would become a JSON object.
    if (!styled && !attr[1].empty())
      attr = json::array(
          {"", json::array(), json::array({json::array({"custom-style", attr[1][0]})})});
    return {{"t", "Div"}, {"c", {attr, Normalise(x["c"][1])}}};
  }
  // Walks each member, so that inlines are reached at any depth, in notes, table cells and the
  // metadata alike.
  json out = json::object();
  for (auto it = x.begin(); it != x.end(); ++it) out[it.key()] = Normalise(it.value());
  return out;
}

TEST_F(Bridge, MarkdownToTaggedTextAndBackGivesTheSameAst) {
  Result in = Tool("convert '" + Data("every-construct.md") + "' doc.txt");
  ASSERT_EQ(in.rc, 0) << in.err;
  // The two losses of the file, and nothing else.
  EXPECT_NE(in.err.find("[link-target]"), std::string::npos) << in.err;
  EXPECT_NE(in.err.find("[image]"), std::string::npos) << in.err;
  // The count closes the gap the two searches leave: a third loss would change the number.
  EXPECT_NE(in.err.find(": 2 constructs the tagged text cannot carry"), std::string::npos)
      << in.err;
  // pandoc's simple tables read back left-aligned; the pipe table is the
  // one Markdown table that keeps the default alignment.
  Result out = Tool("convert doc.txt back.md --to markdown-simple_tables");
  ASSERT_EQ(out.rc, 0) << out.err;
  // The way back to Markdown has nothing to report, since what could be lost was lost on the way
  // in.
  EXPECT_EQ(out.err, "");
  json before = Normalise(Ast(Data("every-construct.md"), "markdown"));
  json after = Normalise(Ast((dir_ / "back.md").string(), "markdown"));
  // Indented dumps are compared rather than the values, so a failure shows the lines that differ.
  EXPECT_EQ(before.dump(1), after.dump(1)) << Read("back.md");
}

// The paragraph styles a docx holds, in order, as pandoc reads them with
// its styles extension; headings by level, and the metadata title.
std::vector<std::string> Styles(const json& ast) {
  std::vector<std::string> out;
  // The title is metadata and not a block, so the walk would miss it; it is put first, where the
  // document shows it.
  if (ast["meta"].contains("title")) out.emplace_back("title");
  // A std::function, because the lambda calls itself by name for nested divs.
  std::function<void(const json&, const std::string&)> walk = [&](const json& blocks,
                                                                  const std::string& style) {
    for (const json& b : blocks) {
      const std::string t = b["t"];
      if (t == "Div") {
        // A div without a custom-style hands on the style around it, and an inner custom-style
        // replaces the outer one for its own blocks.
        std::string inner = style;
        for (const json& kv : b["c"][0][2])
          if (kv[0] == "custom-style") inner = kv[1];
        walk(b["c"][1], inner);
      } else if (t == "Para" || t == "Plain") {
        out.push_back(style.empty() ? "(body)" : style);
      } else if (t == "Header") {
        out.push_back("heading " + b["c"][0].dump());
      } else {
        // Lists, tables and other blocks are entered by type name alone, and the paragraphs inside
        // them are not visited.
        out.push_back(t);
      }
    }
  };
  walk(ast["blocks"], "");
  return out;
}

TEST_F(Bridge, DocxToTaggedTextAndBackKeepsEveryParagraphStyle) {
  // The docx comes from pandoc itself, so the test starts from a file the tool had no hand in.
  ASSERT_EQ(Shell("pandoc '" + Data("styles.md") + "' -o letter.docx").rc, 0);
  Result in = Tool("convert letter.docx letter.txt");
  ASSERT_EQ(in.rc, 0) << in.err;
  EXPECT_EQ(in.err, "");
  std::string tagged = Read("letter.txt");
  for (const char* tag : {"@Address = ", "@Salutation = ", "@Signature = ", "@Emphasised Quote = ",
                          "@Title = A letter with styles", "@Heading 1 = Heading"})
    EXPECT_NE(tagged.find(tag), std::string::npos) << tag << "\n" << tagged;
  Result out = Tool("convert letter.txt back.docx");
  ASSERT_EQ(out.rc, 0) << out.err;
  std::vector<std::string> before = Styles(Ast("letter.docx", "docx+styles"));
  std::vector<std::string> after = Styles(Ast("back.docx", "docx+styles"));
  EXPECT_EQ(before, after);
  // Two lists that were both empty or cut short would compare equal; the lower bound rules that
  // out.
  EXPECT_GE(before.size(), 9u);
}

TEST_F(Bridge, TheLossReportNamesEachConstructDropped) {
  Result r = Tool("convert '" + Data("one-of-each-loss.html") + "' out.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  // Each text is searched for on its own, so their order is not checked here. The summary counts
  // six constructs while five are spelt out; the sixth, table-widths, is checked among the codes
  // below.
  for (const char* want : {"paragraph 2 (\"An image in a paragraph.\"), character 10: warning: the "
                           "image \"picture.png\" (\"a picture\") was dropped "
                           "[image]",
                           "paragraph 3 (\"A link whose target goes.\"), character 3: warning: the "
                           "link target \"https://example.org/\" was dropped; "
                           "its text is kept [link-target]",
                           "paragraph 8 (\"inner cell\"), character 1: warning: a table inside a "
                           "table cell was dropped; its cells' "
                           "paragraphs are kept in the outer cell [nested-table]",
                           "paragraph 12 (\"A colour the palette lacks.\"), character 3: warning: "
                           "the colour \"#123456\" is not in the host's palette",
                           "paragraph 13 (\"A character with no byte: ?.\"), character 27: "
                           "warning: U+4E2D (\xE4\xB8\xAD) has no Windows-1252 byte; "
                           "\"?\" stands for it [character-without-byte]",
                           "one-of-each-loss.html: 6 constructs the tagged text cannot carry\n"})
    EXPECT_NE(r.err.find(want), std::string::npos) << want << "\n" << r.err;
  // The places are the paragraphs of the file written.
  std::string body = Body(Read("out.txt"));
  EXPECT_NE(body.find("A character with no byte: ?."), std::string::npos) << body;
  // The inner table is gone, but its paragraph follows the outer cell's own as a paragraph of the
  // same cell.
  EXPECT_NE(body.find("outer cell\n\ninner cell"), std::string::npos) << body;

  // With --format json, stderr holds one JSON object a line and no closing summary, which would
  // fail to parse here.
  Result lines = Tool("convert '" + Data("one-of-each-loss.html") + "' out.txt --format json");
  ASSERT_EQ(lines.rc, 0);
  std::vector<std::string> codes;
  std::istringstream stream(lines.err);
  for (std::string line; std::getline(stream, line);) {
    json j = json::parse(line);
    codes.push_back(j["code"]);
    // Paragraphs are counted from 1, so a 0 would mean a loss without a place.
    EXPECT_GT(j["paragraph"].get<int>(), 0);
  }
  // The whole list is compared, so order, repeats and a code too many all count.
  EXPECT_EQ(codes, (std::vector<std::string>{"image", "link-target", "table-widths", "nested-table",
                                             "colour-not-in-palette", "character-without-byte"}));

  // Replaces the output of the runs above with a known text, so that a strict run that wrote the
  // file would show.
  Write("out.txt", "old");
  Result strict = Tool("convert '" + Data("one-of-each-loss.html") + "' out.txt --strict");
  EXPECT_EQ(strict.rc, 1);
  EXPECT_NE(strict.err.find("(--strict: failed)"), std::string::npos) << strict.err;
  EXPECT_EQ(Read("out.txt"), "old");  // nothing written

  // Being quiet silences the losses but does not change the exit code: without --strict they are
  // warnings.
  Result quiet = Tool("convert '" + Data("one-of-each-loss.html") + "' out.txt -q");
  EXPECT_EQ(quiet.rc, 0);
  EXPECT_EQ(quiet.err, "");
}

// One construct a row: the Markdown, the tagged text it becomes, the losses
// it reports, and the Markdown that comes back ("" : the same AST).
struct MappingRow {
  // Doubles as the test's name, so it must stay unique once its punctuation has become
  // underscores.
  const char* construct;
  const char* markdown;
  const char* tagged;
  // The codes in the order reported, joined by blanks, with a repeat for each loss; empty when the
  // construct survives whole.
  const char* losses;
  // When set, it takes the place of the Markdown as the source of the expected AST.
  const char* back;
};

// A style that runs to the end of its paragraph has no closing tag: "*it*" gives "<I>it", while
// the bold in "a **bold** b" is closed by <W0>. In the row of div attributes the class box becomes
// the tag; the identifier is the anchor lost, and the class wide and x=1 are the two attributes
// lost.
const MappingRow kMapping[] = {
    {"heading", "# Head\n", "@Heading 1 = Head", "", ""},
    {"heading level 3", "### Deep\n", "@Heading 3 = Deep", "", ""},
    {"heading identifier", "# Head {#mine}\n", "@Heading 1 = Head", "anchor", "# Head\n"},
    {"div attributes", "::: {#d .box .wide x=1}\np\n:::\n", "@box = p",
     "anchor attribute attribute", "::: {custom-style=\"box\"}\np\n:::\n"},
    {"custom-style", "::: {custom-style=\"Note Box\"}\nboxed\n:::\n", "@Note Box = boxed", "", ""},
    {"div class", "::: sidebar\naside\n:::\n", "@sidebar = aside", "",
     "::: {custom-style=\"sidebar\"}\naside\n:::\n"},
    {"Strong", "a **bold** b\n", "a <B>bold<W0> b", "", ""},
    {"Strong holding Emph", "**a *b* c**\n", "<B>a <I>b<I*> c", "", ""},
    {"Emph", "*it*\n", "<I>it", "", ""},
    {"Underline", "[u]{.underline}\n", "<U>u", "", ""},
    {"Strikeout", "~~x~~\n", "<X>x", "", ""},
    {"Superscript", "x^2^\n", "x<^>2", "", ""},
    {"Subscript", "H~2~O\n", "H<V>2<^*>O", "", ""},
    {"SmallCaps", "[sc]{.smallcaps}\n", "<S>sc", "", ""},
    {"font", "[f]{font=\"Helvetica\"}\n", "<F\"Helvetica\">f", "", ""},
    {"size", "[s]{font-size=\"14\"}\n", "<P14>s", "", ""},
    {"colour", "[c]{colour=\"#ff0000\"}\n", "<C5,5,0,255,0,0>c", "", ""},
    {"Note", "a[^1] b\n\n[^1]: note\n", "a<$Fnote> b", "", ""},
    {"index", "a[]{.index term=\"Term\"} b\n", "a<$XTerm> b", "", ""},
    {"LineBreak", "a\\\nb\n", "a<R>\nb", "", ""},
    {"SoftBreak", "a\nb\n", "a b", "", "a b\n"},
    {"Quoted", "\"q\" and 'r'\n", "<@147>q<@148> and <@145>r<@146>", "", ""},
    {"Code", "`c d`\n", "<F\"Courier\">c d", "", ""},
    {"Table", "| A | B |\n|---|---|\n| 1 | 2 |\n",
     "@Z_TBL_BEG = \n\n@Z_TBL_HEAD = \n\n@Z_TBL_ROW_BEG = \n\n@Z_TBL_CELL_BEG = \n\nA\n\n"
     "@Z_TBL_CELL_END = \n\n@Z_TBL_CELL_BEG = \n\nB\n\n@Z_TBL_CELL_END = \n\n"
     "@Z_TBL_ROW_END = \n\n@Z_TBL_BODY = \n\n@Z_TBL_ROW_BEG = \n\n@Z_TBL_CELL_BEG = \n\n1\n\n"
     "@Z_TBL_CELL_END = \n\n@Z_TBL_CELL_BEG = \n\n2\n\n@Z_TBL_CELL_END = \n\n"
     "@Z_TBL_ROW_END = \n\n@Z_TBL_END = ",
     "", ""},
    {"BulletList", "- a\n- b\n", "@List Bullet = <@149>\ta\n\n@List Bullet = <@149>\tb", "", ""},
    {"nested list", "- a\n    - b\n", "@List Bullet = <@149>\ta\n\n@List Bullet 2 = <@149>\tb", "",
     ""},
    {"OrderedList", "3. a\n4. b\n", "@List Number = 3.\ta\n\n@List Number = 4.\tb", "", ""},
    {"Link", "[text](http://x.org)\n", "text", "link-target", "text\n"},
    {"Image", "a ![alt](p.png) b\n", "a b", "image", "a b\n"},
    {"BlockQuote", "> q\n", "@Block Text = q", "", ""},
    {"CodeBlock", "```\nx\n  y\n```\n", "@Source Code = <F\"Courier\">x<R>\n  y", "", ""},
    {"DefinitionList", "T\n:   d\n", "@Definition Term = T\n\n@Definition = d", "", ""},
    {"title", "---\ntitle: T\n---\n\nbody\n", "@Title = T\n\nbody", "", ""},
    {"character without a byte", "\xE4\xB8\xAD\n", "?", "character-without-byte", "?\n"},
    {"HorizontalRule", "a\n\n---\n\nb\n", "a\n\nb", "horizontal-rule", "a\n\nb\n"},
    {"Math", "$x^2$\n", "x^2", "math", "x^2\n"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MappingRow. Without it a failure would print the row as raw bytes.
void PrintTo(const MappingRow& row, std::ostream* os) { *os << row.construct; }

// Bridge brings the scratch folder and the skip when pandoc is absent, and the interface brings
// GetParam. SetUp and TearDown run once for each row.
class Mapping : public Bridge, public ::testing::WithParamInterface<MappingRow> {};

TEST_P(Mapping, BothWays) {
  const MappingRow& row = GetParam();
  Write("row.md", row.markdown);
  Result in = Tool("convert row.md row.txt --format json");
  ASSERT_EQ(in.rc, 0) << in.err;
  EXPECT_EQ(Body(Read("row.txt")), row.tagged);
  std::string codes;
  // A construct without losses leaves stderr empty, so the loop does not run and the codes stay
  // "".
  std::istringstream lines(in.err);
  for (std::string line; std::getline(lines, line);)
    codes += (codes.empty() ? "" : " ") + json::parse(line)["code"].get<std::string>();
  EXPECT_EQ(codes, row.losses);

  Result out = Tool("convert row.txt back.md --to markdown-simple_tables");
  ASSERT_EQ(out.rc, 0) << out.err;
  // The first conversion has read row.md by now, so it can be overwritten. For a soft break the
  // file turns from "a\nb" into "a b", whose AST is what must come back.
  if (*row.back != '\0') Write("row.md", row.back);
  // The ASTs are compared as they are, without Normalise; a loss has to be spelt out in the row's
  // last field.
  EXPECT_EQ(Ast("row.md", "markdown").dump(1), Ast("back.md", "markdown").dump(1))
      << Read("back.md");
}

// GoogleTest takes only letters, digits and underscores in a test name: "Strong holding Emph"
// becomes Strong_holding_Emph.
INSTANTIATE_TEST_SUITE_P(Bridge, Mapping, ::testing::ValuesIn(kMapping),
                         [](const ::testing::TestParamInfo<MappingRow>& row) {
                           std::string name;
                           for (const char* c = row.param.construct; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

}  // namespace
}  // namespace tagtext

namespace tagtext {
namespace {

// The faults the way out had, each from tagged text a host writes.
TEST_F(Bridge, OneBoldRunHoldingAnItalicIsOneStrong) {
  // The italic opens and closes inside the bold. Closing the bold at each change would split it
  // into several runs, whose asterisks would meet in the Markdown.
  Write("bold.txt", "@Z_STYLE70 = \r\n\r\n<B>bold <I>and italic<I*> text<M> after\r\n\r\n");
  Result r = Tool("import bold.txt -o bold.md");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(Read("bold.md").find("**bold *and italic* text** after"), std::string::npos)
      << Read("bold.md");
  json ast = Ast("bold.md", "markdown");
  const json& inlines = ast["blocks"][0]["c"];
  // An assertion, as the checks after it read on in the same list.
  ASSERT_EQ(inlines[0]["t"], "Strong") << inlines.dump();
  EXPECT_EQ(inlines[1]["t"], "Space");
  EXPECT_EQ(inlines.size(), 3u) << inlines.dump();                   // Strong, Space, Str
  EXPECT_EQ(ast.dump().find('*'), std::string::npos) << ast.dump();  // no literal asterisks
}

TEST_F(Bridge, FootnoteAndIndexItemsDoNotFuseWithTheText) {
  Write("items.txt", "word<$Fthe note> next<$Xterm> word\r\n\r\n");
  Result r = Tool("import items.txt -o items.md");
  ASSERT_EQ(r.rc, 0) << r.err;
  std::string md = Read("items.md");
  EXPECT_NE(md.find("word[^1] next[]{.index term=\"term\"} word"), std::string::npos) << md;
  EXPECT_NE(md.find("[^1]: the note"), std::string::npos) << md;
  json ast = Ast("items.md", "markdown");
  // The inlines are Str "word", Note, Space, Str "next", Span, Space, Str "word", so the note is
  // at 1 and the index entry at 4. Either one fused with the text beside it would shift these
  // places.
  const json& inlines = ast["blocks"][0]["c"];
  EXPECT_EQ(inlines[1]["t"], "Note");
  EXPECT_EQ(inlines[4]["t"], "Span");
  EXPECT_EQ(inlines[4]["c"][1], json::array());  // no text of the term in the body
}

TEST_F(Bridge, ParagraphTagsAreStylesInDocxAndTheTitleIsTheDocumentTitle) {
  Write("tags.txt",
        "@Title = The title\r\n\r\n@Heading = Heading\r\n\r\n@Address = A street\r\n\r\n"
        "Body\r\n\r\n@Title = A second title paragraph\r\n\r\n");
  Result r = Tool("convert tags.txt tags.docx");
  ASSERT_EQ(r.rc, 0) << r.err;
  json ast = Ast("tags.docx", "docx+styles");
  // The title is a list of inlines, and "The" is the first word of "The title".
  EXPECT_EQ(ast["meta"]["title"]["c"][0]["c"], "The") << ast["meta"].dump();
  // Only the first @Title becomes metadata; the second stays a paragraph of style Title. @Heading
  // counts as level 1, and the untagged paragraph comes out as Body Text.
  EXPECT_EQ(Styles(ast),
            (std::vector<std::string>{"title", "heading 1", "Address", "Body Text", "Title"}));
  Result md = Tool("import tags.txt --to markdown");
  // 23 is the length of the literal, so the two must change together.
  EXPECT_EQ(md.out.compare(0, 23, "---\ntitle: The title\n--"), 0) << md.out;
  // The profile names the title tag.
  Write("title.json", R"({"title": "Address"})");
  // With Address as the title tag, "A street" becomes the title, and its first word is "A".
  Result named = Tool("import tags.txt --to pandoc --host title.json");
  EXPECT_EQ(json::parse(named.out)["meta"]["title"]["c"][0]["c"], "A") << named.out;
  // Without a title paragraph the page is named after the file, and pandoc
  // has nothing to warn of.
  Write("untitled.txt", "Body\r\n\r\n");
  Result html = Tool("import untitled.txt -o untitled.html");
  EXPECT_EQ(html.rc, 0);
  EXPECT_EQ(html.err, "");
  EXPECT_NE(Read("untitled.html").find("<title>untitled</title>"), std::string::npos);
}

// A numbered list starts at its first marker's number; one that no list
// start holds starts it at the largest, never at a number wrapped round.
TEST_F(Bridge, AListStartsAtItsFirstMarkersNumber) {
  // The second and third rows sit on either side of the limit: 2147483647 is the largest 32-bit
  // signed number and is kept, while one more is held at it. The last row is far beyond it.
  const struct {
    const char* marker;
    int64_t start;
  } rows[] = {{"3.", 3},
              {"2147483647.", 2147483647},
              {"2147483648.", 2147483647},
              {"99999999999.", 2147483647}};
  for (const auto& row : rows) {
    Write("list.txt", std::string("@List Number = ") + row.marker + "\ta\r\n\r\n");
    Result r = Tool("import list.txt --to pandoc");
    ASSERT_EQ(r.rc, 0) << r.err;
    // A copy, not a reference: the parsed document is a temporary that is gone after this
    // statement.
    const json list = json::parse(r.out)["blocks"][0];
    ASSERT_EQ(list["t"], "OrderedList") << r.out;
    // An OrderedList's "c" begins with the list's attributes, whose first item is the start
    // number.
    EXPECT_EQ(list["c"][0][0], row.start) << row.marker;
  }
}

TEST_F(Bridge, AMissingPandocNamesThePackage) {
  // The first conversion runs with the real pandoc. It shows that the input is good and leaves
  // doc.txt for the way out further down.
  Write("doc.md", "text\n");
  Result r = Tool("convert doc.md doc.txt");
  ASSERT_EQ(r.rc, 0);
  // The variable is set for this one command, which is why the line goes through Shell with the
  // tool's full path.
  Result missing = Shell("TAGTEXT_PANDOC=/nonexistent/pandoc '" TAGTEXT_BINARY_DIR
                         "/cli/tagtext' convert doc.md out.txt");
  EXPECT_EQ(missing.rc, 1);
  EXPECT_EQ(missing.err,
            "tagtext: doc.md: pandoc is not installed (\"/nonexistent/pandoc\" was not found): "
            "install the Debian package pandoc (apt-get install pandoc)\n");
  EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
  // Here pandoc is wanted for writing, not reading, and its absence must be told just the same.
  Result out = Shell("TAGTEXT_PANDOC=/nonexistent/pandoc '" TAGTEXT_BINARY_DIR
                     "/cli/tagtext' convert doc.txt out.docx");
  EXPECT_EQ(out.rc, 1);
  EXPECT_NE(out.err.find("install the Debian package pandoc"), std::string::npos) << out.err;
}

TEST_F(Bridge, FileNamesAreNeverInterpreted) {
  // A name that a shell would run and pandoc would take for an option,
  // handed over by the glob of the test's shell, which interprets nothing.
  Write("-o $(touch pwned);`touch pwned2`.md", "# Odd\n");
  // The shell expands the glob to the one matching name and does not parse the result again, so
  // the tool receives the blanks, the backquotes and the $( ) as plain characters.
  Result r = Tool("convert ./-o*.md out.txt");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Body(Read("out.txt")), "@Heading 1 = Odd");
  // The glob needs the file to exist already, so the way back writes over the source.
  Result back = Tool("convert out.txt ./-o*.md");
  EXPECT_EQ(back.rc, 0) << back.err;
  EXPECT_EQ(Read("-o $(touch pwned);`touch pwned2`.md"), "# Odd\n");
  // Commands run in the scratch folder, so a touch that got executed would leave its file here.
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists(dir_ / "pwned2"));
}

TEST_F(Bridge, PandocJsonExportsAndAStyleMapNamesTheTags) {
  ASSERT_EQ(Shell("printf '# Head\\n\\n- item\\n\\n> quoted\\n' | pandoc -t json > doc.json").rc,
            0);
  // The headings are listed by level, so Chapter is level 1. "bullet" replaces the marker put
  // before an item, which is why the text below has "-" and not <@149>.
  Write("map.json", R"({"headings": ["Chapter", "Section", "H3", "H4", "H5", "H6"],
    "bulletList": ["Bullet"], "blockQuote": "Quote", "bullet": "-"})");
  Result r = Tool("export doc.json --style-map map.json");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Body(r.out), "@Chapter = Head\n\n@Bullet = -\titem\n\n@Quote = quoted");
  Write("doc.txt", r.out);
  // The same map is needed on the way back: it is what ties Chapter, Bullet and Quote to a
  // heading, a list and a block quote.
  Result back = Tool("import doc.txt --to markdown --style-map map.json");
  EXPECT_EQ(back.out, "# Head\n\n-   item\n\n> quoted\n") << back.err;

  Result example =
      Tool("export doc.json --style-map '" TAGTEXT_SOURCE_DIR "/examples/style-map.json'");
  EXPECT_EQ(example.rc, 0) << example.err;
  EXPECT_EQ(Body(example.out), "@Chapter = Head\n\n@Bullet = <@150>\titem\n\n@Extract = quoted");

  // From a pipe, both kinds of JSON.
  Write("x.md", "x\n");
  // A "-" reads standard input. The first export receives pandoc's JSON and the last the tool's
  // own, made by the import between them, so export has to tell the two apart by their content.
  Result piped = Shell(
      "pandoc -t json x.md | '" TAGTEXT_BINARY_DIR "/cli/tagtext' export - | '" TAGTEXT_BINARY_DIR
      "/cli/tagtext' import - --to json | '" TAGTEXT_BINARY_DIR "/cli/tagtext' export -");
  EXPECT_EQ(piped.rc, 0) << piped.err;
  EXPECT_EQ(Body(piped.out), "x");

  // The other style lists hold one tag name for each depth; a bare string in that place must be
  // refused with its JSON path.
  Write("bad.json", R"({"bulletList": "Bullet"})");
  Result bad = Tool("export doc.json --style-map bad.json");
  EXPECT_EQ(bad.rc, 1);
  EXPECT_EQ(bad.err, "tagtext: bad.json: /bulletList: wants a list of tag names, one a depth\n");
  // The blocks are valid, so the version by itself is the reason for the refusal.
  Write("notpandoc.json", R"({"pandoc-api-version": [1, 17], "blocks": []})");
  Result old = Tool("export notpandoc.json");
  EXPECT_EQ(old.rc, 1);
  EXPECT_NE(old.err.find("/pandoc-api-version: is [1,17]"), std::string::npos) << old.err;
}

// pandoc's JSON that is not what pandoc writes: a message with its JSON
// path, exit 1, and no file, whatever the fault.
TEST_F(Bridge, ABrokenAstIsAFaultWithItsPlace) {
  // Each AST is paired with the message it must give, and an empty message marks one that is
  // accepted. A path is read from the root: /blocks/0/c/0/c/0/2/0 is the first block, its first
  // inline, a Span, then that Span's attribute, its list of pairs and the first pair, [1], which
  // lacks a value.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"pandoc-api-version":[1,22],"blocks":{}})", "/blocks: wants a list"},
      {R"({"pandoc-api-version":[1,22],"blocks":[{"c":1}]})",
       "/blocks/0: wants an element with \"t\""},
      {R"({"pandoc-api-version":[1,22],"blocks":[{"t":"Para"}]})", "/blocks/0: has no \"c\""},
      {R"({"pandoc-api-version":[1,22],"blocks":[{"t":"Para","c":[{"t":"Str","c":5}]}]})",
       "/blocks/0/c/0/c: wants a string"},
      {R"({"pandoc-api-version":[1,22],"blocks":[{"t":"Header","c":[1]}]})",
       "/blocks/0/c: wants a list of at least 2 elements"},
      {R"({"pandoc-api-version":[1,22],"blocks":[{"t":"Table","c":[[],[],[],[],[],[]]}]})",
       "/blocks/0/c/3: wants a list of at least 2 elements"},
      {R"({"pandoc-api-version":[1,22],"blocks":[{"t":"Para","c":[{"t":"Span","c":[["",[],[[1]]],[]]}]}]})",
       "/blocks/0/c/0/c/0/2/0: wants a list of at least 2 elements"},
      {R"({"pandoc-api-version":[1,22],"blocks":[{"t":"Para","c":[{"t":"Image","c":[["",[],[]],[{"t":"Str"}],["u",""]]}]}]})",
       ""},
      {R"({"pandoc-api-version":"1.22","blocks":[]})", "/pandoc-api-version: is \"1.22\""},
      {R"({"blocks":[],"meta":{"title":{"t":"MetaInlines","c":{}}}})",
       "/: has no \"pandoc-api-version\""},
  };
  for (const auto& [ast, message] : cases) {
    Write("broken.json", ast);
    // An accepted AST may leave an out.txt, which would fail the check for absence in the next
    // case.
    fs::remove(dir_ / "out.txt");
    Result r = Tool("export broken.json -o out.txt -q");
    if (*message == '\0') {
      EXPECT_EQ(r.rc, 0) << ast << "\n" << r.err;
      continue;
    }
    EXPECT_EQ(r.rc, 1) << ast;
    // The message is expected although -q is given: it silences losses, not faults.
    EXPECT_NE(r.err.find(std::string("broken.json: not pandoc's JSON: ") + message),
              std::string::npos)
        << ast << "\n"
        << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.txt")) << ast;
  }
}

}  // namespace
}  // namespace tagtext
