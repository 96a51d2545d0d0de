// The import job as a host sees it beyond single input -> listing cases: the
// order of host calls, calls without a job, a second Data call, the bound,
// block boundaries and inputs built to reach the limits of the buffers.
#include <string>
#include <vector>

#include "stream/stream.h"
#include "tagtext/filter_api.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

using testing::Import;
using testing::ScratchPath;

// Ends with the end-of-paragraph code, every record is whole, and every item
// frame has its item end, except frames left open (itemLength 1) when the
// paragraph was cut.
void ExpectWellFormed(const std::vector<uint8_t>& s, bool cut) {
  ASSERT_FALSE(s.empty());
  ASSERT_LE(s.size(), stream::kParagraphBufferSize);
  EXPECT_EQ(s.back(), stream::kEndOfParagraph);
  // The closing end code lies outside the scan, so neither a record nor an item may run over it.
  // The ASSERT checks above and below return only from this helper, and the calling test goes on.
  const size_t limit = s.size() - 1;
  size_t open = 0;
  for (size_t i = 0; i < limit;) {
    // A record takes 36 bytes with the same code at offsets 0 and 35. Stepping over it whole keeps
    // its inner bytes, which may hold any value, from being read as codes.
    if (s[i] == stream::kRecord) {
      ASSERT_LE(i + 36, limit) << "record cut at " << i;
      EXPECT_EQ(s[i + 35], stream::kRecord) << "record at " << i;
      i += 36;
    } else if (s[i] == stream::kItemBegin) {
      ASSERT_LE(i + 4, limit) << "item head cut at " << i;
      stream::ItemEnds ends = stream::FindItemEnd(s.data(), i, limit);
      if (!ends.found) {
        EXPECT_TRUE(cut) << "item without its end at " << i;
        // The two bytes after the begin code are the frame's length, low byte first. A frame that
        // was never closed still holds 1 there.
        EXPECT_EQ(stream::Load16(&s[i + 1]), 1) << "open item at " << i;
        ++open;
      }
      // Only the 4-byte head is skipped, not the whole item, so records and items nested in its
      // content are checked in their turn.
      i += 4;
    } else {
      ++i;
    }
  }
  if (!cut) {
    EXPECT_EQ(open, 0u);
  }
}

// The input holds two paragraphs. The one with the table tag gets SetParagraphTableFlags between
// NewParagraph and PutParagraphText, and the plain "x" goes without that call.
TEST(ImportJob, CallsTheHostInItsOrder) {
  std::string path = ScratchPath("order");
  ASSERT_TRUE(host::WriteWholeFile(path, "@Z_TBL_BEG = \r\n\r\nx"));
  host::ReferenceHost h;
  ASSERT_EQ(FilterImportInit(path.c_str(), h.services()), 1);
  EXPECT_TRUE(h.calls().empty()) << "Init only stores the table";
  EXPECT_EQ(FilterImportData(), 1);
  EXPECT_EQ(FilterImportExit(), 1);
  const std::vector<std::string> expected = {
      "OnJobStart",      "GetStatusWord",          "GetFlagsWord",     "GetDefaultTagName",
      "GetOptions",      "GetTagCharSet",          "GetTagCharSet",    "ReportItemFlags",
      "NewParagraph",    "SetParagraphTableFlags", "PutParagraphText", "GetTagCharSet",
      "ReportItemFlags", "NewParagraph",           "PutParagraphText"};
  EXPECT_EQ(h.calls(), expected);
}

TEST(ImportJob, AFileThatCannotBeOpenedStartsNoJob) {
  // One path names nothing and the other is an existing directory. Init has to refuse both, and
  // the later Data and Exit calls still return 1 without reaching the host.
  for (const std::string& path : {ScratchPath("missing"), std::string(TAGTEXT_SOURCE_DIR)}) {
    host::ReferenceHost h;
    EXPECT_EQ(FilterImportInit(path.c_str(), h.services()), 0) << path;
    EXPECT_EQ(FilterImportData(), 1);
    EXPECT_EQ(FilterImportExit(), 1);
    EXPECT_EQ(FilterImportExit(), 1);
    EXPECT_TRUE(h.calls().empty()) << path;
    EXPECT_TRUE(h.importRecord().paragraphs.empty());
  }
}

