// Host text that could make structure in the file: tag names, labels, font
// names, object and reference texts. Each hostile text gives the file it
// must give, and its round trip shows that it adds, merges and closes
// nothing: the paragraph after it comes back whole, and the text comes back
// as written, less the bytes the file cannot say there, each reported.
#include <string>
#include <vector>

#include "host/notation.h"
#include "stream/findings_channel.h"
#include "tagtext/filter_api.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

using testing::Bytes;

constexpr char kHeader[] = "@Z_STYLE70 = \r\n\r\n";
constexpr char kEnd[] = "\r\n\r\n";

struct Collected {
  std::vector<Finding> findings;
  std::vector<std::string> bytes;
};

void Collect(void* context, const Finding& f) {
  auto& c = *static_cast<Collected*>(context);
  c.findings.push_back(f);
  c.bytes.emplace_back(reinterpret_cast<const char*>(f.bytes), f.byteCount);
}

// Findings as "code:offset" in the text they are in, blank-separated.
std::string Codes(const Collected& c) {
  std::string out;
  for (const Finding& f : c.findings) {
    if (!out.empty()) out += ' ';
    out += std::to_string(static_cast<int>(f.code)) + ":" + std::to_string(f.textOffset);
  }
  return out;
}

class SinkScope {
 public:
  explicit SinkScope(Collected& c) { SetFindingSink(&Collect, &c); }
  ~SinkScope() { SetFindingSink(nullptr, nullptr); }
};

enum class Place { kTag, kLabel, kFont, kObject, kReference };

struct HostileCase {
  const char* name;
  Place place;
  std::string text;
  std::string file;        // the paragraph's bytes in the file, without its line ends
  std::string backText;    // the tag or label that comes back (font: the name the host knows)
  std::string backStream;  // notation of the stream that comes back
  std::string findings;    // "code:offset ..." in the host's text
};

host::HostSettings SettingsFor(const HostileCase& c) {
  host::HostSettings s;
  if (c.place == Place::kFont) {
    s.fonts.push_back({c.text, 9, 109, 1});
    if (c.backText != c.text) s.fonts.push_back({c.backText, 10, 110, 1});
  }
  if (c.place == Place::kObject) s.objectTexts[7] = c.text;
  if (c.place == Place::kReference) s.referenceTexts[9] = c.text;
  return s;
}

host::ExportInput HostileParagraph(const HostileCase& c) {
  switch (c.place) {
    case Place::kTag:
      return testing::Paragraph(R"("x" end)", c.text);
    case Place::kLabel:
      return testing::Paragraph(R"("x" end)", "", c.text);
    case Place::kFont:
      return testing::Paragraph(R"("x" {font=109} "y" end)");
    case Place::kObject:
      return testing::Paragraph(R"("x" [E obj=7] end)");
    case Place::kReference:
      return testing::Paragraph(R"("x" [R obj=9 | pad 56] end)");
  }
  return {};
}

