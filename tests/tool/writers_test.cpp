// The HTML preview and the pandoc writer, on documents built in the model.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "cli/formats/html_preview.h"
#include "cli/formats/pandoc_writer.h"
#include "cli/model/document_json.h"
#include "cli/pandoc/style_map.h"
#include "cli/support/host_text.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

using nlohmann::json;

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

// Host text is looked at eight bytes at a time where it can be: every byte,
// at every place of a long run and beside every other, comes out as it does
// alone.
TEST(HtmlPreview, EscapesEveryByteWhereverItStandsInALongRun) {
  auto html = [](const std::string& text) {
    std::string out;
    tool::AppendHtmlFromHost(text, out);
    return out;
  };
  auto alone = [&](int byte) { return html(std::string(1, static_cast<char>(byte))); };
  const std::string run(24, 'a');
  for (int b = 0; b < 256; ++b)
    for (size_t at = 0; at < run.size(); ++at) {
      std::string text = run;
      text[at] = static_cast<char>(b);
      ASSERT_EQ(html(text), run.substr(0, at) + alone(b) + run.substr(at + 1)) << b << " at " << at;
    }
  for (int b = 0; b < 256; ++b)
    for (int c = 0; c < 256; ++c) {
      std::string text = run;
      text[7] = static_cast<char>(b);
      text[8] = static_cast<char>(c);
      ASSERT_EQ(html(text), run.substr(0, 7) + alone(b) + alone(c) + run.substr(9))
          << b << " " << c;
    }
}

TEST(HtmlPreview, EscapesEverythingAFileOrHostBrings) {
  tool::ToolProfile profile;
  profile.host.fonts.push_back({"Evil';}</style><script>x</script>", 9, 666, 1});
  profile.host.objectTexts[9] = "<iframe src=//x>";
  std::string html = tool::HtmlPreview(Doc(kHostile), profile, "<title>");
  EXPECT_EQ(html.find("<script"), std::string::npos) << html;
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_EQ(html.find("<iframe"), std::string::npos);
  EXPECT_EQ(html.find("onerror=alert(2)>"), std::string::npos);
  EXPECT_EQ(html.find("</style><"), std::string::npos);
  EXPECT_NE(html.find("&lt;/p&gt;&lt;script&gt;alert(3)&lt;/script&gt; &amp; &#39;quoted&#39; "
                      "&quot;double&quot;"),
            std::string::npos);
  EXPECT_NE(html.find("class=\"paragraph tag-x___script_alert_1___script_\""), std::string::npos);
  EXPECT_NE(html.find("font-family:'Evilstylescriptxscript'"), std::string::npos);
  EXPECT_NE(html.find("&lt;iframe src=//x&gt;"), std::string::npos);
  EXPECT_NE(html.find("\xEF\xBF\xBD"), std::string::npos);  // U+0081 shown as U+FFFD
  EXPECT_NE(html.find("content=\"default-src 'none'; style-src 'unsafe-inline'\""),
            std::string::npos);
  EXPECT_EQ(html.find("http"), html.find("http-equiv"));  // no external resource
}

