// The HTML preview and the pandoc writer, on documents built in the model.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli/formats/html_preview.h"
#include "cli/formats/pandoc_writer.h"
#include "cli/model/document_json.h"
#include "cli/pandoc/style_map.h"
#include "cli/support/host_text.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

using nlohmann::json;

// Builds the model from JSON text. Malformed JSON makes json::parse throw, which ends the test,
// while a document that FromJson turns down is recorded as a failed expectation with its error,
// and the test goes on with whatever doc then holds.
tool::Document Doc(const char* jsonText, const host::HostSettings& host = {}) {
  tool::Document doc;
  std::string error;
  EXPECT_TRUE(tool::FromJson(json::parse(jsonText), host, doc, &error)) << error;
  return doc;
}

// Hostile text everywhere a file or a host can put it.
constexpr const char kHostile[] = R"({"paragraphs":[
  {"tag":"x\"><script>alert(1)</script>","label":"<img src=x onerror=alert(2)>","content":[
    {"kind":"text","text":"</p><script>alert(3)</script> & 'quoted' \"double\""},
    {"kind":"format","font":{"id":666}},{"kind":"text","text":"styled"},
    {"kind":"item","letter":"E","content":[{"kind":"object","handle":9}]},
    {"kind":"text","text":"\u0081"}]},
  {"tag":"\u0001\u0002","table":"Z_TBL_BEG"}]})";

// Host text is looked at sixteen or eight bytes at a time where it can be:
// every byte, at every place of a long run (two windows of sixteen and a
// word of eight) and beside every other across the edges of each, comes out
// as it does alone.
TEST(HtmlPreview, EscapesEveryByteWhereverItStandsInALongRun) {
  auto html = [](const std::string& text) {
    std::string out;
    tool::AppendHtmlFromHost(text, out);
    return out;
  };
  auto alone = [&](int byte) { return html(std::string(1, static_cast<char>(byte))); };
  const std::string run(45, 'a');
  for (int b = 0; b < 256; ++b)
    for (size_t at = 0; at < run.size(); ++at) {
      std::string text = run;
      text[at] = static_cast<char>(b);
      ASSERT_EQ(html(text), run.substr(0, at) + alone(b) + run.substr(at + 1)) << b << " at " << at;
    }
  for (size_t edge : {7, 15, 31, 39})
    for (int b = 0; b < 256; ++b)
      for (int c = 0; c < 256; ++c) {
        std::string text = run;
        text[edge] = static_cast<char>(b);
        text[edge + 1] = static_cast<char>(c);
        ASSERT_EQ(html(text), run.substr(0, edge) + alone(b) + alone(c) + run.substr(edge + 2))
            << b << " " << c << " at " << edge;
      }
}

// The page around every body, to the byte but for the style sheet between
// kAfterTitle and kAfterStyle: the head with the title escaped, the switch
// of the tag names, and the end.
constexpr const char kPageTop[] =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<meta "
    "http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
    "'unsafe-inline'\">\n<title>";
constexpr const char kAfterTitle[] = "</title>\n<style>";
constexpr const char kAfterStyle[] =
    "</style>\n</head>\n<body>\n<input type=\"checkbox\" id=\"show-tags\" checked><label "
    "class=\"switch\" for=\"show-tags\">tag names</label>\n<main>\n";
constexpr const char kPageEnd[] = "</main>\n</body>\n</html>\n";

// A page's body, what stands between <main> and </main>; a frame that is
// not the frame above to the byte fails the test.
std::string Body(const std::string& page, const std::string& escapedTitle) {
  const std::string top = kPageTop + escapedTitle + kAfterTitle;
  const size_t style = page.find("</style>");
  const size_t main = style == std::string::npos ? style : style + std::strlen(kAfterStyle);
  const size_t end = page.size() - std::min(page.size(), std::strlen(kPageEnd));
  EXPECT_EQ(page.substr(0, top.size()), top);
  EXPECT_EQ(page.substr(style == std::string::npos ? 0 : style, std::strlen(kAfterStyle)),
            kAfterStyle);
  EXPECT_EQ(page.substr(end), kPageEnd);
  if (style == std::string::npos || main > end) return page;
  return page.substr(main, end - main);
}