TEST(HostText, NeverMakesStructure) {
  const std::string o62(62, 'o');
  const HostileCase cases[] = {
      // Tag names: "@", the name, " = ". The import passes over every byte
      // below 32, "<", ">", "@" and 128-255 there and ends the name at "=";
      // a character code "<@n>" says each of them but the line ends.
      {"tag with a blank line and a forged tag", Place::kTag, "Head\r\n\r\n@Evil = forged",
       "@Head<@64>Evil <@61> forged = x", "Head@Evil = forged", R"("x" end)",
       "406:4 406:5 406:6 406:7"},
      {"tag with a line end merges nothing", Place::kTag, "One\r\nTwo", "@OneTwo = x", "OneTwo",
       R"("x" end)", "406:3 406:4"},
      {"tag with brackets", Place::kTag, "A<B>", "@A<@60>B<@62> = x", "A<B>", R"("x" end)", ""},
      {"tag that starts with an at sign", Place::kTag, "@lead", "@<@64>lead = x", "@lead",
       R"("x" end)", ""},
      {"tag with a tab", Place::kTag, "a\tb", "@a<@9>b = x", "a\tb", R"("x" end)", ""},
      {"tag with 8-bit bytes, 255 by the code that reads back as 255", Place::kTag, "caf\xE9\xFF",
       "@caf<@233><152> = x", "caf\xE9\xFF", R"("x" end)", ""},
      {"tag with an end-of-file mark", Place::kTag, "a\032b", "@ab = x", "ab", R"("x" end)",
       "405:1"},
      {"tag over 255 characters", Place::kTag, std::string(300, 't'),
       "@" + std::string(255, 't') + " = x", std::string(255, 't'), R"("x" end)", "402:255"},
      // Labels: read raw up to the first ">", ended by a blank line.
      {"label with a blank line and a forged tag", Place::kLabel, "L>\r\n\r\n@Evil = forged",
       "<$TL\r\n\r@Evil = forged>x", "L\r\n\r@Evil = forged", R"("x" end)", "404:1 406:5"},
      {"label with single line ends keeps them", Place::kLabel, "a\r\nb\nc\rd\r\n\re",
       "<$Ta\r\nb\nc\rd\r\n\re>x", "a\r\nb\nc\rd\r\n\re", R"("x" end)", ""},
      {"label with blank lines in a row loses each line feed that would end it", Place::kLabel,
       "a\r\n\r\n\r\nb\r\n\r\n", "<$Ta\r\n\r\r\nb\r\n\r>x", "a\r\n\r\r\nb\r\n\r", R"("x" end)",
       "406:4 406:11"},
      {"label of brackets alone gives no label item", Place::kLabel, ">>", "x", "", R"("x" end)",
       "404:0 404:1"},
      {"label whose blank line a left-out byte splits", Place::kLabel, "a\r\n\r>\nb",
       "<$Ta\r\n\rb>x", "a\r\n\rb", R"("x" end)", "404:4 406:5"},
      {"label keeps its raw bytes", Place::kLabel, "a<b \xE9\xFF\t", "<$Ta<b \xE9\xFF\t>x",
       "a<b \xE9\xFF\t", R"("x" end)", ""},
      {"label with an end-of-file mark", Place::kLabel, "a\032b", "<$Tab>x", "ab", R"("x" end)",
       "405:1"},
      {"label over 2,000 characters", Place::kLabel, std::string(2005, 'l'),
       "<$T" + std::string(2000, 'l') + ">x", std::string(2000, 'l'), R"("x" end)", "403:2000"},
      // Font names: between double quotes; "<@n>" says a quote and a "<".
      {"font name with a quote, a bracket and text", Place::kFont, "Times\"B>",
       "x<F\"Times<@34>B>\">y", "Times\"B>", R"("x" {font=109} "y" end)", ""},
      {"font name with a code opener", Place::kFont, "A<x", "x<F\"A<@60>x\">y", "A<x",
       R"("x" {font=109} "y" end)", ""},
      {"font name with 8-bit bytes, 255 by the code that reads back as 255", Place::kFont,
       "caf\xE9\xFF", "x<F\"caf<@233><152>\">y", "caf\xE9\xFF", R"("x" {font=109} "y" end)", ""},
      {"font name with a line end keeps its line feed", Place::kFont, "a\r\nb", "x<F\"a\nb\">y",
       "a\nb", R"("x" {font=110} "y" end)", "406:1"},
      {"font name with a line feed", Place::kFont, "a\nb", "x<F\"a\nb\">y", "a\nb",
       R"("x" {font=109} "y" end)", ""},
      {"font name with an end-of-file mark", Place::kFont, "a\032b", "x<F\"ab\">y", "ab",
       R"("x" {font=110} "y" end)", "405:1"},
      // Object text: "<$Q" and the text, read back as the content of a Q item.
      {"object text forging a table tag", Place::kObject, ">\r\n\r\n@Z_TBL_BEG = <B>",
       "x<$Q>>@Z_TBL_BEG = <<B>>>", "", R"("x" [Q ">@Z_TBL_BEG = <B>"] end)",
       "406:1 406:2 406:3 406:4"},
      {"object text of closing brackets", Place::kObject, ">>", "x<$Q>>>>>", "",
       R"("x" [Q ">>"] end)", ""},
      {"object text with 8-bit bytes and a tab", Place::kObject, "caf\xE9\xFF\t",
       "x<$Qcaf<@233>\t>", "", R"("x" [Q "caf\xE9" tab] end)", "401:4"},
      {"object text with an end-of-file mark", Place::kObject, "a\032b", "x<$Qab>", "",
       R"("x" [Q "ab"] end)", "405:1"},
      {"object text wraps before a doubled bracket, not inside it", Place::kObject, o62 + "<x",
       "x<$Q" + std::string(61, 'o') + "\r\no<<x>", "", "\"x\" [Q \"" + o62 + "<x\"] end", ""},
      // Reference text: "<$R" and the text, read back as the content of an R item.
      {"reference text forging an item", Place::kReference, ">\r\n\r\n@Evil = <$T",
       "x<$R>>@Evil = <<$T>", "", R"("x" [R ">@Evil = <$T" | pad 63] end)",
       "406:1 406:2 406:3 406:4"},
      {"reference text with 8-bit bytes", Place::kReference, "\xE9\xFF", "x<$R<@233>>", "",
       R"("x" [R "\xE9" | pad 52] end)", "401:1"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    host::ReferenceHost h(SettingsFor(c));
    std::string path = testing::ScratchPath("hostile");
    Collected collected;
    {
      SinkScope sink(collected);
      ASSERT_EQ(1,
                h.Export(path, {HostileParagraph(c), testing::Paragraph(R"("tail" end)", "Next")})
                    .initResult);
    }
    std::string file;
    ASSERT_TRUE(host::ReadWholeFile(path, file));
    EXPECT_EQ(kHeader + c.file + kEnd + "@Next = tail" + kEnd, file);
    EXPECT_EQ(c.findings, Codes(collected));
    for (size_t i = 0; i < collected.findings.size(); ++i) {
      const Finding& f = collected.findings[i];
      EXPECT_EQ(0u, f.paragraph);
      const bool inStream =
          c.place == Place::kFont || c.place == Place::kObject || c.place == Place::kReference;
      EXPECT_EQ(inStream ? 1u : 0u, f.streamOffset);
      // A byte left out is shown as itself, the one byte at its offset.
      if (f.code == FindingCode::kBracketInLabel || f.code == FindingCode::kEndOfFileMarkDropped ||
          f.code == FindingCode::kUnsayableByteDropped) {
        EXPECT_EQ(c.text.substr(f.textOffset, 1), collected.bytes[i]) << static_cast<int>(f.code);
      }
    }

    host::ImportRecord back = h.Import(path);
    ASSERT_EQ(2u, back.paragraphs.size()) << host::FormatImportListing(back);
    const host::DeliveredParagraph& p = back.paragraphs[0];
    EXPECT_EQ(c.place == Place::kTag ? c.backText : "", p.tagName);
    EXPECT_EQ(c.place == Place::kLabel ? c.backText : "", p.labelText);
    EXPECT_EQ(0u, p.tableFlag);
    EXPECT_EQ(c.backStream, host::FormatStream(p.stream));
    EXPECT_EQ("Next", back.paragraphs[1].tagName);
    EXPECT_EQ(Bytes(R"("tail" end)"), back.paragraphs[1].stream);
  }
}

// Inside a table the import reads a label item as an ordinary T item: its
// content is read as text, so a "<" is doubled and a ">" cannot be said.
TEST(HostText, ALabelInsideATableIsWrittenAsItemContent) {
  host::ReferenceHost h;
  std::string path = testing::ScratchPath("table-label");
  Collected collected;
  {
    SinkScope sink(collected);
    h.Export(path, {testing::Paragraph(R"(end)", "", "", 0x800),
                    testing::Paragraph(R"("a" end)", "", "x<y>\r\n\r\n@Evil = \xE9", 0x8000),
                    testing::Paragraph(R"(end)", "", "", 0x1000),
                    testing::Paragraph(R"("b" end)", "", "after>")});
  }
  std::string file;
  ASSERT_TRUE(host::ReadWholeFile(path, file));
  EXPECT_EQ(std::string(kHeader) + "@Z_TBL_BEG = " + kEnd +
                "@Z_TBL_CELL_BEG = <$Tx<<y@Evil = <@233>>a" + kEnd + "@Z_TBL_END = " + kEnd +
                "<$Tafter>b" + kEnd,
            file);
  EXPECT_EQ("404:3 406:4 406:5 406:6 406:7 408:0 404:5", Codes(collected));
  EXPECT_EQ(1u, collected.findings[0].paragraph);
  EXPECT_EQ(ExportPlace::kLabel, collected.findings[0].place);
  EXPECT_EQ(3u, collected.findings.back().paragraph);

  host::ImportRecord back = h.Import(path);
  ASSERT_EQ(4u, back.paragraphs.size()) << host::FormatImportListing(back);
  EXPECT_EQ("[T \"x<y@Evil = \\xE9\" | pad 160] \"a\" end",
            host::FormatStream(back.paragraphs[1].stream));
  EXPECT_EQ("", back.paragraphs[1].labelText);
  EXPECT_EQ("after", back.paragraphs[3].labelText);
}

// Tags the import does not read as ordinary tags are written and reported.
TEST(HostText, ReservedTagNamesAreReported) {
  host::HostSettings settings;
  settings.defaultTagName = "Normal";
  host::ReferenceHost h(settings);
  std::string path = testing::ScratchPath("reserved");
  Collected collected;
  {
    SinkScope sink(collected);
    h.Export(path, {testing::Paragraph(R"("a" end)", "Z_STYLE70"),
                    testing::Paragraph(R"("b" end)", "Z_TBL_BEG"),
                    testing::Paragraph(R"("c" end)", "Normal"),
                    testing::Paragraph(R"("d" end)", "Z_TBL_BEGIN")});
  }
  ASSERT_EQ(3u, collected.findings.size());
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(FindingCode::kReservedTagName, collected.findings[i].code);
    EXPECT_EQ(i, collected.findings[i].paragraph);
  }
  EXPECT_EQ("Z_TBL_BEG", collected.bytes[1]);
}

