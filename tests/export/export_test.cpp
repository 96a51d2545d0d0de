// Export behaviour that is not a plain paragraphs-to-bytes case: failing
// writes, the block boundary, host callbacks that misbehave, and streams
// that break the stream's invariants.
#include <algorithm>
#include <cstring>
#include <random>

#include "host/guarded_bytes.h"
#include "stream/stream.h"
#include "tagtext/filter_api.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

using testing::Bytes;
using testing::Export;
using testing::Paragraph;

constexpr char kHeader[] = "@Z_STYLE70 = \r\n\r\n";
constexpr char kEnd[] = "\r\n\r\n";

host::ExportInput TextParagraph(size_t length) {
  host::ExportInput p;
  p.stream.assign(length, 'a');
  p.stream.push_back(stream::kEndOfParagraph);
  return p;
}

// The header is 17 bytes and a paragraph of N letters adds N + 4, so 65,506
// letters fill exactly one block.
TEST(ExportBlocks, AJobOfExactlyOneBlockIsWrittenWhole) {
  std::string bytes = Export({TextParagraph(65506)});
  EXPECT_EQ(65527u, bytes.size());
  EXPECT_EQ(kHeader + std::string(65506, 'a') + kEnd, bytes);
}

TEST(ExportBlocks, AFailedWriteReportsEightFromTheParagraphDuringWhichItFailed) {
  struct Case {
    std::vector<size_t> lengths;
    std::vector<uint32_t> statusAfterParagraph;
    uint32_t statusAtExit;
  };
  const Case cases[] = {
      {{10}, {0}, 8},                   // the only write is the one at Exit
      {{65505}, {0}, 8},                // one byte short of a block
      {{65506}, {8}, 8},                // the block is written by the paragraph itself
      {{10, 70000, 10}, {0, 8, 8}, 8},  // a later paragraph never clears it
  };
  for (const Case& c : cases) {
    std::vector<host::ExportInput> paragraphs;
    for (size_t n : c.lengths) paragraphs.push_back(TextParagraph(n));
    host::ReferenceHost h;
    host::ExportRecord r = h.Export("/dev/full", paragraphs);
    ASSERT_EQ(1, r.initResult);
    EXPECT_EQ(c.statusAfterParagraph, r.statusAfterParagraph) << c.lengths[0];
    EXPECT_EQ(c.statusAtExit, r.statusAtExit) << c.lengths[0];
  }
}

TEST(ExportBlocks, AFixedSpaceRightAfterAFlushIsWrittenAsCode) {
  // 65,509 letters and a blank fill the block; the fixed space then finds
  // the buffer empty.
  host::ExportInput p;
  p.stream.assign(65527 - 17 - 1, 'a');
  p.stream.push_back(' ');
  p.stream.push_back(stream::kFixedSpace);
  p.stream.push_back(stream::kEndOfParagraph);
  std::string bytes = Export({p});
  EXPECT_EQ("<N>\r\n\r\n", bytes.substr(65527));
}

TEST(ExportInit, AFileThatCannotBeCreatedStartsNoJob) {
  host::ReferenceHost h;
  host::ExportRecord r = h.Export("/nonexistent-folder/out.txt", {Paragraph(R"("a" end)")});
  EXPECT_EQ(0, r.initResult);
  FilterExportData("", "", Bytes(R"("a" end)").data(), 0);  // ignored: no job is open
  EXPECT_EQ(1, FilterExportExit());
}

// A file that is there already ends with the export's bytes alone, whether
// it held more of them or none.
TEST(ExportInit, AFileThatIsThereIsWrittenFromItsStart) {
  for (size_t old : {size_t{0}, size_t{100000}}) {
    std::string path = testing::ScratchPath("old");
    ASSERT_TRUE(host::WriteWholeFile(path, std::string(old, 'o')));
    host::ReferenceHost h;
    ASSERT_EQ(1, h.Export(path, {Paragraph(R"("a" end)")}).initResult);
    std::string bytes;
    ASSERT_TRUE(host::ReadWholeFile(path, bytes));
    EXPECT_EQ(std::string(kHeader) + "a" + kEnd, bytes) << old;
  }
}

int32_t TAGTEXT_CALL UnterminatedFontName(intptr_t, int32_t, char* buffer64) {
  std::memset(buffer64, 'n', 64);
  return 1;
}