// The style sheet, between the frame's parts: the rule the switch of the tag
// names rests on, and nothing fetched from elsewhere.
TEST(HtmlPreview, TheStyleSheetHidesTagNamesByTheSwitchAndFetchesNothing) {
  const std::string page = tool::HtmlPreview(tool::Document{}, tool::ToolProfile{}, "t");
  EXPECT_EQ(Body(page, "t"), "");
  const size_t from = page.find(kAfterTitle), to = page.find("</style>");
  ASSERT_LT(from, to);
  const std::string sheet = page.substr(from, to - from);
  EXPECT_NE(sheet.find("\n#show-tags:not(:checked) ~ main .tag-name { display: none; }\n"),
            std::string::npos);
  for (const char* fetch : {"url(", "@import", "http"})
    EXPECT_EQ(sheet.find(fetch), std::string::npos) << fetch;
}

tool::ToolProfile HostileHost() {
  tool::ToolProfile profile;
  profile.host.fonts.push_back({"Evil';}</style><script>x</script>", 9, 666, 1});
  profile.host.objectTexts[9] = "<iframe src=//x>";
  return profile;
}

tool::StyleMap OwnMap() {
  tool::StyleMap own;
  std::string error;
  EXPECT_TRUE(tool::ApplyStyleMap(
      nlohmann::json::parse(R"({"headings":["Chapter","Section","H3","H4","H5","H6"],
                                "blockQuote":"Quote","codeBlock":"Listing"})"),
      own, &error))
      << error;
  return own;
}

// One paragraph of text "x" with the tag given.
std::string Tagged(const char* tag) {
  return std::string(R"({"paragraphs":[{"tag":")") + tag +
         R"(","content":[{"kind":"text","text":"x"}]}]})";
}

struct PageCase {
  const char* name;
  std::string document;  // the model's JSON
  std::string body;      // the whole page between <main> and </main>
  bool hostileHost = false;
  bool ownMap = false;
  const char* title = "t";
  const char* escapedTitle = "t";
};