// "Body Text" gets no tag line; said where this host's import does not take
// an untagged paragraph for that tag.
TEST(HostText, BodyTextWithoutItsTagLineIsSaidWhereTheDefaultDiffers) {
  struct Case {
    const char* defaultTag;
    size_t findings;
  };
  for (const Case& c : {Case{"Body Text", 0}, Case{"Normal", 1}, Case{"", 1}}) {
    host::HostSettings settings;
    settings.defaultTagName = c.defaultTag;
    host::ReferenceHost h(settings);
    std::string path = testing::ScratchPath("body-text");
    Collected collected;
    {
      SinkScope sink(collected);
      h.Export(path,
               {testing::Paragraph(R"("a" end)"), testing::Paragraph(R"("b" end)", "Body Text")});
    }
    std::string file;
    host::ReadWholeFile(path, file);
    EXPECT_EQ(std::string(kHeader) + "a" + kEnd + "b" + kEnd, file) << c.defaultTag;
    ASSERT_EQ(c.findings, collected.findings.size()) << c.defaultTag;
    if (c.findings == 0) continue;
    EXPECT_EQ(FindingCode::kDefaultTagNotWritten, collected.findings[0].code);
    EXPECT_EQ(1u, collected.findings[0].paragraph);
    EXPECT_EQ(ExportPlace::kTagName, collected.findings[0].place);
    EXPECT_EQ("Body Text", collected.bytes[0]);
  }
}