TEST(ImportJob, DataAndExitWithoutAJobDoNothing) {
  host::ReferenceHost h;
  // The service table is fetched but never given to Init, so Data and Exit have no job to work on.
  h.services();
  EXPECT_EQ(FilterImportData(), 1);
  EXPECT_EQ(FilterImportExit(), 1);
  EXPECT_TRUE(h.calls().empty());
}

TEST(ImportJob, ASecondDataCallReadsOnFromTheFilePosition) {
  std::string path = ScratchPath("twice");
  ASSERT_TRUE(host::WriteWholeFile(path, "@Z_STYLE70 = \r\n\r\none\r\n\r\ntwo"));
  host::ReferenceHost h;
  ASSERT_EQ(FilterImportInit(path.c_str(), h.services()), 1);
  FilterImportData();
  // Three blocks stand in the file but two paragraphs arrive, "one" and "two": the block with only
  // the @Z_STYLE70 tag is not delivered.
  ASSERT_EQ(h.importRecord().paragraphs.size(), 2u);
  FilterImportData();  // the whole file was read: only the rescued empty paragraph
  FilterImportExit();
  ASSERT_EQ(h.importRecord().paragraphs.size(), 3u);
  EXPECT_EQ(h.importRecord().paragraphs[2].stream, std::vector<uint8_t>{stream::kEndOfParagraph});
  EXPECT_EQ(h.statusWord(), 0u);
}

TEST(ImportJob, ReportsTheItemFlagsOfEachParagraph) {
  host::ImportRecord r = Import("<$&x>\r\n\r\n<$Fy><$Nz>\r\n\r\n<$Ia<$&b>>\r\n\r\nplain");
  EXPECT_EQ(r.reportedItemFlags, (std::vector<uint32_t>{4, 2, 4, 0}));
}

TEST(ImportJob, AParagraphAtTheBoundIsCutAndEndsTheImport) {
  host::ImportRecord r = Import(std::string(70000, 'a') + "\r\n\r\nnext");
  ASSERT_EQ(r.paragraphs.size(), 1u);
  const std::vector<uint8_t>& s = r.paragraphs[0].stream;
  // The bound counts content bytes only, and the end code comes on top of it. The rest of the
  // 70000 characters and the paragraph "next" are dropped, and status 4 tells the host about the
  // cut.
  ASSERT_EQ(s.size(), stream::kParagraphBound + 1);
  EXPECT_EQ(std::string(s.begin(), s.end() - 1), std::string(stream::kParagraphBound, 'a'));
  EXPECT_EQ(s.back(), stream::kEndOfParagraph);
  EXPECT_EQ(r.status, 4u);
}

TEST(ImportJob, ACutParagraphThatWouldBeSkippedIsStillDelivered) {
  // A cut ends the import as the end of the file does: the host gets at least one paragraph.
  for (const std::string tag : {"@Z_STYLE70 = ", "@Body Text = "}) {
    host::ImportRecord r = Import(tag + std::string(70000, 'x'));
    ASSERT_EQ(r.paragraphs.size(), 1u) << tag;
    // The size is the same as for untagged text, so the characters of the tag use up none of the
    // bound.
    EXPECT_EQ(r.paragraphs[0].stream.size(), stream::kParagraphBound + 1);
    EXPECT_EQ(r.status, 4u);
  }
}

