// The tool's preparation of a user's file (encodings, line ends, the
// end-of-file mark), the offset map back to the user's bytes, and findings
// fed by hand through the report: places, messages, folding.
#include "cli/support/input_text.h"

#include <algorithm>
#include <random>
#include <tuple>

#include "cli/findings/findings_report.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

using tool::InputEncoding;
using tool::InputOptions;
using tool::LineEnds;

// The defaults stand for a file with CR LF line ends whose end-of-file mark ends it, so a case
// names only what differs.
InputOptions Options(InputEncoding e, LineEnds l = LineEnds::kCrLf, bool dropMarks = false) {
  InputOptions o;
  o.encoding = e;
  o.lineEnds = l;
  o.endOfFileMark = dropMarks ? tool::EndOfFileMark::kDropped : tool::EndOfFileMark::kEnds;
  return o;
}

// One row: the user's bytes, how they are to be read, and the bytes expected after preparation.
// The name only labels a failure.
struct PrepareCase {
  const char* name;
  std::string original;
  InputOptions options;
  std::string prepared;
};

// A character beyond ASCII comes out as `<@n>`, with n its Windows-1252 number, whatever the input
// encoding: the euro sign, U+20AC, gives 128, and byte 0x8E of Mac Roman, an e with acute, gives
// 233. Read as is, such a byte stays a byte.
TEST(InputText, PreparesTheBytesTheModuleReads) {
  const PrepareCase cases[] = {
      {"as is", "caf\xE9\n", Options(InputEncoding::kAsIs), "caf\xE9\n"},
      {"utf-8", "caf\xC3\xA9 \xE2\x82\xAC", Options(InputEncoding::kUtf8), "caf<@233> <@128>"},
      {"windows-1252", "\x93q\x94", Options(InputEncoding::kWindows1252), "<@147>q<@148>"},
      {"mac-roman", "caf\x8E", Options(InputEncoding::kMacRoman), "caf<@233>"},
      {"cp437", "caf\x82", Options(InputEncoding::kCp437), "caf<@233>"},
      {"cp850", "\x90t\x82", Options(InputEncoding::kCp850), "<@201>t<@233>"},
      {"latin-1", "\xE9", Options(InputEncoding::kLatin1), "<@233>"},
      {"utf-8 mark at the start is no text", "\xEF\xBB\xBFx", Options(InputEncoding::kUtf8), "x"},
      {"not utf-8 is left for the module", "a\xE9z", Options(InputEncoding::kUtf8), "a\xE9z"},
      {"no host byte, and y with diaeresis", "\xE4\xB8\xAD\xC3\xBF.", Options(InputEncoding::kUtf8),
       "."},
      {"line feeds", "a\nb\r\nc\n", Options(InputEncoding::kAsIs, LineEnds::kLf),
       "a\r\nb\r\nc\r\n"},
      {"line feeds leave lone returns", "a\rb\n", Options(InputEncoding::kAsIs, LineEnds::kLf),
       "a\rb\r\n"},
      {"returns", "a\rb\r\nc\r", Options(InputEncoding::kAsIs, LineEnds::kCr), "a\r\nb\r\nc\r\n"},
      {"any", "a\rb\nc\r\n", Options(InputEncoding::kAsIs, LineEnds::kAuto), "a\r\nb\r\nc\r\n"},
      {"end-of-file mark dropped",
       "a\x1A"
       "b",
       Options(InputEncoding::kAsIs, LineEnds::kCrLf, true), "ab"},
  };
  for (const auto& c : cases) {
    tool::PreparedInput p = tool::PrepareInput(c.original, c.options);
    EXPECT_EQ(host::QuoteText(p.bytes), host::QuoteText(c.prepared)) << c.name;
    // A byte at a time, as a file arrives in pieces: the same bytes, the same map.
    tool::Preparer preparer(c.options);
    std::string pieces;
    for (char ch : c.original) preparer.Feed(&ch, 1, pieces);
    // Finish must follow the last Feed and come before the comparison: only at the end of the
    // input is it certain that the last \r of "returns" has no \n after it.
    preparer.Finish(pieces);
    EXPECT_EQ(host::QuoteText(pieces), host::QuoteText(c.prepared)) << c.name << " (piecewise)";
    // The bound is inclusive, since the offset just past the last byte must map too.
    for (uint64_t i = 0; i <= pieces.size(); ++i)
      EXPECT_EQ(preparer.map().Original(i), p.map.Original(i)) << c.name << " at " << i;
    // A map kept for two offsets only places those two as the whole map does.
    for (uint64_t i = 0; i <= pieces.size(); ++i) {
      // Pairs each offset with its mirror, so the two come in either order and sometimes coincide:
      // for four prepared bytes, i = 1 keeps {3, 1}, i = 2 keeps {2, 2} and i = 3 keeps {1, 3}.
      const uint64_t other = pieces.size() - i;
      tool::Preparer sparse(c.options);
      // The map is chosen before the first Feed, so it sees every byte. Each pair needs a Preparer
      // of its own.
      sparse.MapWith(tool::OffsetMap::For({other, i}));
      std::string ignored;
      for (char ch : c.original) sparse.Feed(&ch, 1, ignored);
      sparse.Finish(ignored);
      EXPECT_EQ(sparse.map().Original(i), p.map.Original(i)) << c.name << " kept for " << i;
      EXPECT_EQ(sparse.map().Original(other), p.map.Original(other))
          << c.name << " kept for " << other;
      EXPECT_EQ(sparse.map().identity(), p.map.identity()) << c.name;
    }
  }
  // Plain mode reads no codes: nothing is made of the bytes.
  InputOptions plain = Options(InputEncoding::kUtf8);
  // The encoding stays UTF-8 here, so the unchanged bytes show that plain overrides it.
  plain.plain = true;
  EXPECT_EQ(tool::PrepareInput("caf\xC3\xA9", plain).bytes, "caf\xC3\xA9");
}

