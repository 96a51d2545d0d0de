// The tool's defaults lose nothing: a document exported and imported with
// them comes back whole, where the host's exact behaviour (--host exact)
// changes it.
#include "cli/model/host_profile.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

// Exports the paragraphs and imports the file again with the same settings;
// "" when every paragraph came back as it went, else what differs.
std::string RoundTrip(const std::vector<host::ExportInput>& paragraphs,
                      const host::HostSettings& settings) {
  std::string path = testing::ScratchPath("defaults");
  host::ReferenceHost exporter(settings);
  exporter.Export(path, paragraphs);
  host::ReferenceHost importer(settings);
  host::ImportRecord back = importer.Import(path);
  std::remove(path.c_str());
  std::string what;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i >= back.paragraphs.size()) return what + "paragraph " + std::to_string(i + 1) + " lost\n";
    const auto& b = back.paragraphs[i];
    if (b.tagName != paragraphs[i].tagName || b.labelText != paragraphs[i].labelText ||
        b.stream != paragraphs[i].stream)
      what += "paragraph " + std::to_string(i + 1) + ": " + host::QuoteText(b.tagName) + " " +
              host::FormatStream(b.stream) + "\n";
  }
  if (back.paragraphs.size() > paragraphs.size()) what += "more paragraphs came back\n";
  return what;
}

TEST(ToolDefaults, ADocumentComesBackWhole) {
  const std::vector<host::ExportInput> document = {
      testing::Paragraph(R"("a <b> and c << d >> e" end)", "Heading", "first"),
      testing::Paragraph(R"("say \"hi\", it's `x` -- and ' or '' " end)"),
      testing::Paragraph(R"("in \"Code\" -- too" end)", "Code"),
      testing::Paragraph(R"("after a paragraph tagged as the host's default" end)", "Normal"),
      testing::Paragraph(R"({font=101} "\"Times\" -- it's" end)"),
  };
  EXPECT_EQ(RoundTrip(document, tool::LosslessHostSettings()), "");
  // The same document with the host's own settings does not come back:
  // brackets open codes, quotes and hyphens become typographic.
  host::HostSettings exact = tool::ExactHostProfile().host;
  exact.defaultTagName = "Normal";
  std::string lost = RoundTrip(document, exact);
  // (The paragraph tagged "Normal" is skipped, so one fewer comes back.)
  for (const char* paragraph : {"paragraph 1:", "paragraph 2:", "paragraph 3:", "paragraph 5 lost"})
    EXPECT_NE(lost.find(paragraph), std::string::npos) << paragraph << "\n" << lost;
}

}  // namespace
}  // namespace tagtext
