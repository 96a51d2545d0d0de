// The bulk fast paths against the byte-by-byte paths they shortcut: every
// input is imported, and every imported document exported, once with the
// fast paths and once without, at several read sizes, and the two results
// must agree byte for byte. A build without the fast paths (the straight
// preset) would compare the plain paths with themselves: there every test
// here is skipped, and says so.
#include "platform/fast_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "export/output_writer.h"
#include "host/finding_collector.h"
#include "import/import_job.h"
#include "platform/cpu_features.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

// Everything the host received, and every finding, as one string.
std::string Received(const host::ImportRecord& r, const std::vector<testing::SeenFinding>& found) {
  std::string out =
      "status " + std::to_string(r.status) + " flags " + std::to_string(r.flags) + "\n";
  for (uint32_t f : r.reportedItemFlags) out += std::to_string(f) + ",";
  for (const host::DeliveredParagraph& p : r.paragraphs) {
    out += "\n[" + p.tagName + "|" + p.labelText + "|" + std::to_string(p.tableFlag) + "] ";
    out.append(p.stream.begin(), p.stream.end());
  }
  return out + "\nfindings:\n" + testing::Show(found);
}

using platform::VectorLevel;

host::ImportRecord ImportWith(bool fast, uint32_t readSize, const std::string& bytes,
                              const std::string& settings,
                              std::vector<testing::SeenFinding>* found = nullptr,
                              VectorLevel level = VectorLevel::kAvx2) {
  SetFastPathsForTesting(fast);
  SetImportReadSizeForTesting(readSize);
  platform::CapVectorLevelForTesting(level);
  host::ImportRecord r;
  std::vector<testing::SeenFinding> findings = testing::ImportFindings(bytes, settings, &r);
  if (found != nullptr) *found = findings;
  SetFastPathsForTesting(true);
  SetImportReadSizeForTesting(0);
  platform::CapVectorLevelForTesting(VectorLevel::kAvx2);
  return r;
}

// Every vector level this processor runs: the import's fast paths are
// compared with the plain paths at each.
std::vector<VectorLevel> RunnableLevels() {
  std::vector<VectorLevel> levels;
  for (VectorLevel l : {VectorLevel::kScalar, VectorLevel::kSse2, VectorLevel::kAvx2})
    if (l <= platform::DetectedVectorLevel()) levels.push_back(l);
  return levels;
}

// The file and the sizes of its writes, as one string.
std::string ExportWith(bool fast, const host::ImportRecord& imported, const std::string& settings,
                       uint32_t blockSize = 0) {
  std::vector<host::ExportInput> paragraphs;
  for (const host::DeliveredParagraph& p : imported.paragraphs) {
    host::ExportInput in;
    in.tagName = p.tagName;
    in.labelText = p.labelText;
    in.tableFlags = p.tableFlag;
    in.stream = p.stream;
    if (in.stream.empty() || in.stream.back() != stream::kEndOfParagraph)
      in.stream.push_back(stream::kEndOfParagraph);
    paragraphs.push_back(in);
  }
  SetFastPathsForTesting(fast);
  SetExportBlockSizeForTesting(blockSize);
  ResetExportWritesForTesting();
  std::string bytes = testing::Export(paragraphs, settings);
  bytes += "\nwrites " + std::to_string(ExportWritesForTesting());
  SetExportBlockSizeForTesting(0);
  SetFastPathsForTesting(true);
  return bytes;
}