TEST(InputText, TellsTheCharactersItCouldNotGive) {
  tool::PreparedInput p =
      tool::PrepareInput("x\xE4\xB8\xAD\xC3\xBFy", Options(InputEncoding::kUtf8));
  // Offsets of lost characters count the user's bytes: x is at 0, the three-byte character at 1 to
  // 3 and the two-byte one at 4. In the prepared "xy" both would fall at 1.
  ASSERT_EQ(p.lost.size(), 2u);
  EXPECT_EQ(p.lost[0].offset, 1u);
  EXPECT_EQ(p.lost[0].codePoint, 0x4E2Du);
  EXPECT_EQ(p.lost[1].offset, 4u);
  EXPECT_EQ(p.lost[1].codePoint, 0xFFu);  // the host has the byte; the format reads no code for it
}

TEST(InputText, EveryPreparedOffsetMapsToTheUserByte) {
  // The user's offsets: a 0, \n 1, the two bytes of the accented letter 2 and 3, z 4, the mark 5,
  // \r 6, q 7.
  const std::string original = "a\n\xC3\xA9z\x1A\rq";
  InputOptions o = Options(InputEncoding::kUtf8, LineEnds::kAuto, true);
  tool::PreparedInput p = tool::PrepareInput(original, o);
  ASSERT_EQ(p.bytes, "a\r\n<@233>z\r\nq");
  // prepared offset -> original offset
  const uint64_t expected[] = {0, 1, 1, 2, 2, 2, 2, 2, 2, 4, 6, 6, 7, 8};
  // What is made from one character maps to its first byte: the six of `<@233>`, at 3 to 8, all
  // give 2, and both bytes of a made CR LF give the one line end. The dropped mark at 5 has no
  // entry, so the map goes from 4 to 6. The last entry is the end of the file.
  for (uint64_t i = 0; i < sizeof expected / sizeof *expected; ++i)
    EXPECT_EQ(p.map.Original(i), expected[i]) << "prepared offset " << i;
  // The same bytes under default options are changed nowhere, so the map is the identity.
  EXPECT_TRUE(tool::PrepareInput(original, InputOptions{}).map.identity());
  // One change alone is a change.
  EXPECT_FALSE(
      tool::PrepareInput("\n", Options(InputEncoding::kAsIs, LineEnds::kLf)).map.identity());
}

// Scans the bytes whole, or a byte at a time.
std::vector<tool::Position> Positions(const std::string& bytes, std::vector<uint64_t> offsets,
                                      bool utf8, bool piecewise) {
  tool::OriginalScan scan(std::move(offsets), utf8);
  if (piecewise) {
    for (char c : bytes) scan.Feed(&c, 1);
  } else {
    scan.Feed(bytes.data(), bytes.size());
  }
  // Positions are read only after Finish, which settles a \r that ends the bytes.
  scan.Finish();
  return scan.positions();
}

