// The stream notation reads back what it writes, for every kind of element.
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

// Takes stream notation through host::ParseStream and host::FormatStream and checks both
// directions, the quoting of single bytes and the exact layout of items and records. Text goes to
// bytes, back to text and to bytes again, so a mistake in one direction cannot pass unless the
// other makes the matching one. The last test feeds in text that must be refused with a message.
TEST(Notation, FormatsAndParsesEveryElement) {
  const char* cases[] = {
      R"("plain text" end)",
      R"("a\"b\\c\xE9" #1 tab br under tilde plus bar fs minus ecode #7 end)",
      R"({} {font=101 size=12.5 weight=7 style=IU inherit=0 colour=3/5/20:0,128,255,10 j=4 pct=-3} end)",
      R"({weight=0x3 style=0 colour=1/65535/300:1000,2 r2=9 b34=7 b35=0} end)",
      R"({colour=12/5/0:9,-128,127,0} {colour=6/5/0:360,1,2} {style=0x10000} end)",
      R"([R "0123456789" | pad 61] end)",
      R"([I "a" [B "b" | pad 1] "c"] [U "a;b;c;d;e;" | "f"] end)",
      R"([E obj=1234 "x"] [#30 "y"] [[ "z"] []] end)",
      R"([T len=1 open "cut" [I len=1 open "inner" end)",
      R"([I len=0 "a"] [S len=9 "b"] end)",
  };
  for (const char* text : cases) {
    std::vector<uint8_t> bytes = testing::Bytes(text);
    std::string formatted = host::FormatStream(bytes);
    // The table's texts are already in the form the formatter writes, so apart from white space
    // they must come back unchanged.
    EXPECT_EQ(host::FoldWhitespace(text), formatted);
    EXPECT_EQ(bytes, testing::Bytes(formatted)) << formatted;
  }
}

// Text is looked at eight bytes at a time where it can be: every byte, at
// every place of a long run and beside every other, comes out as it does
// alone.
TEST(Notation, QuotesEveryByteWhereverItStandsInALongRun) {
  auto quoted = [](const std::string& text) {
    return host::FormatStream(std::vector<uint8_t>(text.begin(), text.end()));
  };
  auto alone = [&](int byte) {
    std::string q = quoted(std::string(1, static_cast<char>(byte)));
    // Drops the surrounding quotes and keeps what stands for the byte: one character for a letter,
    // two for a quote mark (\"), four for 0xE9 (\xE9).
    return q.substr(1, q.size() - 2);
  };
  // 24 bytes are three groups of eight, so the odd byte visits each place of a first, a middle and
  // a last group.
  const std::string run(24, 'a');
  for (int b = 32; b < 256; ++b)
    for (size_t at = 0; at < run.size(); ++at) {
      std::string text = run;
      text[at] = static_cast<char>(b);
      ASSERT_EQ(quoted(text), '"' + run.substr(0, at) + alone(b) + run.substr(at + 1) + '"')
          << b << " at " << at;
    }
  for (int b = 32; b < 256; ++b)
    for (int c = 32; c < 256; ++c) {
      std::string text = run;
      // Places 7 and 8 are the end of the first group of eight and the start of the second, so the
      // pair meets across their border.
      text[7] = static_cast<char>(b);
      text[8] = static_cast<char>(c);
      ASSERT_EQ(quoted(text), '"' + run.substr(0, 7) + alone(b) + alone(c) + run.substr(9) + '"')
          << b << " " << c;
    }
}

TEST(Notation, LaysOutItemFramesAndRecordsByteForByte) {
  std::vector<uint8_t> item = testing::Bytes(R"([R "ab" | pad 2])");
  // The length 3 counts the item code and "ab"; the two padding zeros lie before the item end but
  // are not counted.
  EXPECT_EQ((std::vector<uint8_t>{stream::kItemBegin, 3, 0, stream::kReferenceItem, 'a', 'b', 0, 0,
                                  stream::kItemEnd}),
            item);
  std::vector<uint8_t> record = testing::Bytes("{size=12 colour=3/5/300:1,2,3,4}");
  ASSERT_EQ(36u, record.size());
  EXPECT_EQ(stream::kRecord, record[0]);
  // Giving a size and a colour leaves the inherit mask as it is; the notation has its own inherit=
  // for that.
  EXPECT_EQ(stream::kAllInherited, record[TAGTEXT_RECORD_INHERIT_MASK]);
  EXPECT_EQ(0xE0, record[TAGTEXT_RECORD_FONT_SIZE]);  // 12000 little-endian
  EXPECT_EQ(0x2E, record[TAGTEXT_RECORD_FONT_SIZE + 1]);
  EXPECT_EQ(44, record[TAGTEXT_RECORD_THIRD_VALUE]);  // the low byte of thirdValue 300
  EXPECT_EQ(stream::kRecord, record[TAGTEXT_RECORD_CLOSE]);
}

TEST(Notation, RejectsWhatItCannotRead) {
  std::string error;
  std::vector<uint8_t> out;
  for (const char* bad :
       {"\"unterminated", "[I \"a\"", "]", "{nosuch=1}", "bogus", "#300", "[I open \"a\"]"}) {
    EXPECT_FALSE(host::ParseStream(bad, out, &error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace tagtext