// Tagged text made of the pieces that the fast paths stop at, or must not.
class Pieces {
 public:
  explicit Pieces(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::string Make(size_t length) {
    // Among them J past 127 beside percent values near 0: states the export's code
    // cache must keep apart.
    static const char* const kPieces[] = {"word",
                                          "text",
                                          "a",
                                          "Zq9",
                                          " ",
                                          " ",
                                          " ",
                                          "  ",
                                          "    ",
                                          "\r\n",
                                          "\r\n",
                                          "\r\n\r\n",
                                          "\r",
                                          "\n",
                                          "\"",
                                          "'",
                                          "-",
                                          "--",
                                          "`",
                                          "\t",
                                          "\x15",
                                          " \x15 ",
                                          "<B>",
                                          "<I!>",
                                          "<P12>",
                                          "<R>",
                                          "<N>",
                                          "<T>",
                                          "<$F",
                                          "<$R",
                                          "<$T",
                                          "<$Q",
                                          "<$E",
                                          "<$G",
                                          "<$M[x]",
                                          "<J128>",
                                          "<J0>",
                                          "<J200%1>",
                                          "<%1>",
                                          "<%0>",
                                          ">",
                                          ">>",
                                          "<<",
                                          "@",
                                          "@@",
                                          "@Tag = ",
                                          "<233>",
                                          "<@150>",
                                          "\xe9",
                                          "\x01",
                                          "(",
                                          "_",
                                          "Long run of ordinary text, with commas and stops.",
                                          "\r\n\r\n@Z_TBL_BEG = ",
                                          "\r\n\r\n@Z_TBL_CELL_END = x",
                                          "\r\n\r\n@Z_TBL_END = ",
                                          "\r\n\r\n@Z_TBL = ",
                                          "\r\n\r\n@Z_TBL_ROW_BEGX = ",
                                          "\r\n\r\n@Z_TBL_HEAD = ",
                                          "\r\n\r\n@Z_STYLE70 = "};
    std::string s;
    while (s.size() < length) {
      uint64_t r = Next();
      if (r % 3000 == 0) s += '\x1a';  // now and then the end-of-file mark
      // Now and then any byte but the mark: each control byte and each
      // byte past 127 must stop the runs at every place of a window.
      if (r % 13 == 0 && static_cast<uint8_t>(r >> 40) != 0x1a) s += static_cast<char>(r >> 40);
      s += kPieces[r % (sizeof kPieces / sizeof kPieces[0])];
    }
    return s;
  }
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  uint64_t state_;
};

class FastPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FastPathsBuiltForTesting())
      GTEST_SKIP() << "built without the fast paths (TAGTEXT_FAST_PATHS=OFF): the plain path "
                      "would be compared with itself";
  }
};

constexpr uint32_t kReadSizes[] = {1, 2, 3, 7, 64, 4093, 0};  // 0: the real block size
// Output blocks: 1 cuts every piece the export writes at every place.
constexpr uint32_t kBlockSizes[] = {1, 3, 64, 4093, 0};
// The last: a host whose quotes and dash are blanks or hyphens, which the
// store path then takes as such.
const char* const kSettings[] = {"", "plain", "doubled", "tag-charset=0",
                                 "quotes=32,148,45,32 dash=32"};

void ExpectSameBothWays(const std::string& input, const std::string& what) {
  for (const char* settings : kSettings) {
    std::vector<testing::SeenFinding> found;
    const host::ImportRecord straight = ImportWith(false, 0, input, settings, &found);
    const std::string expected = Received(straight, found);
    for (VectorLevel level : RunnableLevels()) {
      for (uint32_t readSize : kReadSizes) {
        if (readSize != 0 && readSize < 7 && input.size() > 30000) continue;  // a read per byte
        const host::ImportRecord fast = ImportWith(true, readSize, input, settings, &found, level);
        ASSERT_EQ(Received(fast, found), expected)
            << what << ", settings \"" << settings << "\", read size " << readSize
            << ", vector level " << static_cast<int>(level);
      }
    }
    for (uint32_t blockSize : kBlockSizes) {
      // The blocks cut the output the same way under every setting: cut under the first alone.
      if (blockSize != 0 && settings != kSettings[0]) continue;
      if (blockSize != 0 && blockSize < 13 && input.size() > 10000) continue;  // a write per byte
      ASSERT_EQ(ExportWith(true, straight, settings, blockSize),
                ExportWith(false, straight, settings, blockSize))
          << what << ", settings \"" << settings << "\", block size " << blockSize;
    }
  }
}

TEST_F(FastPaths, RandomTaggedTextGivesTheSameBytes) {
  for (uint64_t seed = 1; seed <= 150; ++seed) {
    Pieces pieces(seed);
    ExpectSameBothWays(pieces.Make(seed % 7 == 0 ? 20000 : 40 + seed * 13),
                       "seed " + std::to_string(seed));
  }
}