// A C++ literal of a text, for a failure message that can be read and, once
// checked by eye, taken as the expected body.
std::string Literal(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n\"\n\"";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

const PageCase kPages[] = {
    {"hostile text everywhere a file or a host can put it", kHostile,
     "<div class=\"paragraph tag-x___script_alert_1___script_\" "
     "data-tag=\"x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\"><span "
     "class=\"tag-name\">x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;</span><p><span "
     "class=\"label\">&lt;img src=x "
     "onerror=alert(2)&gt;</span>&lt;/p&gt;&lt;script&gt;alert(3)&lt;/script&gt; &amp; "
     "&#39;quoted&#39; &quot;double&quot;<span "
     "style=\"font-family:'Evilstylescriptxscript';\">styled</span><span class=\"item\" "
     "data-code=\"6\"><span class=\"item-letter\">E</span><span class=\"object\">&lt;iframe "
     "src=//x&gt;</span></span><span "
     "style=\"font-family:'Evilstylescriptxscript';\">\uFFFD</span></p></div>\n"
     "<table class=\"tagged\">\n"
     "</table>\n",
     true, false, "<title>", "&lt;title&gt;"},
    {"formatting, items, breaks and tables", R"({"paragraphs":[
    {"tag":"Heading","content":[{"kind":"text","text":"Title"}]},
    {"tag":"Z","label":"Note","content":[{"kind":"format","font":"Courier","size":9.5,"weight":7,"style":"IX^","inherit":"",
       "colour":{"palette":2}},{"kind":"text","text":"a"},{"kind":"code","code":"line-break"},
       {"kind":"code","code":"tab"},{"kind":"code","code":"fixed-space"},
       {"kind":"item","letter":"I","content":[{"kind":"text","text":"entry"}]}]},
    {"table":"Z_TBL_BEG"},{"table":"Z_TBL_ROW_BEG"},{"table":"Z_TBL_CELL_BEG"},
    {"tag":"Table Text","content":[{"kind":"text","text":"cell one"}]},
    {"table":"Z_TBL_CELL_END"},{"table":"Z_TBL_CELL_BEG"},
    {"tag":"Table Text","content":[{"kind":"text","text":"cell two"}]},
    {"table":"Z_TBL_CELL_END"},{"table":"Z_TBL_ROW_END"},{"table":"Z_TBL_END"}]})",
     "<div class=\"paragraph tag-Heading\" data-tag=\"Heading\"><span "
     "class=\"tag-name\">Heading</span><h1>Title</h1></div>\n"
     "<div class=\"paragraph tag-Z\" data-tag=\"Z\"><span class=\"tag-name\">Z</span><p><span "
     "class=\"label\">Note</span><span "
     "style=\"font-family:'Courier';font-size:9.5pt;font-weight:700;font-style:italic;text-"
     "decoration:line-through;vertical-align:super;font-size:smaller;color:#ff0000;\">a</"
     "span><br><span "
     "style=\"font-family:'Courier';font-size:9.5pt;font-weight:700;font-style:italic;text-"
     "decoration:line-through;vertical-align:super;font-size:smaller;color:#ff0000;\"><span "
     "class=\"tab\">\t</span></span><span "
     "style=\"font-family:'Courier';font-size:9.5pt;font-weight:700;font-style:italic;text-"
     "decoration:line-through;vertical-align:super;font-size:smaller;color:#ff0000;\">&nbsp;</"
     "span><span class=\"item\" data-code=\"0\"><span "
     "class=\"item-letter\">I</span>entry</span></p></div>\n"
     "<table class=\"tagged\">\n"
     "<tr><td><div class=\"paragraph tag-Table_Text\" data-tag=\"Table Text\"><span "
     "class=\"tag-name\">Table Text</span><p>cell one</p></div>\n"
     "</td><td><div class=\"paragraph tag-Table_Text\" data-tag=\"Table Text\"><span "
     "class=\"tag-name\">Table Text</span><p>cell two</p></div>\n"
     "</td></tr>\n"
     "</table>\n"},
    // Runs whose formatting differs in one field only, and comes back: each
    // run in its own.
    {"each run in its own formatting", R"({"paragraphs":[{"content":[
    {"kind":"format","style":"I","inherit":""},{"kind":"text","text":"a"},
    {"kind":"format","style":"U","inherit":""},{"kind":"text","text":"b"},
    {"kind":"format","style":"I","inherit":""},{"kind":"text","text":"c"},
    {"kind":"format","style":"I","inherit":"","size":8},{"kind":"text","text":"d"},
    {"kind":"format","style":"I","inherit":"","size":9},{"kind":"text","text":"e"},
    {"kind":"format","style":"","inherit":""},{"kind":"text","text":"f"},
    {"kind":"format","style":"U","inherit":""},{"kind":"text","text":"g"}]}]})",
     "<div class=\"paragraph untagged\" data-tag=\"\"><span class=\"tag-name\">(no "
     "tag)</span><p><span style=\"font-style:italic;\">a</span><span "
     "style=\"text-decoration:underline;\">b</span><span "
     "style=\"font-style:italic;\">c</span><span "
     "style=\"font-size:8pt;font-style:italic;\">d</span><span "
     "style=\"font-size:9pt;font-style:italic;\">e</span>f<span "
     "style=\"text-decoration:underline;\">g</span></p></div>\n"},
    // Notes stand at the end, numbered, each with its way back; an index
    // entry is a marker, its term no text of the paragraph.
    {"notes at the end and index markers", R"({"paragraphs":[
    {"tag":"Body","label":"L1","content":[{"kind":"text","text":"one"},
       {"kind":"item","letter":"F","content":[{"kind":"text","text":"first note"}]},
       {"kind":"text","text":" two"},
       {"kind":"item","letter":"X","content":[{"kind":"text","text":"Term <b>"}]},
       {"kind":"text","text":" three"},
       {"kind":"item","letter":"F","content":[{"kind":"text","text":"second note"}]}]}]})",
     "<div class=\"paragraph tag-Body\" data-tag=\"Body\"><span "
     "class=\"tag-name\">Body</span><p><span class=\"label\">L1</span>one<sup "
     "class=\"note-ref\"><a href=\"#note-1\" id=\"ref-1\">1</a></sup> two<span "
     "class=\"index-entry\" data-term=\"Term &lt;b&gt;\" title=\"index: Term &lt;b&gt;\" "
     "role=\"note\" aria-label=\"index entry: Term &lt;b&gt;\"></span> three<sup "
     "class=\"note-ref\"><a href=\"#note-2\" id=\"ref-2\">2</a></sup></p></div>\n"
     "<section class=\"notes\">\n"
     "<ol>\n"
     "<li id=\"note-1\">first note <a class=\"note-back\" href=\"#ref-1\" aria-label=\"back to the "
     "text\">\u21A9</a></li>\n"
     "<li id=\"note-2\">second note <a class=\"note-back\" href=\"#ref-2\" aria-label=\"back to "
     "the text\">\u21A9</a></li>\n"
     "</ol>\n"
     "</section>\n"},
    // Tags take the structure the style map gives them, with the tag name
    // still in the margin: the default map, and a map of one's own.
    {"Heading 1, default map", Tagged("Heading 1"),
     "<div class=\"paragraph tag-Heading_1\" data-tag=\"Heading 1\"><span "
     "class=\"tag-name\">Heading 1</span><h1>x</h1></div>\n"},
    {"Heading 3, default map", Tagged("Heading 3"),
     "<div class=\"paragraph tag-Heading_3\" data-tag=\"Heading 3\"><span "
     "class=\"tag-name\">Heading 3</span><h3>x</h3></div>\n"},
    {"Title, default map", Tagged("Title"),
     "<div class=\"paragraph tag-Title\" data-tag=\"Title\"><span "
     "class=\"tag-name\">Title</span><h1>x</h1></div>\n"},
    {"Heading, default map", Tagged("Heading"),
     "<div class=\"paragraph tag-Heading\" data-tag=\"Heading\"><span "
     "class=\"tag-name\">Heading</span><h1>x</h1></div>\n"},
    {"Block Text, default map", Tagged("Block Text"),
     "<div class=\"paragraph tag-Block_Text\" data-tag=\"Block Text\"><span "
     "class=\"tag-name\">Block Text</span><blockquote>x</blockquote></div>\n"},
    {"Source Code, default map", Tagged("Source Code"),
     "<div class=\"paragraph tag-Source_Code\" data-tag=\"Source Code\"><span "
     "class=\"tag-name\">Source Code</span><pre><code>x</code></pre></div>\n"},
    {"Body, default map", Tagged("Body"),
     "<div class=\"paragraph tag-Body\" data-tag=\"Body\"><span "
     "class=\"tag-name\">Body</span><p>x</p></div>\n"},
    {"Chapter, own map", Tagged("Chapter"),
     "<div class=\"paragraph tag-Chapter\" data-tag=\"Chapter\"><span "
     "class=\"tag-name\">Chapter</span><h1>x</h1></div>\n",
     false, true},
    {"Section, own map", Tagged("Section"),
     "<div class=\"paragraph tag-Section\" data-tag=\"Section\"><span "
     "class=\"tag-name\">Section</span><h2>x</h2></div>\n",
     false, true},
    {"Quote, own map", Tagged("Quote"),
     "<div class=\"paragraph tag-Quote\" data-tag=\"Quote\"><span "
     "class=\"tag-name\">Quote</span><blockquote>x</blockquote></div>\n",
     false, true},
    {"Listing, own map", Tagged("Listing"),
     "<div class=\"paragraph tag-Listing\" data-tag=\"Listing\"><span "
     "class=\"tag-name\">Listing</span><pre><code>x</code></pre></div>\n",
     false, true},
    {"Block Text, own map", Tagged("Block Text"),
     "<div class=\"paragraph tag-Block_Text\" data-tag=\"Block Text\"><span "
     "class=\"tag-name\">Block Text</span><p>x</p></div>\n",
     false, true},
};