TEST(ImportJob, ACutParagraphLeavesItsOpenItemsOpen) {
  host::ImportRecord r = Import("<$Ix<$Sy" + std::string(70000, 'a'));
  ASSERT_EQ(r.paragraphs.size(), 1u);
  const std::vector<uint8_t>& s = r.paragraphs[0].stream;
  EXPECT_EQ(s.size(), stream::kParagraphBound + 1);
  using stream::kItemBegin;  // itemLength stays at 1 in a frame never closed
  // Each item gives a 4-byte head of begin code, length 1 in two bytes and item letter code,
  // followed by its one character. The second head therefore starts at offset 5, inside the first
  // item.
  EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 10),
            (std::vector<uint8_t>{kItemBegin, 1, 0, TAGTEXT_ITEM_I, 'x', kItemBegin, 1, 0,
                                  TAGTEXT_ITEM_S, 'y'}));
  ExpectWellFormed(s, true);
  EXPECT_EQ(r.status, 4u);
}

TEST(ImportJob, PaddingThatDoesNotFitIsCutAndTheItemStillEnds) {
  struct Case {
    const char* name;
    std::string input;
  } cases[] = {
      {"O item closed by its bracket", "<$O" + std::string(65480, 'a') + ">b"},
      {"R item with a long content", "<$R" + std::string(65000, 'a') + ">"},
      {"nested items closed at the end of the paragraph",
       "<$O<$X<$T<$R" + std::string(65460, 'a') + "\r\n\r\n"},
      {"items closed at the end of the file", "<$Ia<$R" + std::string(65470, 'a')},
  };
  // The lengths bring each item close to the bound. Whether the paragraph is cut is read from the
  // status, so the form check demands closed frames wherever the status is not 4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::ImportRecord r = Import(c.input);
    ASSERT_EQ(r.paragraphs.size(), 1u);
    const std::vector<uint8_t>& s = r.paragraphs[0].stream;
    ExpectWellFormed(s, r.status == 4);
    ASSERT_GE(s.size(), 2u);
    // The last byte is the end code, so the byte before it must close an item. In the first case
    // this also means that the "b" after the bracket did not get into the stream.
    EXPECT_EQ(s[s.size() - 2], stream::kItemEnd);
  }
}

TEST(ImportJob, DeeplyNestedItemsWithBigPaddingStayInsideTheBuffer) {
  // Many rounds of twelve nested padded items, each round closed, then one
  // left open, until the paragraph is cut at the bound.
  std::string input;
  const char* letters = "ROTXB!UQEFNG";
  // A round is 12 openings of 46 characters and 12 closings of 2, 576 in all. The loop stops after
  // 139 rounds, at 80064 characters, which is more than one paragraph can hold.
  while (input.size() < 80000) {
    for (int i = 0; i < 12; ++i)
      input += std::string("<$") + letters[i] + "<B>" + std::string(40, static_cast<char>('a' + i));
    for (int i = 0; i < 12; ++i) input += ">;";
  }
  for (const bool closeAtEnd : {false, true}) {
    // The first 8000 characters are 13 whole rounds (7488) and 512 more, which open all twelve
    // items of the next round and close none. The blank line then ends the paragraph, and with
    // status 0 every frame must have its end.
    host::ImportRecord r = Import(closeAtEnd ? input.substr(0, 8000) + "\r\n\r\n" : input);
    ASSERT_EQ(r.paragraphs.size(), 1u);
    ExpectWellFormed(r.paragraphs[0].stream, r.status == 4);
    EXPECT_EQ(r.status, closeAtEnd ? 0u : 4u);
  }
}