TEST(ExportHost, AFontNameWithoutTerminatorIsCutAt63Characters) {
  host::ReferenceHost h;
  HostServices* table = h.services();
  table->GetFontName = &UnterminatedFontName;
  std::string path = testing::ScratchPath("font");
  ASSERT_EQ(1, FilterExportInit(path.c_str(), table));
  FilterExportData("", "", Bytes(R"({font=101} "x" end)").data(), 0);
  FilterExportExit();
  std::string bytes;
  ASSERT_TRUE(host::ReadWholeFile(path, bytes));
  EXPECT_EQ(kHeader + ("<F\"" + std::string(63, 'n') + "\">x") + kEnd, bytes);
}

TEST(ExportHost, TextsThatTheHostDoesNotHaveAreNeitherWrittenNorReleased) {
  for (const char* settings : {"", "object[7]=abc reference[9]=def"}) {
    host::ReferenceHost h(testing::Settings(settings));
    std::string path = testing::ScratchPath("texts");
    h.Export(path, {Paragraph(R"([E obj=7] [R obj=9 | pad 56] end)")});
    const auto& calls = h.calls();
    auto count = [&calls](const char* name) {
      return std::count(calls.begin(), calls.end(), name);
    };
    EXPECT_EQ(1, count("GetObjectText"));
    EXPECT_EQ(1, count("GetReferenceText"));
    EXPECT_EQ(settings[0] == '\0' ? 0 : 2, count("ReleaseText")) << settings;
  }
}

// The import reads the label raw up to its first ">", so the label's bytes
// go out raw, all but the end-of-file mark.
TEST(ExportLabel, ReadsBackExactly) {
  struct Case {
    const char* label;
    const char* back;
  };
  const Case cases[] = {{"Note", "Note"},
                        {"caf\xE9 \xFF", "caf\xE9 \xFF"},
                        {"a\x1A"
                         "b",
                         "ab"},
                        {"a<b", "a<b"}};
  for (const Case& c : cases) {
    std::string path = testing::ScratchPath("label");
    host::ReferenceHost h;
    ASSERT_EQ(1, h.Export(path, {Paragraph(R"("text" end)", "", c.label)}).initResult);
    host::ImportRecord back = h.Import(path);
    ASSERT_EQ(1u, back.paragraphs.size()) << c.label;
    EXPECT_EQ(c.back, back.paragraphs[0].labelText);
    EXPECT_EQ(Bytes(R"("text" end)"), back.paragraphs[0].stream);
  }
}