// The scan that skips runs of plain bytes places every offset and sees
// every line end and 8-bit byte as the byte-at-a-time scan does.
TEST(InputText, TheRunSkippingScanEqualsTheByteScan) {
  std::mt19937 random(29);
  const char pieces[] = {'a', 'a', 'a', 'a', 'a', '\r', '\n', '\xC3', '\xA9', '\xFF', '\0'};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const size_t size = random() % 200;
    for (size_t i = 0; i < size; ++i) bytes += pieces[random() % sizeof pieces];
    std::vector<uint64_t> offsets;
    for (uint64_t at = 0; at <= size + 1; at += 1 + random() % 40) offsets.push_back(at);
    tool::OriginalScan fast(offsets, false), plain(offsets, false);
    for (size_t at = 0; at < bytes.size();) {  // in pieces, so that runs cross them
      const size_t n = std::min<size_t>(bytes.size() - at, 1 + random() % 70);
      fast.Feed(bytes.data() + at, n);
      plain.FeedPlain(bytes.data() + at, n);
      at += n;
    }
    fast.Finish();
    plain.Finish();
    ASSERT_EQ(fast.positions().size(), plain.positions().size());
    for (size_t i = 0; i < offsets.size(); ++i) {
      EXPECT_EQ(fast.positions()[i].line, plain.positions()[i].line) << round << " " << i;
      EXPECT_EQ(fast.positions()[i].column, plain.positions()[i].column) << round << " " << i;
    }
    const tool::InputLooks& a = fast.looks();
    const tool::InputLooks& b = plain.looks();
    EXPECT_EQ(
        std::tie(a.crlf, a.loneCr, a.loneLf, a.highBytes, a.validUtf8, a.firstHigh, a.firstNotUtf8),
        std::tie(b.crlf, b.loneCr, b.loneLf, b.highBytes, b.validUtf8, b.firstHigh, b.firstNotUtf8))
        << round;
  }
}

TEST(InputText, LinesAndColumnsOfTheUserFile) {
  const std::string bytes = "ab\r\ncd\nef\rg\xC3\xA9h";
  struct {
    uint64_t offset, line, column;
  } cases[] = {{0, 1, 1}, {2, 1, 3},  {3, 1, 4},  {4, 2, 1}, {6, 2, 3},
               {7, 3, 1}, {10, 4, 1}, {13, 4, 4}, {14, 4, 5}};
  std::vector<uint64_t> offsets;
  for (const auto& c : cases) offsets.push_back(c.offset);
  for (bool piecewise : {false, true}) {
    auto at = Positions(bytes, offsets, false, piecewise);
    ASSERT_EQ(at.size(), offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
      EXPECT_EQ(at[i].line, cases[i].line) << cases[i].offset;
      EXPECT_EQ(at[i].column, cases[i].column) << cases[i].offset;
    }
  }
  // Bytes, whatever the encoding: "g" and the two bytes of "é" before it.
  EXPECT_EQ(Positions(bytes, {13}, true, false)[0].column, 4u);
  EXPECT_EQ(Positions("a\r", {2}, false, true)[0].line, 2u);  // after a lone CR at the end
}

TEST(InputText, SaysWhichOptionAFileLooksLikeItNeeds) {
  EXPECT_EQ(tool::LookAt("a\nb\n").lineEndsOption(), "--line-ends lf");
  EXPECT_EQ(tool::LookAt("a\rb\r").lineEndsOption(), "--line-ends cr");
  // Mixed line ends call for auto; a single kind other than CR LF gets its own option, and CR LF
  // throughout needs none.
  EXPECT_EQ(tool::LookAt("a\r\nb\n").lineEndsOption(), "--line-ends auto");
  EXPECT_EQ(tool::LookAt("a\r\nb\r\n").lineEndsOption(), "");
  EXPECT_EQ(tool::LookAt("caf\xC3\xA9").encodingOption(), "--input-encoding utf-8");
  // A lone 0xE9 is no complete UTF-8 sequence, so the single-byte encoding is suggested.
  EXPECT_EQ(tool::LookAt("caf\xE9").encodingOption(), "--input-encoding windows-1252");
  EXPECT_EQ(tool::LookAt("cafe").encodingOption(), "");
}