std::string Repeat(const std::string& piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// The comparisons prove something only if the switch reaches the fast
// paths: on, they take bytes both ways; off, not one.
TEST_F(FastPaths, TheSwitchTurnsThemOnAndOff) {
  const std::string input = Repeat(
      "@A tag name = A long run of ordinary text, <B>bold<P> and \xe9 words.\r\nNext "
      "line.\r\n\r\n",
      50);
  for (bool fast : {true, false}) {
    ResetFastPathBytesForTesting();
    const host::ImportRecord imported = ImportWith(fast, 0, input, "");
    const size_t importBytes = FastPathBytesForTesting();
    ResetFastPathBytesForTesting();
    ExportWith(fast, imported, "");
    const size_t exportBytes = FastPathBytesForTesting();
    if (fast) {
      EXPECT_GT(importBytes, 0u) << "the import's fast paths took no byte with the switch on";
      EXPECT_GT(exportBytes, 0u) << "the export's fast paths took no byte with the switch on";
    } else {
      EXPECT_EQ(importBytes, 0u) << "the import's fast paths took bytes with the switch off";
      EXPECT_EQ(exportBytes, 0u) << "the export's fast paths took bytes with the switch off";
    }
  }
}

// The comparison at each vector level proves something only if a job held
// to that level runs that level's copy of the text runs, and no other: a
// job that never picked its level would compare the plain copy with itself.
TEST_F(FastPaths, EachVectorLevelTheProcessorHasIsTaken) {
  const std::string input = Repeat("Ordinary words and more of them, then a line.\r\n", 200);
  for (VectorLevel level : RunnableLevels()) {
    ResetFastPathBytesForTesting();
    ImportWith(true, 0, input, "", nullptr, level);
    for (VectorLevel other : {VectorLevel::kScalar, VectorLevel::kSse2, VectorLevel::kAvx2}) {
      const size_t runs = VectorLevelRunsForTesting(static_cast<int>(other));
      if (other == level) {
        EXPECT_GT(runs, 0u) << "a job held to level " << static_cast<int>(level)
                            << " never ran that level's copy";
      } else {
        EXPECT_EQ(runs, 0u) << "a job held to level " << static_cast<int>(level)
                            << " ran the copy of level " << static_cast<int>(other);
      }
    }
  }
  // Every x86-64 processor has SSE2: a detection that found none would leave
  // the wide copies out of the comparison.
#if defined(__x86_64__)
  if (std::getenv("TAGTEXT_VECTOR_LEVEL") == nullptr) {
    EXPECT_GE(platform::DetectedVectorLevel(), VectorLevel::kSse2);
  }
#endif
}

struct EdgeCase {
  const char* name;
  std::string input;
};

TEST_F(FastPaths, EdgesGiveTheSameBytes) {
  const EdgeCase cases[] = {
      {"a paragraph past the bound", std::string(70000, 'x')},
      {"a run of blanks across the bound", std::string(65480, 'x') + std::string(20, ' ') + "tail"},
      {"a line end at the bound", std::string(65484, 'x') + "\r\nnext"},
      {"a line end just before the bound", std::string(65483, 'x') + "\r\nnext"},
      {"blank runs and fixed spaces", Repeat("ab   \x15 \x15\x15  cd \r\n  \r\n\x15"
                                             "ef",
                                             3000)},
      {"lines that wrap on export", Repeat("abcdefghij ", 20000)},
      {"blank runs at the wrap column", Repeat(std::string(60, 'w') + "        ", 2000)},
      {"items with padding",
       Repeat("text <$Rref> and <$Tlabel>> then <$F" + std::string(80, 'n') + " x>\r\n", 800)},
      {"one long line past a block",
       std::string(65527 * 2 + 5, 'q') + "\r\n\r\n" + Repeat("de ", 30000)},
      {"quotes and dashes between runs", Repeat("say \"so\" -- it's `x' ok-ish\r\n", 3000)},
      // With the last host settings the apostrophe becomes a blank, and the
      // blanks after it run up to the bound.
      {"a quote that becomes a blank before the bound",
       std::string(65400, 'x') + "'" + std::string(200, ' ') + "tail"},
      {"every table tag and near misses",
       Repeat("@Z_TBL_BEG = \r\n\r\n@Z_TBL_ROW_BEG = \r\n\r\n@Z_TBL_CELL_BEG = a\r\n\r\n"
              "@Z_TBL_CELL_END = \r\n\r\n@Z_TBL_ROW_END = \r\n\r\n@Z_TBL_HEAD = h\r\n\r\n"
              "@Z_TBL_BODY = b\r\n\r\n@Z_TBL_COL_TAGS = c\r\n\r\n@Z_TBL_END = \r\n\r\n"
              "@Z_TBL_BODX = \r\n\r\n@Z_TBL_CELL_BEGIN = \r\n\r\n@Z_TBL_ = \r\n\r\n"
              "@z_TBL_END = \r\n\r\n@Z_TBL_END  = \r\n\r\n@Z_TBL_E<78>D = \r\n\r\n"
              "@Z_TBL_ROW_END\r\nno equals\r\n\r\n",
              400)},
      {"tag names at the counter's limit",
       "@" + std::string(255, 'n') + " = a\r\n\r\n@" + std::string(256, 'n') + "= b\r\n\r\n@" +
           std::string(257, 'n') + "= c\r\n\r\n@" + std::string(300, 'n') + "<65>= d\r\n\r\n@" +
           std::string(20, 'n') + "<65>" + std::string(240, 'm') + "=e\r\n\r\n@" +
           std::string(70000, 'x') + "\r\n\r\n@tail = t"},
      // Blank lines, and line ends that make none, at every place of a block.
      {"paragraph ends across block edges",
       Repeat("a\r\n\r\nbc\r\n\r\n@T = d\r\n\r\ne\r\n\rf\r\n\r\r\n\r\n<B>\r\n\r\n\r\n", 700)},
      {"tag names across block edges",
       Repeat("@Body Text = w\r\n\r\n@A long tag name with blanks and \xe9 = x\r\n\r\n@T<@65>g=y"
              "\r\n\r\n",
              3000)},
  };
  for (const EdgeCase& c : cases) ExpectSameBothWays(c.input, c.name);
}

std::string Formatting(int count) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += "{size=" + std::to_string(6 + i % 97) + (i % 3 == 0 ? " style=I" : "") +
         (i % 5 == 0 ? " weight=0x40" : "") + "} \"w" + std::to_string(i) + " \" ";
  return s + "end";
}