TEST(HtmlPreview, WritesEachDocumentAsItsWholePage) {
  const tool::StyleMap own = OwnMap();
  for (const PageCase& c : kPages) {
    const std::string page = tool::HtmlPreview(Doc(c.document.c_str()),
                                               c.hostileHost ? HostileHost() : tool::ToolProfile{},
                                               c.title, c.ownMap ? own : tool::StyleMap());
    const std::string body = Body(page, c.escapedTitle);
    EXPECT_EQ(body, c.body) << c.name << "\n" << Literal(body);
  }
}

// Whatever a file or a host brings, nothing of it becomes markup anywhere on
// the page, head and style sheet included.
TEST(HtmlPreview, NothingAFileOrHostBringsBecomesMarkup) {
  const std::string html = tool::HtmlPreview(Doc(kHostile), HostileHost(), "<title>");
  for (const char* markup : {"<script", "<img", "<iframe", "onerror=alert(2)>", "</style><"})
    EXPECT_EQ(html.find(markup), std::string::npos) << markup;
  EXPECT_EQ(html.find("http"), html.find("http-equiv"));  // no external resource
}

// The one-pass host text writer against its plain twin, the UTF-8 of the
// host text escaped: every byte alone, and random texts.
TEST(HtmlPreview, WritesHostTextAsEscapedUtf8) {
  std::vector<std::string> texts;
  texts.reserve(256);
  for (int c = 0; c < 256; ++c) texts.emplace_back(1, static_cast<char>(c));
  std::mt19937 rng(11);
  for (int i = 0; i < 2000; ++i) {
    std::string& t = texts.emplace_back();
    for (size_t n = rng() % 24; n > 0; --n)
      t += static_cast<char>(rng() % 2 == 0 ? 32 + rng() % 95 : rng() % 256);
  }
  for (const std::string& t : texts) {
    std::string oneStep;
    tool::AppendHtmlFromHost(t, oneStep);
    ASSERT_EQ(oneStep, tool::EscapeHtml(tool::Utf8FromHost(t))) << host::QuoteText(t);
  }
}