// Findings fed by hand, as the module reports them in the prepared bytes.
TEST(FindingsReport, PlacesMessagesAndOptions) {
  using FC = FindingCode;
  const std::string original = "one\ntwo caf\xC3\xA9\r\nq \x93\x94\r\n";
  InputOptions o = Options(InputEncoding::kAsIs);
  tool::PreparedInput prepared = tool::PrepareInput(original, o);
  tool::InputLooks looks = tool::LookAt(original);
  std::vector<tool::RawFinding> raw = {
      {static_cast<uint16_t>(FC::kLineFeedWithoutReturn), 3, 0, 0, 0, "\n"},
      {static_cast<uint16_t>(FC::kUtf8Sequence), 11, 0, 0, 0, "\xC3\xA9"},
      {static_cast<uint16_t>(FC::kEightBitByte), 17, 0, 0, 0, "\x93"},
      {static_cast<uint16_t>(FC::kEightBitByte), 18, 0, 0, 0, "\x94"},
  };
  // The option is chosen for each finding, not once for the file: one report suggests utf-8 and
  // another windows-1252.
  auto reports = tool::ImportReports(raw, {original, prepared, o, looks});
  // Four findings give three reports, because the last two share a code and lie on neighbouring
  // bytes, 17 and 18.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(tool::GnuLine("f.txt", reports[0]),
            "f.txt:1:4: warning: a line feed without a carriage return: the lines run together "
            "without a blank (use --line-ends auto) [TT100]");  // CR LF elsewhere: mixed
  EXPECT_EQ(tool::GnuLine("f.txt", reports[1]),
            "f.txt:2:8: warning: the UTF-8 sequence 0xC3 0xA9 is passed over: the format holds "
            "7-bit text (\"\xC3\xA9\") (use --input-encoding utf-8) [TT105]");
  // Bytes passed over one after the other make one finding.
  EXPECT_EQ(tool::GnuLine("f.txt", reports[2]),
            "f.txt:3:3: warning: the bytes 0x93 0x94 are passed over: the format holds 7-bit text "
            "(Windows-1252 for \"\xE2\x80\x9C\xE2\x80\x9D\") (use --input-encoding windows-1252) "
            "[TT103]");
  nlohmann::json j = tool::JsonFinding("f.txt", reports[1]);
  EXPECT_EQ(j["line"], 2);
  EXPECT_EQ(j["column"], 8);
  // The offset counts from 0, unlike line and column.
  EXPECT_EQ(j["offset"], 11);
  EXPECT_EQ(j["code"], "TT105");
  EXPECT_EQ(j["name"], "utf-8-sequence");
  EXPECT_EQ(j["bytes"], nlohmann::json::array({0xC3, 0xA9}));
}

TEST(FindingsReport, UnreadBytesAreCountedInTheUserFile) {
  // Line feeds made CR LF: the module counts the tail in the prepared bytes.
  const std::string original =
      "a\nb\nc\x1A"
      "d\ne\n";
  InputOptions o = Options(InputEncoding::kAsIs, LineEnds::kLf);
  tool::PreparedInput prepared = tool::PrepareInput(original, o);
  ASSERT_EQ(prepared.bytes,
            "a\r\nb\r\nc\x1A"
            "d\r\ne\r\n");
  tool::InputLooks looks = tool::LookAt(original);
  std::vector<tool::RawFinding> raw = {
      {static_cast<uint16_t>(FindingCode::kEarlyEndOfFileMark), 7, 0, 0, 6, "\x1A"}};
  auto reports = tool::ImportReports(raw, {original, prepared, o, looks});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].offset, 5u);
  EXPECT_EQ(reports[0].line, 3u);
  EXPECT_EQ(reports[0].column, 2u);
  // The finding counts six bytes after the mark at prepared offset 7, "d\r\ne\r\n". Mapped back,
  // the mark is at 5 and the tail is the user's bytes 6 to 9, which makes four.
  EXPECT_EQ(reports[0].count, 4u);  // "d\ne\n"
  EXPECT_TRUE(tool::LeftFileUnread(reports[0]));
  EXPECT_EQ(reports[0].option, "--eof-mark drop");
}

TEST(FindingsReport, FoldsAPlaceRepeatedOnEveryLine) {
  std::vector<tool::Report> reports;
  for (uint64_t line = 1; line <= 6; ++line) {
    tool::Report r;
    r.code = static_cast<uint16_t>(FindingCode::kLineFeedWithoutReturn);
    r.line = line;
    r.column = 3;
    r.message = "m";
    reports.push_back(r);
  }
  tool::FoldAlike(reports, 3);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[2].alike, 3u);
  EXPECT_EQ(tool::GnuLine("f", reports[2]),
            "f:3:3: warning: m; 3 more like it, the last on line 6 [TT100]");
}

// Every code of the tables has a name of its own, a fix and a message of
// its own: a code with no case in the message switch would be shown as
// "finding N".
TEST(FindingsReport, EveryCodeHasANameAFixAndAMessage) {
  std::set<std::string> names;
  std::vector<tool::Report> reports;
  for (const auto& c : tool::AllCodes()) {
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_NE(std::string(c.fix), "") << c.name;
    EXPECT_EQ(tool::FindCode(c.number), &c) << c.name;
    tool::Report r;
    r.code = c.number;
    reports.push_back(r);
  }
  tool::DescribeImportReports(reports, {}, tool::InputOptions(), tool::LookAt(""));
  for (const tool::Report& r : reports)
    EXPECT_EQ(r.message.rfind("finding ", 0), std::string::npos) << r.code << ": " << r.message;
  EXPECT_EQ(tool::FindCode(99), nullptr);
}

}  // namespace
}  // namespace tagtext