// For each field, two records that differ from each other in it alone, each
// reached from the none state: a cache that missed the field would give the
// second the first one's code.
std::string OneFieldApart() {
  const char* const pairs[][2] = {
      {"pct=5", "pct=-5"},
      {"j=3", "j=4"},
      {"j=128", "pct=1"},
      {"colour=32768/0/20:0,0,0,0", "colour=0/1/20:0,0,0,0"},
      {"colour=3/32768/0:0,0,0,0", "colour=3/0/1:0,0,0,0"},
      {"j=129 pct=1", "j=1 pct=1"},
      {"size=12", "size=13"},
      {"weight=0x40", "weight=0x8"},
      {"style=I", "style=U"},
      {"inherit=62 style=I", "inherit=61 style=I"},
      {"font=101", "font=103"},
      {"colour=3/5/20:0,128,255,10", "colour=3/5/20:0,128,255,11"},
      {"colour=3/5/20:0,128,255,10", "colour=3/5/20:1,128,255,10"},
      {"colour=3/5/20:0,128,255,10", "colour=3/6/20:0,128,255,10"},
      {"colour=3/5/20:0,128,255,10", "colour=3/5/21:0,128,255,10"},
      {"colour=3/5/20:0,128,255,10", "colour=2/5/20:0,128,255,10"},
  };
  std::string s;
  for (const auto& pair : pairs)
    for (const char* fields : pair) s += std::string("{") + fields + "} \"x\" {} \"y\" ";
  return s + "end";
}