TEST(HtmlPreview, ShowsFormattingItemsBreaksAndTables) {
  tool::ToolProfile profile;
  std::string html = tool::HtmlPreview(Doc(R"({"paragraphs":[
    {"tag":"Heading","content":[{"kind":"text","text":"Title"}]},
    {"tag":"Z","label":"Note","content":[{"kind":"format","font":"Courier","size":9.5,"weight":7,"style":"IX^","inherit":"",
       "colour":{"palette":2}},{"kind":"text","text":"a"},{"kind":"code","code":"line-break"},
       {"kind":"code","code":"tab"},{"kind":"code","code":"fixed-space"},
       {"kind":"item","letter":"I","content":[{"kind":"text","text":"entry"}]}]},
    {"table":"Z_TBL_BEG"},{"table":"Z_TBL_ROW_BEG"},{"table":"Z_TBL_CELL_BEG"},
    {"tag":"Table Text","content":[{"kind":"text","text":"cell one"}]},
    {"table":"Z_TBL_CELL_END"},{"table":"Z_TBL_CELL_BEG"},
    {"tag":"Table Text","content":[{"kind":"text","text":"cell two"}]},
    {"table":"Z_TBL_CELL_END"},{"table":"Z_TBL_ROW_END"},{"table":"Z_TBL_END"}]})"),
                                       profile, "t");
  for (const char* want :
       {"<h1>Title</h1>", "<span class=\"tag-name\">Heading</span>",
        "<span class=\"label\">Note</span>",
        "style=\"font-family:'Courier';font-size:9.5pt;font-weight:700;font-style:italic;text-"
        "decoration:line-through;"
        "vertical-align:super;font-size:smaller;color:#ff0000;\">a</span>",
        "<br>", "<span class=\"tab\">\t</span>", "&nbsp;",
        "<span class=\"item\" data-code=\"0\"><span class=\"item-letter\">I</span>entry</span>",
        "<table class=\"tagged\">\n<tr><td>", "cell one</p></div>\n</td><td>", "cell two"})
    EXPECT_NE(html.find(want), std::string::npos) << want << "\n" << html;
}

// Tags take the structure the style map gives them, with the tag name
// still in the margin: the default map, and a map of one's own.
TEST(HtmlPreview, RendersTagsThroughTheStyleMap) {
  tool::ToolProfile profile;
  tool::StyleMap own;
  std::string error;
  ASSERT_TRUE(tool::ApplyStyleMap(
      nlohmann::json::parse(
          R"({"headings":["Chapter","Section","H3","H4","H5","H6"],"blockQuote":"Quote",
                                "codeBlock":"Listing"})"),
      own, &error))
      << error;
  struct Row {
    const char* tag;
    bool ownMap;
    const char* element;  // what the paragraph's text stands in
  };
  const Row rows[] = {
      {"Heading 1", false, "<h1>x</h1>"},
      {"Heading 3", false, "<h3>x</h3>"},
      {"Title", false, "<h1>x</h1>"},
      {"Heading", false, "<h1>x</h1>"},
      {"Block Text", false, "<blockquote>x</blockquote>"},
      {"Source Code", false, "<pre><code>x</code></pre>"},
      {"Body", false, "<p>x</p>"},
      {"Chapter", true, "<h1>x</h1>"},
      {"Section", true, "<h2>x</h2>"},
      {"Quote", true, "<blockquote>x</blockquote>"},
      {"Listing", true, "<pre><code>x</code></pre>"},
      {"Block Text", true, "<p>x</p>"},
  };
  for (const Row& row : rows) {
    const std::string text = std::string(R"({"paragraphs":[{"tag":")") + row.tag +
                             R"(","content":[{"kind":"text","text":"x"}]}]})";
    std::string html =
        tool::HtmlPreview(Doc(text.c_str()), profile, "t", row.ownMap ? own : tool::StyleMap());
    const std::string margin = std::string("<span class=\"tag-name\">") + row.tag + "</span>";
    EXPECT_NE(html.find(margin + row.element), std::string::npos)
        << row.tag << (row.ownMap ? " (own map)" : "") << "\n"
        << html;
  }
}

// Runs whose formatting differs in one field only, and comes back: each
// run in its own.
TEST(HtmlPreview, EachRunInItsOwnFormatting) {
  std::string html = tool::HtmlPreview(Doc(R"({"paragraphs":[{"content":[
    {"kind":"format","style":"I","inherit":""},{"kind":"text","text":"a"},
    {"kind":"format","style":"U","inherit":""},{"kind":"text","text":"b"},
    {"kind":"format","style":"I","inherit":""},{"kind":"text","text":"c"},
    {"kind":"format","style":"I","inherit":"","size":8},{"kind":"text","text":"d"},
    {"kind":"format","style":"I","inherit":"","size":9},{"kind":"text","text":"e"},
    {"kind":"format","style":"","inherit":""},{"kind":"text","text":"f"},
    {"kind":"format","style":"U","inherit":""},{"kind":"text","text":"g"}]}]})"),
                                       tool::ToolProfile{}, "t");
  const std::string italic = "<span style=\"font-style:italic;\">";
  const std::string under = "<span style=\"text-decoration:underline;\">";
  const std::string sized = "<span style=\"font-size:";
  EXPECT_NE(html.find("<p>" + italic + "a</span>" + under + "b</span>" + italic + "c</span>" +
                      sized + "8pt;font-style:italic;\">d</span>" + sized +
                      "9pt;font-style:italic;\">e</span>f" + under + "g</span></p>"),
            std::string::npos)
      << html;
}

