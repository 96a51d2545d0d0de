// The JSON text writer against its plain twin, the value writer laid out:
// the same bytes for every model, as a document and as JSON Lines.
#include <random>

#include "cli/formats/json_text_writer.h"
#include "cli/model/document_json.h"
#include "cli/model/document_model.h"
#include "cli/model/json_layout.h"
#include "tests/support/test_support.h"
#include "tests/tool/stream_generator.h"

namespace tagtext {
namespace {

struct Texts {
  std::string document, lines;
};

Texts ThroughValues(const std::vector<tool::ModelParagraph>& paragraphs,
                    const host::HostSettings& host) {
  Texts t;
  tool::JsonDocumentText layout;
  tool::JsonDocumentText::Begin(tool::DocumentHeaderJson(), t.document);
  t.lines = tool::DocumentHeaderJson().dump() + "\n";
  for (const auto& p : paragraphs) {
    nlohmann::ordered_json j = tool::ParagraphToJson(p, host);
    layout.Paragraph(j, t.document);
    t.lines += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict) + "\n";
  }
  layout.End(t.document);
  return t;
}

Texts ThroughText(const std::vector<tool::ModelParagraph>& paragraphs,
                  const host::HostSettings& host) {
  Texts t;
  tool::JsonTextWriter document(host), lines(host);
  tool::JsonTextWriter::Begin(t.document);
  tool::JsonTextWriter::LinesHeader(t.lines);
  for (const auto& p : paragraphs) {
    document.Paragraph(p, t.document);
    lines.Line(p, t.lines);
  }
  document.End(t.document);
  return t;
}

// Where two texts part, with a little of each around it.
std::string Parting(const std::string& a, const std::string& b) {
  return testing::WhereTheyPart(a, b, "values:", "text:  ", 60);
}

void ExpectSameText(const std::vector<tool::ModelParagraph>& paragraphs,
                    const host::HostSettings& host, const std::string& where) {
  Texts values = ThroughValues(paragraphs, host), text = ThroughText(paragraphs, host);
  EXPECT_TRUE(values.document == text.document)
      << where << ": document " << Parting(values.document, text.document);
  EXPECT_TRUE(values.lines == text.lines)
      << where << ": lines " << Parting(values.lines, text.lines);
}

// Any bytes for a tag or label, markers, control characters and high bytes
// included.
std::string RandomHostText(std::mt19937& rng) {
  std::string s;
  size_t n = rng() % 4 == 0 ? 0 : rng() % 20;
  for (size_t i = 0; i < n; ++i)
    s += static_cast<char>(rng() % 3 == 0 ? 1 + rng() % 255 : 32 + rng() % 95);
  return s;
}

TEST(JsonTextWriter, WritesTheBytesOfTheValueWriter) {
  host::HostSettings host;
  // Names that need escapes and the code page, an id given twice (the
  // first wins) and a font without a name.
  host.fonts.push_back({"Caf\xE9 \"Noir\"\\\x80", 40, 101, 0});
  host.fonts.push_back({"Second", 41, 101, 0});
  host.fonts.push_back({"", 42, 77, 0});
  testing::StreamGenerator generator(20261222);
  std::mt19937 rng(5);
  std::vector<tool::ModelParagraph> paragraphs;
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> bytes = generator.Next();
    tool::ModelParagraph& p = paragraphs.emplace_back();
    p.content = tool::ParseContent(bytes.data(), bytes.size(), &p.terminated);
    if (i % 100 == 0) {  // a text longer than any buffer of the writer's
      tool::Element& text = p.content.emplace_back();
      for (size_t n = 600 + rng() % 3000; n > 0; --n)
        text.bytes += static_cast<char>('a' + rng() % 26);
      text.bytes += "\xE9\"";
    }
    p.tag = RandomHostText(rng);
    if (rng() % 5 == 0) p.tag.insert(p.tag.begin(), static_cast<char>(1 + rng() % 2));
    p.label = RandomHostText(rng);
    uint32_t flags[] = {0, 0, 0x2000, 1u << (rng() % 32), static_cast<uint32_t>(rng())};
    p.tableFlags = flags[rng() % 5];
  }
  ExpectSameText(paragraphs, host, "random models");
  ExpectSameText({}, host, "no paragraphs");
  // The forms the comparison is meant to meet, so that it keeps meeting them.
  std::string lines = ThroughText(paragraphs, host).lines;
  std::string document = ThroughText(paragraphs, host).document;
  for (const char* form : {"\\u00", "\\\"", "\\\\", "\\n", "\xC3\xA9", "\xE2\x82\xAC", ".5,",
                           "\"tagMarker\"", "\"terminated\":false", "\"open\":true", "\"after\""})
    EXPECT_NE(lines.find(form), std::string::npos) << form;
  EXPECT_NE(document.find("{\"kind\": \"item\""), std::string::npos) << "no item laid out";
}