// Runs of every length up to 40, each ended by another kind of stop (a
// bracket, "@", a byte past 127, a tab, a record, a fixed space, the end
// code): a run copy that took one byte too many or too few, or read its
// blocks from the wrong place, shows at some length.
std::string RunsOfEveryLength() {
  const char* const stops[] = {"\"<\"", "\"@\"", "\"\\xe9\"", "tab", "{style=I}", "fs", "{}"};
  std::string s;
  for (int n = 1; n <= 40; ++n) {
    std::string run;
    for (int i = 0; i < n; ++i) run += static_cast<char>('a' + (i * 7 + n) % 26);
    s += "\"" + run + "\" " + stops[n % 7] + " ";
  }
  return s + "\"" + std::string(23, 'z') + "\" end";
}

// Font codes (the host's names, written through the job) before text that
// wraps at every offset after them: the column the font code leaves decides
// where each line ends.
std::string FontCodesBeforeWraps() {
  std::string s;
  for (int n = 1; n <= 30; ++n) {
    s += std::string("{font=") + (n % 2 == 0 ? "101" : "103") + (n % 3 == 0 ? " size=9" : "") +
         "} \"";
    for (int i = 0; i < 8 + n; ++i) s += i % 5 == 4 ? ' ' : static_cast<char>('a' + (i + n) % 26);
    s += "\" ";
  }
  return s + "{} \"tail\" end";
}

// The export's bytes, the sizes of its writes and every finding with its
// place, by the fast and the plain paths, at one output block size (0: the
// real block).
struct ExportRuns {
  std::string fast, plain;
};
ExportRuns ExportBothWays(const std::vector<host::ExportInput>& paragraphs,
                          const std::string& settings, uint32_t blockSize) {
  ExportRuns runs;
  for (bool fast : {false, true}) {
    SetFastPathsForTesting(fast);
    SetExportBlockSizeForTesting(blockSize);
    ResetExportWritesForTesting();
    host::FindingCollector collector;
    std::string& run = fast ? runs.fast : runs.plain;
    run = testing::Export(paragraphs, settings) + "\nwrites " +
          std::to_string(ExportWritesForTesting());
    for (const host::RawFinding& f : collector.Take())
      run += "\nfinding " + std::to_string(f.code) + " paragraph " + std::to_string(f.paragraph) +
             " at " + std::to_string(f.streamOffset) + " place " + std::to_string(f.place) + "/" +
             std::to_string(f.textOffset) + " " + host::QuoteText(f.bytes);
  }
  SetFastPathsForTesting(true);
  SetExportBlockSizeForTesting(0);
  return runs;
}