TEST(ImportJob, MixedCodesInAnyOrderGiveWellFormedStreams) {
  // Inputs strung together from the format's pieces in a fixed pseudo-random
  // order, some long enough to reach the bound.
  const char* pieces[] = {"<$",
                          "I",
                          "R",
                          "O",
                          "T",
                          "U",
                          "!",
                          "B",
                          "E",
                          "Q",
                          "G",
                          "F",
                          "N",
                          "<",
                          ">",
                          ">>",
                          "@",
                          "12",
                          "255",
                          ";",
                          "\"",
                          "-",
                          "'",
                          " ",
                          "\r\n",
                          "\r\n\r\n",
                          "<B>",
                          "<P12.5>",
                          "<C3,1,2,3,4,5,6>",
                          "<F\"Cour",
                          "\x18",
                          "<$!B<24>",
                          "<$TL",
                          "<@",
                          "abc",
                          "<I*>",
                          "<W"};
  const size_t count = sizeof(pieces) / sizeof(pieces[0]);
  uint32_t seed = 12345;
  // The unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
  // platform and a failing round can be repeated by its number. The shift drops the low bits,
  // which repeat after short periods in such a generator. Adding or moving a piece changes the
  // inputs of the rounds.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 60; ++round) {
    std::string input = round % 3 == 0 ? "@Z_STYLE70 = \r\n\r\n" : "";
    // Rounds 9, 19, 29, 39, 49 and 59 are the long ones, and they get runs of up to 63 filler
    // characters between the pieces. As round % 4 picks the settings, these rounds alternate
    // between "plain" and the quotes and dash setting.
    const size_t length = round % 10 == 9 ? 40000 : 300;
    while (input.size() < length) {
      input += pieces[next() % count];
      if (round % 10 == 9) input += std::string(next() % 64, 'x');
    }
    const char* settings[] = {"", "plain", "tag-charset=0 default-tag=\"\"",
                              "quotes=34,34,39,39 dash=45"};
    host::ImportRecord r = Import(input, settings[round % 4]);
    for (size_t i = 0; i < r.paragraphs.size(); ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + " paragraph " + std::to_string(i));
      // A cut ends the import, so open frames are accepted in the last paragraph alone, and there
      // only with status 4.
      ExpectWellFormed(r.paragraphs[i].stream, r.status == 4 && i + 1 == r.paragraphs.size());
    }
  }
}

TEST(ImportJob, ParagraphsAcrossTheBlockBoundaryArriveWhole) {
  {
    // Each paragraph is below the bound, but the file has 80004 bytes. The expected 40001 is the
    // 40000 letters and the end code.
    host::ImportRecord r = Import(std::string(40000, 'a') + "\r\n\r\n" + std::string(40000, 'b'));
    ASSERT_EQ(r.paragraphs.size(), 2u);
    EXPECT_EQ(r.paragraphs[1].stream.size(), 40001u);
    EXPECT_EQ(r.status, 0u);
  }
  {
    std::string exact;
    while (exact.size() < 65526) exact += "ab\r\n\r\n";
    exact += "c";
    ASSERT_EQ(exact.size(), 65527u);
    host::ImportRecord r = Import(exact);
    ASSERT_EQ(r.paragraphs.size(), 10922u);
    EXPECT_EQ(r.paragraphs.back().stream, (std::vector<uint8_t>{'c', stream::kEndOfParagraph}));
  }
}

TEST(ImportJob, AHostCharacterThatIsAStreamCodeIsNotStored) {
  // Host quotes and dashes of 6 and 24-27 would make a false object
  // reference, record, end code or frame: the file's own character stands.
  for (int code : {6, 24, 25, 26, 27}) {
    const std::string c = std::to_string(code);
    host::ImportRecord r = Import("<B>\"<I>x\" a--b 'c' `d",
                                  "quotes=" + c + "," + c + "," + c + "," + c + " dash=" + c);
    ASSERT_EQ(r.paragraphs.size(), 1u) << code;
    const std::vector<uint8_t>& s = r.paragraphs[0].stream;
    const std::string tail = "x\" a--b 'c' `d";
    // The stream is the bold record (0 to 35), the quote at 36, the italic record (37 to 72), the
    // 14 characters of the tail from 73 and the end code, 88 bytes in all. The two hyphens stay
    // two characters because the dash was refused.
    ASSERT_EQ(s.size(), 36u + 1 + 36 + tail.size() + 1) << code;
    EXPECT_EQ(stream::DecodeRecord(s.data()).weightBits, 64u);
    EXPECT_EQ(s[36], '"');
    EXPECT_EQ(stream::DecodeRecord(&s[37]).styleBits, 1u);
    EXPECT_EQ(std::string(s.begin() + 73, s.end() - 1), tail) << code;
  }
  // Any other answer is stored: 5 and 28 are no structure.
  host::ImportRecord r = Import("\"a\" b--c", "quotes=5,28,5,28 dash=28");
  // An accepted dash replaces both hyphens with one byte, and the opening and closing quotes take
  // the first and second value of the setting.
  EXPECT_EQ(r.paragraphs[0].stream,
            (std::vector<uint8_t>{5, 'a', 28, ' ', 'b', 28, 'c', stream::kEndOfParagraph}));
}

