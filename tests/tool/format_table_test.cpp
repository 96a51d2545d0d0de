// The format table: what --to, an output's file name and a batch's output
// names make of a format's name, and that the manual lists the tool's own.
#include "cli/formats/format_table.h"

#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/test_support.h"

namespace tagtext {
namespace {

using tool::FindFormat;
using tool::FormatForPath;
using tool::FormatKind;
using tool::OutputFormat;

// Case does not matter, and the longer suffix wins: "doc.pandoc.json" is pandoc, not json. A
// suffix needs a name before it, so "pandoc.json" is json and ".md" is nothing, and a dot in a
// directory's name does not count.
TEST(FormatTable, AFileNameChoosesItsFormat) {
  const struct {
    const char* path;
    const char* format;  // "" for none
  } cases[] = {
      {"out.md", "markdown"},
      {"OUT.MARKDOWN", "markdown"},
      {"a/b.docx", "docx"},
      {"page.html", "html"},
      {"page.XHTML", "html"},
      {"paper.tex", "latex"},
      {"book.dbk", "docbook"},
      {"x.wiki", "mediawiki"},
      {"tool.1", "man"},
      {"doc.json", "json"},
      {"DOC.JSON", "json"},
      {"doc.jsonl", "jsonl"},
      {"doc.pandoc.json", "pandoc"},
      {"pandoc.json", "json"},
      {"letter.txt", "tagtext"},
      {"doc.listing", "listing"},
      {"paper.pdf", ""},
      {"no-extension", ""},
      {"-", ""},
      {"dir.md/file", ""},
      {".md", ""},
      {"x.md.bak", ""},
  };
  for (const auto& c : cases) {
    const OutputFormat* f = FormatForPath(c.path);
    // No format is a null pointer, turned into "" so that it compares with the table's notation.
    EXPECT_EQ(f == nullptr ? "" : std::string(f->name), c.format) << c.path;
  }
}

// A format named by --to goes before the path's: "out.docx" with "pdf+smart" is refused as a PDF,
// though the path alone would have a writer. The "+smart" after the name does not hide it.
TEST(FormatTable, ANameNothingWritesSaysWhy) {
  const struct {
    const char* path;
    const char* to;
    const char* why;  // its start; "" when something writes it
  } cases[] = {
      {"paper.pdf", "", "pandoc makes a PDF only through a PDF engine"},
      {"PAPER.PDF", "", "pandoc makes a PDF only through a PDF engine"},
      {"out", "pdf", "pandoc makes a PDF only through a PDF engine"},
      {"out.docx", "pdf+smart", "pandoc makes a PDF only through a PDF engine"},
      {"letter.doc", "", "pandoc writes no .doc"},
      {"paper.pdf", "docx", ""},  // --to says what is written
      {"paper.docx", "", ""},
      {"pdf", "", ""},
      {"x.pdf.txt", "", ""},
  };
  // Only as much of the answer as the row gives is compared, so the rest of a message can be
  // reworded without touching this table.
  for (const auto& c : cases)
    EXPECT_EQ(std::string(tool::NoWriterFor(c.path, c.to)).substr(0, std::string(c.why).size()),
              c.why)
        << c.path << " " << c.to;
}

TEST(FormatTable, EachNameGivesItsWriterAndItsBatchExtension) {
  // The extensions carry no leading dot. That of "pandoc" is "pandoc.json", so a batch's output
  // name leads back to the same format through FormatForPath; "json" alone would not.
  const struct {
    const char* name;
    FormatKind kind;
    const char* extension;
  } cases[] = {
      {"listing", FormatKind::kOwn, "listing"},    {"json", FormatKind::kOwn, "json"},
      {"jsonl", FormatKind::kOwn, "jsonl"},        {"html", FormatKind::kOwn, "html"},
      {"pandoc", FormatKind::kOwn, "pandoc.json"}, {"tagtext", FormatKind::kTaggedText, "txt"},
      {"markdown", FormatKind::kPandoc, "md"},     {"gfm", FormatKind::kPandoc, "md"},
      {"html5", FormatKind::kPandoc, "html"},      {"plain", FormatKind::kPandoc, "txt"},
      {"docbook", FormatKind::kPandoc, "xml"},     {"docx", FormatKind::kPandoc, "docx"},
  };
  for (const auto& c : cases) {
    const OutputFormat* f = FindFormat(c.name);
    // ASSERT rather than EXPECT, as the lines below read through the pointer.
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->kind, c.kind) << c.name;
    // The tool's own formats have a function that makes them; the tagged text and pandoc's formats
    // must have none here.
    EXPECT_EQ(f->make != nullptr, c.kind == FormatKind::kOwn) << c.name;
    EXPECT_EQ(tool::ExtensionFor(c.name), c.extension) << c.name;
  }
  // A name the table lacks is not found, yet still gets an extension below: the name itself.
  EXPECT_EQ(FindFormat("beamer"), nullptr);
  EXPECT_EQ(tool::ExtensionFor(""), "txt");           // convert: tagged text
  EXPECT_EQ(tool::ExtensionFor("beamer"), "beamer");  // a pandoc name the table lacks
}

// A suffix shared by two formats would leave the choice for a file name to the table's order.
TEST(FormatTable, NoFileNameChoosesTwoFormats) {
  std::set<std::string_view> seen;
  for (const OutputFormat& f : tool::OutputFormats())
    for (std::string_view suffix : f.suffixes)
      if (!suffix.empty()) {
        // insert gives false when the suffix was already there, and the message then names it.
        // Empty suffixes are passed over above, since several formats may have them.
        EXPECT_TRUE(seen.insert(suffix).second) << suffix;
      }
}

TEST(FormatTable, TheManualListsTheToolsOwnFormats) {
  std::ifstream man(TAGTEXT_SOURCE_DIR "/docs/tagtext.1");
  std::stringstream text;
  text << man.rdbuf();
  // Built in the table's order, each name followed by a bar, so the manual must list them in that
  // order too. A new format of the tool's own, or a reordered table, needs the manual's line
  // changed with it.
  std::string own;
  for (const OutputFormat& f : tool::OutputFormats())
    if (f.kind == FormatKind::kOwn) own += std::string(f.name) + "|";
  // The text is searched as the manual's source has it, with the hyphens of --to escaped by
  // backslashes. A manual that cannot be read leaves the text empty and fails here.
  EXPECT_NE(text.str().find(".BR \\-\\-to \" " + own + "FORMAT\""), std::string::npos)
      << "docs/tagtext.1 should list --to " << own << "FORMAT";
}

}  // namespace
}  // namespace tagtext