// Streams a host may hand over that the import never builds: text past a
// counted end, blanks right at the wrap column, brackets between words, and
// formatting the code cache must keep apart: pairs of states that take
// turns, more pairs than it holds, named fonts, the longest code.
TEST_F(FastPaths, HandMadeStreamsExportTheSameBytes) {
  const std::string streams[] = {
      "\"before \" [O \"counted words\" | \"tail words\" ] \" after\" end",
      "[X \""
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\" | \" tail  tail\" ] \"x\" "
      "end",
      "\""
      "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa   b c d e f\" fs fs \"g\" "
      "end",
      "\"a<b>c@d \\xe9 e\" tab \"f\" br \"g\" fs \"h\" end",
      "[U \"item text\" {size=12} \"big\" ] \"after\" end",
      "{style=I} \"a\" {} \"b\" {style=I} \"c\" {weight=0x40} \"d\" {style=I} \"e\" {} end",
      Formatting(700),
      OneFieldApart(),
      RunsOfEveryLength(),
      FontCodesBeforeWraps(),
      // A cached code past 32 bytes (40), replayed from the second paragraph on.
      "{size=1999.999 colour=1/65535/255:65535,65535 j=254} \"a\" {} \"b\" end",
      // Two states written last a thousandth of a size apart, the same one wanted after each.
      "{size=12} \"a\" {size=12.001 weight=7} \"b\" {size=12.001} \"c\" {size=12.001 weight=7} "
      "\"d\" end",
      "{style=I} \"a\" {} \"b\" {style=I} \"c\" {font=103 style=I} \"d\" {} \"e\" {font=101 "
      "size=9} "
      "\"f\" {font=103} \"g\" {} \"h\" {font=999} end",
      "{style=I} \"a\" [U \"in\" ] {} \"b\" {style=I} [X {} \"c\" ] {} end",
      "{font=101 size=1999.999 weight=0x100 style=0 inherit=0 colour=12/65535/255:255,128,128,0 "
      "j=255 "
      "pct=-128} \"long\" {size=1999.999 weight=0x100 style=0 inherit=0 "
      "colour=1/65535/255:65535,65535 "
      "j=255 pct=-128} \"longest\" {} \"none\" #17 #18 ecode tab end",
      "\"" + std::string(300, 'q') + "\" {style=I} \"" + std::string(200, 'r') + "  s\" end",
  };
  for (const std::string& notation : streams) {
    for (const char* settings : kSettings) {
      for (uint32_t blockSize : kBlockSizes) {
        // Enough paragraphs to pass a real block; two where a write takes a few bytes.
        const int count = blockSize == 0 || blockSize > 1000 ? 300 : 2;
        const std::vector<host::ExportInput> paragraphs(count, testing::Paragraph(notation));
        const ExportRuns run = ExportBothWays(paragraphs, settings, blockSize);
        ASSERT_EQ(run.fast, run.plain)
            << notation << ", settings \"" << settings << "\", block size " << blockSize;
      }
    }
  }
}

// Host text that is said raw goes out in one copy: tag names, labels (also
// inside a table, where they read as items), reference text and font names,
// each with bytes that are doubled, coded or left out between raw ones; the
// findings about those left out name the same places both ways.
TEST_F(FastPaths, HostTextExportsTheSameBytes) {
  const std::vector<host::ExportInput> paragraphs = {
      testing::Paragraph("\"x\" end", "Tag <name> \xe9 = \t@", "label <a> \xe9 b"),
      testing::Paragraph("end", "", "", stream::kTableBegin),
      testing::Paragraph("\"cell\" end", "Cell<tag>", "in <table> >> label \xe9"),
      testing::Paragraph("[R obj=9 | pad 56] {font=105} \"b\" [R obj=8 | pad 56] end"),
      // A font name with bytes that are left out and reported, outside items.
      testing::Paragraph("\"a\" {font=106} \"b\" {} \"c\" {font=106} end"),
      testing::Paragraph("end", "", "", stream::kTableEnd),
  };
  const std::string settings =
      "reference[9]=\"ref <x> >y< \xe9 z\" reference[8]=\"plain words only\" "
      "font=Odd<Name\xe9/9/105/1 font=Mark\x1aName\xff/9/106/1";
  for (uint32_t blockSize : kBlockSizes) {
    const ExportRuns run = ExportBothWays(paragraphs, settings, blockSize);
    ASSERT_EQ(run.fast, run.plain) << "block size " << blockSize;
  }
}

// A font change asks the host for the name every time, cached code or not.
TEST_F(FastPaths, FontNamesAreAskedForEveryTime) {
  std::vector<host::ExportInput> paragraphs;
  paragraphs.reserve(50);
  for (int i = 0; i < 50; ++i)
    paragraphs.push_back(testing::Paragraph("{font=103} \"x\" {} \"y\" {font=103} \"z\" end"));
  std::vector<std::string> calls[2];
  for (bool fast : {false, true}) {
    SetFastPathsForTesting(fast);
    host::ReferenceHost h(testing::Settings(""));
    h.Export(testing::ScratchPath("fonts.txt"), paragraphs);
    for (const std::string& call : h.calls())
      if (call == "GetFontName") calls[fast].push_back(call);
  }
  SetFastPathsForTesting(true);
  EXPECT_EQ(calls[false].size(), 100u);
  EXPECT_EQ(calls[true], calls[false]);
}

}  // namespace
}  // namespace tagtext