// Delivered paragraphs written straight from their streams and through
// their models: the same bytes, as a document and as JSON Lines. Returns
// how many went straight.
size_t ExpectSameFromStreams(const std::vector<host::DeliveredParagraph>& delivered,
                             const host::HostSettings& host, const std::string& where) {
  Texts model, straight;
  tool::JsonTextWriter document(host), lines(host), streamDocument(host), streamLines(host);
  tool::JsonTextWriter::Begin(model.document);
  tool::JsonTextWriter::LinesHeader(model.lines);
  tool::JsonTextWriter::Begin(straight.document);
  tool::JsonTextWriter::LinesHeader(straight.lines);
  size_t went = 0;
  for (const auto& d : delivered) {
    tool::ModelParagraph p = tool::ParagraphFromImport(d);
    document.Paragraph(p, model.document);
    lines.Line(p, model.lines);
    const bool asDocument = streamDocument.FromStream(d, false, straight.document);
    EXPECT_EQ(asDocument, streamLines.FromStream(d, true, straight.lines)) << where;
    if (asDocument) {
      ++went;
    } else {
      streamDocument.Paragraph(p, straight.document);
      streamLines.Line(p, straight.lines);
    }
  }
  document.End(model.document);
  streamDocument.End(straight.document);
  EXPECT_TRUE(model.document == straight.document)
      << where << ": document " << Parting(model.document, straight.document);
  EXPECT_TRUE(model.lines == straight.lines)
      << where << ": lines " << Parting(model.lines, straight.lines);
  return went;
}

TEST(JsonTextWriter, WritesStreamsStraightAsTheirModels) {
  host::HostSettings host;
  host.fonts.push_back({"Caf\xE9", 101, 101, 0});
  testing::StreamGenerator generator(20270104);
  std::mt19937 rng(7);
  std::vector<host::DeliveredParagraph> delivered;
  size_t items = 0;
  for (int i = 0; i < 3000; ++i) {
    host::DeliveredParagraph& d = delivered.emplace_back();
    d.stream = generator.Next();
    d.tagName = RandomHostText(rng);
    if (rng() % 5 == 0) d.tagName.insert(d.tagName.begin(), static_cast<char>(1 + rng() % 2));
    d.labelText = RandomHostText(rng);
    d.tableFlag = rng() % 4 == 0 ? 1u << (rng() % 32) : 0;
    for (const auto& e : tool::ParagraphFromImport(d).content)
      if (e.kind == tool::Element::Kind::kItem) ++items;
  }
  size_t went = ExpectSameFromStreams(delivered, host, "random streams");
  // Both ways are taken, often: streams with items go through the model.
  EXPECT_GT(went, 1000u);
  EXPECT_GT(items, 300u);
  EXPECT_LT(went, delivered.size());
  for (const char* name : {"catalogue.txt", "letter.txt"}) {
    std::string path = std::string(TAGTEXT_SOURCE_DIR) + "/examples/" + name;
    host::ReferenceHost h(host);
    EXPECT_GT(ExpectSameFromStreams(h.Import(path).paragraphs, host, name), 3u) << name;
  }
}

TEST(JsonTextWriter, WritesTheExamplesAsTheValueWriter) {
  for (const char* name : {"catalogue.txt", "letter.txt"}) {
    std::string path = std::string(TAGTEXT_SOURCE_DIR) + "/examples/" + name;
    host::HostSettings host;
    host::ReferenceHost h(host);
    std::vector<tool::ModelParagraph> paragraphs;
    for (const auto& d : h.Import(path).paragraphs)
      paragraphs.push_back(tool::ParagraphFromImport(d));
    ASSERT_GT(paragraphs.size(), 3u) << name;
    ExpectSameText(paragraphs, host, name);
  }
}

}  // namespace
}  // namespace tagtext