// Streams that break the stream's invariants but keep every record, item
// head and object reference whole before the end code: the walker reads
// nothing at or past the end code and writes every item it starts or leaves
// it out whole.
TEST(ExportHostileStreams, AreWrittenWithinTheirEndCode) {
  struct Case {
    const char* name;
    const char* stream;
    std::string expected;  // the paragraph's bytes after the header
  };
  std::string eleven, elevenText;
  for (int i = 1; i <= 11; ++i) eleven += "[I \"" + std::to_string(i) + "\" ";
  eleven += std::string(11, ']') + " end";
  for (int i = 1; i <= 10; ++i) elevenText += "<$I" + std::to_string(i);
  elevenText += ">";
  for (int i = 2; i <= 10; ++i) elevenText += "<>>";
  const Case cases[] = {
      {"an eleventh nested item is left out whole", eleven.c_str(), elevenText},
      {"an item end with no open item restores nothing", R"({weight=7} "a" #27 "b" end)", "<B>a>b"},
      {"an item end right after an item end", R"([I "a"] #27 end)", "<$Ia><>>"},
      {"a frame with no item end is walked to the end code",
       R"("x" [I len=1 open "abc" {weight=7} "d" end)", "x<$Iabc<B>d"},
      {"a counted end beyond the end code", R"([I len=500 "abc"] "d" end)", "<$Iabc>d"},
      {"a reference at the end of a frame", R"([I | #6] end)", "<$I>"},
      {"a stray reference byte before the end code", R"("a" #6 end)", "a"},
      {"an object item too short for its reference", R"([E] "b" end)", "<$Q>b"},
      {"a record seen where the stream has none", R"([R len=1 obj=24] end)", "<$R"},
      {"an unknown item code", R"([#200 "x"] end)", "<$Fx>"},
      {"an end code hidden in a record is not the end", R"({font=25} "a" end)", "<F\"\">a"},
      {"an item length of 25 is not the end", R"([I "abcdefghijklmnopqrstuvwx"] end)",
       "<$Iabcdefghijklmnopqrstuvwx>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kHeader + c.expected + kEnd, Export({Paragraph(c.stream)}, "no-fonts")) << c.name;
  }
}

// Random streams built from whole records, item heads and object references
// in any order, with any lengths and codes: every one is written, ends with
// the paragraph's line ends, and (under the sanitizers) reads nothing past
// its end code.
TEST(ExportHostileStreams, RandomStreamsStayWithinTheirEndCode) {
  std::mt19937 random(4);
  auto byte = [&random] { return static_cast<uint8_t>(random() & 0xFF); };
  for (const char* settings : {"", "plain", "doubled"}) {
    std::vector<host::ExportInput> paragraphs;
    for (int n = 0; n < 400; ++n) {
      host::ExportInput p;
      std::vector<uint8_t>& s = p.stream;
      bool referenceMayFollow = false;
      int tokens = static_cast<int>(random() % 60);
      for (int t = 0; t < tokens; ++t) {
        auto kind = static_cast<uint32_t>(random() % 10);
        if (kind < 3) {  // an item head with any length and a small code
          uint8_t code = static_cast<uint8_t>(random() % 24);
          uint16_t length = random() % 4 == 0 ? static_cast<uint16_t>(random())
                                              : static_cast<uint16_t>(random() % 12);
          s.insert(s.end(), {stream::kItemBegin, static_cast<uint8_t>(length),
                             static_cast<uint8_t>(length >> 8), code});
          referenceMayFollow = stream::HasTrait(code, stream::kMayHoldObject);
          if (referenceMayFollow && random() % 2 == 0) {
            s.insert(s.end(), {stream::kObjectReference, byte(), byte(), byte(), byte()});
            referenceMayFollow = false;
          }
          continue;
        }
        if (kind == 3) {  // a record with any values
          uint8_t r[stream::kRecordSize];
          for (uint8_t& b : r) b = byte();
          r[0] = stream::kRecord;
          s.insert(s.end(), r, r + stream::kRecordSize);
        } else if (kind < 6) {
          s.push_back(stream::kItemEnd);
        } else {
          uint8_t b = byte();
          // A lone 24 would be a record cut short, a lone 26 a head cut short,
          // and a 6 right after an object item's head a reference cut short.
          if (b == stream::kRecord || b == stream::kItemBegin || b == stream::kEndOfParagraph ||
              (referenceMayFollow && b == stream::kObjectReference))
            b = ' ';
          s.push_back(b);
        }
        referenceMayFollow = false;
      }
      s.push_back(stream::kEndOfParagraph);
      paragraphs.push_back(std::move(p));
    }
    host::ExportRecord r;
    std::string bytes = Export(paragraphs, std::string(settings) + " object[1]=x", &r);
    ASSERT_EQ(1, r.initResult);
    EXPECT_EQ(kEnd, bytes.substr(bytes.size() - 4)) << settings;
  }
}

// A stream whose records, item heads and object references may be cut
// anywhere, the last one by the end code, breaks the host's side of the
// contract; the tool pads such streams with end codes. With that padding the
// export reads nothing past it: each stream lies right before a page that
// faults when touched.
TEST(ExportHostileStreams, CutElementsAreReadWithinTheToolsPadding) {
  std::mt19937 random(7);
  const uint8_t pieces[] = {stream::kRecord,
                            stream::kItemBegin,
                            stream::kObjectReference,
                            stream::kItemEnd,
                            stream::kEndOfParagraph,
                            6,
                            7,
                            'a',
                            '<',
                            0xFF};
  for (const char* settings : {"", "plain", "doubled"}) {
    host::ReferenceHost h(testing::Settings(std::string(settings) + " object[1]=x"));
    std::string path = testing::ScratchPath("cut");
    ASSERT_EQ(1, FilterExportInit(path.c_str(), h.services()));
    for (int n = 0; n < 3000; ++n) {
      std::vector<uint8_t> s(random() % 12);
      for (uint8_t& b : s)
        b = random() % 3 == 0 ? static_cast<uint8_t>(random()) : pieces[random() % 10];
      s.push_back(stream::kEndOfParagraph);
      host::PadStreamEnd(s);
      host::GuardedBytes guarded(s);
      EXPECT_EQ(1, FilterExportData("", "", guarded.data(), 0));
    }
    EXPECT_EQ(1, FilterExportExit());
  }
}

}  // namespace
}  // namespace tagtext