TEST(HtmlPreview, TablesNestedThousandsDeepStayShallow) {
  tool::Document doc;
  // 20000 tables are begun and none is ended, so each one nests in the one before it. A writer
  // that went one call deeper per table without a limit could run out of stack.
  for (int i = 0; i < 20000; ++i) doc.paragraphs.emplace_back().tableFlags = stream::kTableBegin;
  std::string html = tool::HtmlPreview(doc, tool::ToolProfile{}, "t");
  size_t tables = 0;
  for (size_t at = html.find("<table"); at != std::string::npos; at = html.find("<table", at + 1))
    ++tables;
  // The preview stops opening tables at 50 levels, however many the document begins.
  EXPECT_EQ(tables, 50u);
  EXPECT_EQ(tool::PandocDocument(doc, tool::ToolProfile{})["blocks"].size(), 1u);
}

// Passes the tree through the real pandoc by way of two scratch files. The stream is a temporary,
// so it is closed at the end of its statement and the JSON is complete on disk before the command
// starts. Both files are removed before the exit code is checked, and a failure prints the tree.
std::string RunPandoc(const json& ast) {
  std::string in = testing::ScratchPath("pandoc") + ".json", out = in + ".html";
  std::ofstream(in) << ast.dump();
  // Without --wrap=none pandoc may break long lines, which could split a piece the caller searches
  // for. Its error messages are sent to standard output, beside the test's own.
  std::string command = "pandoc -f json -t html --wrap=none \"" + in + "\" -o \"" + out + "\" 2>&1";
  int rc = std::system(command.c_str());
  std::string html;
  host::ReadWholeFile(out, html);
  std::remove(in.c_str());
  std::remove(out.c_str());
  EXPECT_EQ(rc, 0) << ast.dump();
  return html;
}