// Where the stream itself says what the file cannot give back: the byte,
// its paragraph and its offset in the stream.
TEST(ExportFindings, StreamTextWithItsParagraphAndOffset) {
  struct Case {
    const char* name;
    const char* settings;
    const char* stream;
    std::string file;
    const char* findings;  // "code:offset ..."
  };
  const Case cases[] = {
      {"single brackets", "", R"("a<b>" end)", "a<b>", "400:1 400:3"},
      {"doubled brackets read back", "doubled", R"("a<b>" end)", "a<<b>>", ""},
      {"a byte 255 at paragraph level reads as nothing", "", R"("a\xFF" "b" end)", "a<@255>b",
       "401:1"},
      {"a byte 255 inside an item is left out", "", R"([I "a\xFF" "b"] "c" end)", "<$Iab>c",
       "401:5"},
      {"copied content", "", R"([M "<\xFF]"] end)", "<$M<]>", "400:4 401:5"},
      {"a T item first in the paragraph", "", R"([T "x"] end)", "<$Tx>", "409:0"},
      {"a T item after a record that writes nothing", "", R"({} [T "x"] end)", "<$Tx>", "409:36"},
      {"a T item after text", "", R"("a" [T "x"] end)", "a<$Tx>", ""},
      {"a plain-mode 255 is dropped by the mode", "plain", R"("a\xFF" end)", "a", ""},
      {"content after the bracket of an M item", "", R"([M "a]b" | pad 2] end)", "<$Ma]>", "411:6"},
      {"padding after the bracket is no content", "", R"([R "a]" | pad 60] end)", "<$Ra]>", ""},
      {"an eleventh nested item", "", R"([I [I [I [I [I [I [I [I [I [I [I "x"]]]]]]]]]]] end)",
       "<$I<$I<$I<$I<$I<$I<$I<$I<$I<$I><>><>><>><>><>><>><>><>><>>", "410:40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Collected collected;
    std::string file;
    {
      SinkScope sink(collected);
      file = testing::Export({testing::Paragraph(R"("first" end)"), testing::Paragraph(c.stream)},
                             c.settings);
    }
    const std::string header = std::string(c.settings) == "plain" ? "" : kHeader;
    EXPECT_EQ(header + "first" + kEnd + c.file + kEnd, file);
    EXPECT_EQ(c.findings, Codes(collected));
    const std::vector<uint8_t> stream = testing::Paragraph(c.stream).stream;
    for (size_t i = 0; i < collected.findings.size(); ++i) {
      const Finding& f = collected.findings[i];
      EXPECT_EQ(1u, f.paragraph);
      EXPECT_EQ(ExportPlace::kStream, f.place);
      EXPECT_EQ(f.streamOffset, f.textOffset);
      // A bracket or a 255 is shown as the one byte of the stream it is.
      if (f.code == FindingCode::kBracketWillNotReadBack || f.code == FindingCode::kByte255) {
        EXPECT_EQ(std::string(1, static_cast<char>(stream[f.streamOffset])), collected.bytes[i]);
      }
    }
  }
}

}  // namespace
}  // namespace tagtext
