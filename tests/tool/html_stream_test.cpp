// The HTML page written straight from the delivered streams against its
// plain twin, the page written from the model: the same bytes for random
// streams, the examples and every import case's paragraphs.
#include <fstream>
#include <random>

#include "cli/formats/html_preview.h"
#include "cli/model/document_model.h"
#include "tests/cases/case_tables.h"
#include "tests/support/test_support.h"
#include "tests/tool/stream_generator.h"

namespace tagtext {
namespace {

struct Pages {
  std::string model, straight;
  size_t went = 0;  // paragraphs written from their streams
};

// The page both ways; a paragraph the stream writer refuses goes through
// the model on that side too, as the tool sends it.
Pages BothWays(const std::vector<host::DeliveredParagraph>& delivered,
               const tool::ToolProfile& profile, const tool::StyleMap& map) {
  Pages pages;
  tool::HtmlWriter model(profile, map), straight(profile, map);
  tool::HtmlWriter::Begin("t", pages.model);
  tool::HtmlWriter::Begin("t", pages.straight);
  for (const auto& d : delivered) {
    tool::ModelParagraph p = tool::ParagraphFromImport(d);
    model.Paragraph(p, pages.model);
    const size_t before = pages.straight.size();
    if (straight.FromStream(d, pages.straight)) {
      ++pages.went;
    } else {
      EXPECT_EQ(pages.straight.size(), before) << "a refused stream wrote";
      straight.Paragraph(p, pages.straight);
    }
  }
  model.End(pages.model);
  straight.End(pages.straight);
  return pages;
}

// Where two pages part, with a little of each around it.
std::string Parting(const std::string& a, const std::string& b) {
  return testing::WhereTheyPart(a, b, "model: ", "stream:", 80);
}

size_t ExpectSamePage(const std::vector<host::DeliveredParagraph>& delivered,
                      const tool::ToolProfile& profile, const std::string& where,
                      const tool::StyleMap& map = tool::StyleMap()) {
  Pages pages = BothWays(delivered, profile, map);
  EXPECT_TRUE(pages.model == pages.straight)
      << where << ": " << Parting(pages.model, pages.straight);
  return pages.went;
}

std::string RandomHostText(std::mt19937& rng) {
  static const char* const kTags[] = {"Heading",     "Title",     "Block Text",
                                      "Source Code", "Heading 3", "body"};
  if (rng() % 3 == 0) return kTags[rng() % 6];
  std::string s;
  for (size_t n = rng() % 12; n > 0; --n)
    s += static_cast<char>(rng() % 3 == 0 ? 1 + rng() % 255 : 32 + rng() % 95);
  return s;
}

TEST(HtmlFromStream, WritesRandomStreamsAsTheirModels) {
  tool::ToolProfile profile;
  profile.host.fonts.push_back({"Caf\xE9 'Noir'", 101, 101, 0});
  profile.host.fonts.push_back({"Mono", 102, 101, 0});
  profile.host.objectTexts[7] = "an <object>";
  testing::StreamGenerator generator(20270104);
  std::mt19937 rng(11);
  std::vector<host::DeliveredParagraph> delivered;
  for (int i = 0; i < 4000; ++i) {
    host::DeliveredParagraph& d = delivered.emplace_back();
    d.stream = generator.Next();
    d.tagName = RandomHostText(rng);
    if (rng() % 7 == 0) d.tagName.insert(d.tagName.begin(), static_cast<char>(1 + rng() % 2));
    d.labelText = rng() % 4 == 0 ? RandomHostText(rng) : "";
    // Table tags alone and with content, so that tables open, nest and
    // close around streamed paragraphs.
    const uint32_t flags[] = {0,
                              0,
                              0,
                              stream::kTableBegin,
                              stream::kTableEnd,
                              1u << (rng() % 12),
                              static_cast<uint32_t>(rng())};
    d.tableFlag = flags[rng() % 7];
  }
  const size_t went = ExpectSamePage(delivered, profile, "random streams");
  // Both ways are taken, often: streams with items go through the model.
  EXPECT_GT(went, 1500u);
  EXPECT_LT(went, delivered.size());
  tool::StyleMap own;
  own.blockQuote = "body";
  own.codeBlock = "Heading 3";
  EXPECT_GT(ExpectSamePage(delivered, profile, "random streams, own map", own), 1500u);
}

TEST(HtmlFromStream, WritesTheExamplesAndTheImportCasesAsTheirModels) {
  for (const char* name : {"catalogue.txt", "letter.txt"}) {
    const std::string path = std::string(TAGTEXT_SOURCE_DIR) + "/examples/" + name;
    tool::ToolProfile profile;
    host::ReferenceHost h(profile.host);
    EXPECT_GT(ExpectSamePage(h.Import(path).paragraphs, profile, name), 3u) << name;
  }
  const std::string scratch = testing::ScratchPath("html-cases") + ".txt";
  size_t cases = 0, went = 0;
  for (const cases::ImportCase* c : cases::AllImportCases()) {
    tool::ToolProfile profile;
    std::string error;
    if (*c->settings != '\0') {
      ASSERT_TRUE(host::ParseHostSettings(c->settings, profile.host, &error))
          << c->name << ": " << error;
    }
    std::ofstream(scratch, std::ios::binary) << c->input;
    host::ReferenceHost h(profile.host);
    went += ExpectSamePage(h.Import(scratch).paragraphs, profile, c->name);
    ++cases;
  }
  std::remove(scratch.c_str());
  EXPECT_GT(cases, 50u);
  EXPECT_GT(went, cases / 2);
}

// The writer keeps the markup of the states it met: with hundreds of
// states, each paragraph comes out as a writer that met nothing before
// writes it.
TEST(HtmlFromStream, EachRunInItsOwnFormattingWhateverCameBefore) {
  tool::ToolProfile profile;
  profile.host.fonts.push_back({"Serif", 101, 101, 0});
  std::mt19937 rng(3);
  tool::HtmlWriter all(profile);
  std::string page, alone;
  for (int i = 0; i < 3000; ++i) {
    tool::ModelParagraph p;
    p.tag = "body";
    for (int run = 0; run < 3; ++run) {
      tool::Element& format = p.content.emplace_back();
      format.kind = tool::Element::Kind::kFormat;
      format.state = stream::NoneState();
      format.state.size = static_cast<int32_t>(1000 * (1 + rng() % 40));
      if (rng() % 2 == 0) format.state.styleBits = 1u << (rng() % 10);
      if (rng() % 3 == 0) format.state.fontId = 101;
      tool::Element& text = p.content.emplace_back();
      text.kind = tool::Element::Kind::kText;
      text.bytes = "run " + std::to_string(run);
    }
    all.Paragraph(p, page);
    tool::HtmlWriter fresh(profile);
    fresh.Paragraph(p, alone);
  }
  ASSERT_TRUE(page == alone) << Parting(alone, page);
}

}  // namespace
}  // namespace tagtext