TEST(PandocWriter, WritesTheWholeDocumentAndPandocReadsIt) {
  tool::ToolProfile profile;
  json ast = tool::PandocDocument(Doc(R"({"paragraphs":[
    {"tag":"Heading","content":[{"kind":"text","text":"A letter"}]},
    {"tag":"Quote","label":"L1","content":[{"kind":"text","text":"plain "},{"kind":"format","weight":7},
       {"kind":"text","text":"bold"},{"kind":"format","style":"I","inherit":""},{"kind":"text","text":"italic"},
       {"kind":"format","style":"S","inherit":"","font":"Courier"},{"kind":"text","text":"small"},
       {"kind":"code","code":"line-break"},{"kind":"text","text":"caf\u00e9 <&>"},
       {"kind":"item","letter":"I","content":[{"kind":"text","text":"index"}]}]},
    {"table":"Z_TBL_BEG"},{"table":"Z_TBL_HEAD"},{"table":"Z_TBL_ROW_BEG"},{"table":"Z_TBL_CELL_BEG"},
    {"content":[{"kind":"text","text":"head"}]},{"table":"Z_TBL_ROW_END"},{"table":"Z_TBL_BODY"},
    {"table":"Z_TBL_ROW_BEG"},{"table":"Z_TBL_CELL_BEG"},{"content":[{"kind":"text","text":"one"}]},
    {"table":"Z_TBL_CELL_BEG"},{"content":[{"kind":"text","text":"two"}]},{"table":"Z_TBL_END"}]})"),
                                  profile);
  // The whole document: a heading that keeps its tag; the quote as a styled
  // div, its label a span, bold and italic as pandoc's, the Courier run as
  // code inside small capitals, the index entry a span of its own; the
  // table with its head.
  EXPECT_EQ(ast, json::parse(R"({"pandoc-api-version":[1,22,2,1],"meta":{},"blocks":[
    {"t":"Header","c":[1,["",[],[["custom-style","Heading"]]],
      [{"t":"Str","c":"A"},{"t":"Space"},{"t":"Str","c":"letter"}]]},
    {"t":"Div","c":[["",[],[["custom-style","Quote"]]],[{"t":"Para","c":[
      {"t":"Span","c":[["",["label"],[]],[{"t":"Str","c":"L1"}]]},{"t":"Space"},
      {"t":"Str","c":"plain"},{"t":"Space"},
      {"t":"Strong","c":[{"t":"Str","c":"bold"}]},
      {"t":"Emph","c":[{"t":"Str","c":"italic"}]},
      {"t":"SmallCaps","c":[{"t":"Code","c":[["",[],[]],"small"]},
        {"t":"Span","c":[["",[],[["font","Courier"]]],[{"t":"LineBreak"}]]},
        {"t":"Code","c":[["",[],[]],"caf\u00e9 <&>"]}]},
      {"t":"Span","c":[["",["item"],[["letter","I"],["code","0"]]],[{"t":"Str","c":"index"}]]}]}]]},
    {"t":"Table","c":[["",[],[]],[null,[]],
      [[{"t":"AlignDefault"},{"t":"ColWidthDefault"}],[{"t":"AlignDefault"},{"t":"ColWidthDefault"}]],
      [["",[],[]],[[["",[],[]],[
        [["",[],[]],{"t":"AlignDefault"},1,1,[{"t":"Plain","c":[{"t":"Str","c":"head"}]}]],
        [["",[],[]],{"t":"AlignDefault"},1,1,[]]]]]],
      [[["",[],[]],0,[],[[["",[],[]],[
        [["",[],[]],{"t":"AlignDefault"},1,1,[{"t":"Plain","c":[{"t":"Str","c":"one"}]}]],
        [["",[],[]],{"t":"AlignDefault"},1,1,[{"t":"Plain","c":[{"t":"Str","c":"two"}]}]]]]]]],
      [["",[],[]],[]]]}]})"))
      << ast.dump();
  // And pandoc reads it as that: its own HTML holds the text and the
  // structure (pandoc's output is pandoc's; the check is that it took ours).
  if (std::system("pandoc --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pandoc is not installed";
  std::string html = RunPandoc(ast);
  for (const char* want : {"<h1", "A letter", "<strong>bold</strong>", "<em>italic</em>", "small",
                           "<br />", "café &lt;&amp;&gt;", "index", "<table>", "<th>", "head",
                           "<td>", "one", "two", "data-custom-style=\"Quote\""})
    EXPECT_NE(html.find(want), std::string::npos) << want << "\n" << html;
}

// An ordered list's first marker (the text before the tab) gives pandoc's start, style and
// delimiter; a number past what a list start holds is held at the largest,
// never wrapped.
TEST(PandocWriter, AListMarkerGivesTheStartWhateverItsLength) {
  const struct {
    const char* marker;
    json attributes;
  } cases[] = {
      {"3.", {3, {{"t", "Decimal"}}, {{"t", "Period"}}}},
      {"2147483648.", {INT32_MAX, {{"t", "Decimal"}}, {{"t", "Period"}}}},
      {"99999999999.", {INT32_MAX, {{"t", "Decimal"}}, {{"t", "Period"}}}},
      {"9223372036854775807)", {INT32_MAX, {{"t", "Decimal"}}, {{"t", "OneParen"}}}},
      {"99999999999999999999.", {INT32_MAX, {{"t", "Decimal"}}, {{"t", "Period"}}}},
      {"(iv)", {4, {{"t", "LowerRoman"}}, {{"t", "TwoParens"}}}},
      {"b)", {2, {{"t", "LowerAlpha"}}, {{"t", "OneParen"}}}},
  };
  for (const auto& c : cases) {
    json doc = {{"paragraphs",
                 {{{"tag", "List Number"},
                   {"content",
                    {{{"kind", "text"}, {"text", c.marker}},
                     {{"kind", "code"}, {"code", "tab"}},
                     {{"kind", "text"}, {"text", "one"}}}}}}}};
    json blocks = tool::PandocDocument(Doc(doc.dump().c_str()), tool::ToolProfile{})["blocks"];
    const json item = json::parse(R"([[{"t":"Plain","c":[{"t":"Str","c":"one"}]}]])");
    EXPECT_EQ(blocks, json::array({{{"t", "OrderedList"}, {"c", {c.attributes, item}}}}))
        << c.marker;
  }
}

}  // namespace
}  // namespace tagtext