// The two inputs that once swallowed the rest of the file, each followed by
// a thousand paragraphs: every one of them arrives, and the finding says why
// the first one is short.
TEST(ImportJob, AnUnclosedFontNameOrLabelSwallowsNoParagraph) {
  std::string rest;
  for (int i = 0; i < 1000; ++i) rest += "paragraph " + std::to_string(i) + "\r\n\r\n";
  struct Case {
    std::string head;
    FindingCode code;
    std::string firstLabel;
  } cases[] = {
      {"<F\"Times>first\r\n\r\n", FindingCode::kUnclosedFontName, ""},
      {"<F\"Times>first\r\nline\r\n\r\n", FindingCode::kUnclosedFontName, ""},
      {"<F\"" + std::string(80, 'n') + "\r\n\r\n", FindingCode::kUnclosedFontName, ""},
      {"<$Tlabel\r\nsecond line\r\n\r\n", FindingCode::kUnclosedLabel, "label\r\nsecond line"},
      {"<$Tlabel\r\n\r\n", FindingCode::kUnclosedLabel, "label"},
  };
  for (const Case& c : cases) {
    host::ImportRecord r;
    std::vector<testing::SeenFinding> findings = testing::ImportFindings(c.head + rest, "", &r);
    ASSERT_EQ(r.paragraphs.size(), 1001u) << c.head;
    EXPECT_EQ(r.status, 0u);
    // A single line break stays part of an unclosed label, and the blank line ends it.
    EXPECT_EQ(r.paragraphs[0].labelText, c.firstLabel) << c.head;
    for (int i = 0; i < 1000; ++i) {
      const std::string want = "paragraph " + std::to_string(i);
      // Index 0 is the paragraph with the unclosed code, so the numbered ones start at 1. A
      // swallowed or split paragraph would shift the texts after it.
      ASSERT_EQ(
          std::string(r.paragraphs[i + 1].stream.begin(), r.paragraphs[i + 1].stream.end() - 1),
          want)
          << c.head << " paragraph " << i;
    }
    ASSERT_GE(findings.size(), 1u) << c.head;
    EXPECT_EQ(findings[0].code, c.code) << c.head;
    // An unclosed label is reported at its opening bracket, offset 0. An unclosed font name is
    // reported at its quote, which is offset 2 in <F"Times.
    EXPECT_EQ(findings[0].offset, c.code == FindingCode::kUnclosedLabel ? 0u : 2u) << c.head;
  }
}

TEST(ImportJob, ALongLabelIsCutAt2000Characters) {
  host::ImportRecord r = Import("<$T" + std::string(2500, 'l') + ">x");
  ASSERT_EQ(r.paragraphs.size(), 1u);
  EXPECT_EQ(r.paragraphs[0].labelText, std::string(2000, 'l'));
  // The 500 characters beyond the limit are dropped and do not spill into the paragraph text,
  // which holds just the "x" after the bracket.
  EXPECT_EQ(r.paragraphs[0].stream, (std::vector<uint8_t>{'x', stream::kEndOfParagraph}));
}

}  // namespace
}  // namespace tagtext