TEST(HtmlPreview, NotesAtTheEndIndexMarkersAndTagNamesASwitchHides) {
  tool::ToolProfile profile;
  std::string html = tool::HtmlPreview(Doc(R"({"paragraphs":[
    {"tag":"Body","label":"L1","content":[{"kind":"text","text":"one"},
       {"kind":"item","letter":"F","content":[{"kind":"text","text":"first note"}]},
       {"kind":"text","text":" two"},
       {"kind":"item","letter":"X","content":[{"kind":"text","text":"Term <b>"}]},
       {"kind":"text","text":" three"},
       {"kind":"item","letter":"F","content":[{"kind":"text","text":"second note"}]}]}]})"),
                                       profile, "t");
  for (const char* want :
       {"<span class=\"label\">L1</span>one<sup class=\"note-ref\"><a href=\"#note-1\" "
        "id=\"ref-1\">1</a></sup> two<span class=\"index-entry\" data-term=\"Term &lt;b&gt;\" "
        "title=\"index: Term &lt;b&gt;\" role=\"note\" aria-label=\"index entry: Term "
        "&lt;b&gt;\"></span> three<sup class=\"note-ref\"><a href=\"#note-2\" "
        "id=\"ref-2\">2</a></sup></p>",
        "<section class=\"notes\">\n<ol>\n<li id=\"note-1\">first note <a class=\"note-back\" "
        "href=\"#ref-1\"",
        "<li id=\"note-2\">second note ",
        "<input type=\"checkbox\" id=\"show-tags\" checked><label class=\"switch\" "
        "for=\"show-tags\">",
        "#show-tags:not(:checked) ~ main .tag-name { display: none; }",
        "<span class=\"tag-name\">Body</span>"})
    EXPECT_NE(html.find(want), std::string::npos) << want << "\n" << html;
  // The notes follow the text, and the term is no text of the paragraph.
  EXPECT_GT(html.find("first note"), html.find(" three"));
  EXPECT_EQ(html.find(">Term"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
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
  for (int i = 0; i < 20000; ++i) doc.paragraphs.emplace_back().tableFlags = stream::kTableBegin;
  std::string html = tool::HtmlPreview(doc, tool::ToolProfile{}, "t");
  size_t tables = 0;
  for (size_t at = html.find("<table"); at != std::string::npos; at = html.find("<table", at + 1))
    ++tables;
  EXPECT_EQ(tables, 50u);
  EXPECT_EQ(tool::PandocDocument(doc, tool::ToolProfile{})["blocks"].size(), 1u);
}

std::string RunPandoc(const json& ast) {
  std::string in = testing::ScratchPath("pandoc") + ".json", out = in + ".html";
  std::ofstream(in) << ast.dump();
  std::string command = "pandoc -f json -t html --wrap=none \"" + in + "\" -o \"" + out + "\" 2>&1";
  int rc = std::system(command.c_str());
  std::string html;
  host::ReadWholeFile(out, html);
  std::remove(in.c_str());
  std::remove(out.c_str());
  EXPECT_EQ(rc, 0) << ast.dump();
  return html;
}

TEST(PandocWriter, PandocReadsItAndKeepsTheText) {
  if (std::system("pandoc --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pandoc is not installed";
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
  EXPECT_EQ(ast["pandoc-api-version"], json({1, 22, 2, 1}));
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
    ASSERT_EQ(blocks.size(), 1u) << c.marker;
    EXPECT_EQ(blocks[0]["t"], "OrderedList") << c.marker;
    EXPECT_EQ(blocks[0]["c"][0], c.attributes) << c.marker;
  }
}

}  // namespace
}  // namespace tagtext
