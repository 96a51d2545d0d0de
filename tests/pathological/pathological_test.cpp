// Inputs built to hurt: each must finish in time linear in its size, keep
// every buffer bound and give the result the format prescribes. Each is its
// own test, so that a hang fails on the time-out instead of stalling the run.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "stream/stream.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

constexpr size_t kBound = stream::kParagraphBound;

host::ImportRecord ImportChecked(const std::string& text, const std::string& settings = "") {
  host::ImportRecord r = testing::Import(text, settings);
  EXPECT_EQ("", fuzz::CheckImport(r, testing::Settings(settings)));
  return r;
}

std::vector<uint8_t> Repeated(size_t count, uint8_t byte,
                              std::vector<uint8_t> tail = {stream::kEndOfParagraph}) {
  std::vector<uint8_t> out(count, byte);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(Pathological, SeventyThousandOpeningBrackets) {
  // Each pair is one literal "<".
  host::ImportRecord r = ImportChecked(std::string(70000, '<'));
  ASSERT_EQ(1u, r.paragraphs.size());
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ(Repeated(35000, '<'), r.paragraphs[0].stream);
}

TEST(Pathological, SeventyThousandOpeningBracketsInPlainMode) {
  host::ImportRecord r = ImportChecked(std::string(70000, '<'), "plain");
  ASSERT_EQ(1u, r.paragraphs.size());
  EXPECT_EQ(4u, r.status);
  EXPECT_EQ(Repeated(kBound, '<'), r.paragraphs[0].stream);
}

TEST(Pathological, HundredThousandNestedItemOpenings) {
  // Items opened while ten are open get no frame, and the end of the
  // paragraph closes every open item.
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "<$I";
  host::ImportRecord r = ImportChecked(text);
  ASSERT_EQ(1u, r.paragraphs.size());
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ("[I [I [I [I [I [I [I [I [I [I]]]]]]]]]] end",
            host::FormatStream(r.paragraphs[0].stream));
}

TEST(Pathological, LineOfAMillionBlanks) {
  // The first blank stays a blank, the rest of the run are fixed spaces, and
  // the run stops at the bound.
  host::ImportRecord r = ImportChecked("x" + std::string(1000000, ' ') + "y");
  ASSERT_EQ(1u, r.paragraphs.size());
  EXPECT_EQ(4u, r.status);
  std::vector<uint8_t> want = {'x', ' '};
  want.resize(kBound, stream::kFixedSpace);
  want.push_back(stream::kEndOfParagraph);
  EXPECT_EQ(want, r.paragraphs[0].stream);
}

struct LineEndCase {
  const char* name;
  std::string lineEnd;
  size_t count;
  size_t paragraphs;  // all of them empty
};

// Shown by name: gtest would otherwise print the bytes, padding included.
void PrintTo(const LineEndCase& c, std::ostream* os) { *os << c.name; }

class NothingButLineEnds : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(NothingButLineEnds, GivesEmptyParagraphs) {
  const LineEndCase& c = GetParam();
  std::string text;
  for (size_t i = 0; i < c.count; ++i) text += c.lineEnd;
  host::ImportRecord r = ImportChecked(text);
  EXPECT_EQ(0u, r.status);
  ASSERT_EQ(c.paragraphs, r.paragraphs.size());
  for (const auto& p : r.paragraphs) {
    ASSERT_EQ(std::vector<uint8_t>{stream::kEndOfParagraph}, p.stream);
    ASSERT_EQ("", p.tagName);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NothingButLineEnds,
                         ::testing::Values(LineEndCase{"crlf_pairs", "\r\n", 100000, 50000},
                                           LineEndCase{"crlf_odd_count", "\r\n", 100001, 50000},
                                           LineEndCase{"line_feeds_only", "\n", 1000000, 1},
                                           LineEndCase{"carriage_returns_only", "\r", 1000000, 1}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Pathological, TenMegabyteParagraph) {
  const std::string line = "The quick brown fox jumps over the lazy dog.";
  std::string text;
  constexpr size_t kTenMegabytes = size_t{10} << 20;
  text.reserve(kTenMegabytes + 64);
  while (text.size() < kTenMegabytes) text += line + "\r\n";
  host::ImportRecord r = ImportChecked(text);
  ASSERT_EQ(1u, r.paragraphs.size());
  EXPECT_EQ(4u, r.status);
  std::string joined;
  while (joined.size() < kBound) joined += line + " ";  // a single line end joins with a blank
  joined.resize(kBound);
  std::vector<uint8_t> want(joined.begin(), joined.end());
  want.push_back(stream::kEndOfParagraph);
  EXPECT_EQ(want, r.paragraphs[0].stream);
}

TEST(Pathological, FontNameOfAHundredThousandCharacters) {
  // The name is cut at 64 characters and the rest of it, up to its closing
  // quote, read and dropped; the host knows no such font.
  host::ImportRecord r = ImportChecked("a<F\"" + std::string(100000, 'n') + "\">b");
  ASSERT_EQ(1u, r.paragraphs.size());
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ("\"a\" {} \"b\" end", host::FormatStream(r.paragraphs[0].stream));
}

struct LongCodeCase {
  const char* name;
  const char* opening;
};

// Shown by name: gtest would otherwise print the bytes, padding included.
void PrintTo(const LongCodeCase& c, std::ostream* os) { *os << c.name; }

class CharacterCodeOfAThousandDigits : public ::testing::TestWithParam<LongCodeCase> {};

TEST_P(CharacterCodeOfAThousandDigits, StoresNothingAndTheRestIsText) {
  // Six digits make the code, far above 254: no character; the digits after
  // them are text and the ">" outside an item is dropped.
  host::ImportRecord r =
      ImportChecked(std::string("a") + GetParam().opening + std::string(1000, '7') + ">b");
  ASSERT_EQ(1u, r.paragraphs.size());
  EXPECT_EQ(0u, r.status);
  EXPECT_EQ(host::QuoteText("a" + std::string(994, '7') + "b") + " end",
            host::FormatStream(r.paragraphs[0].stream));
}

INSTANTIATE_TEST_SUITE_P(Cases, CharacterCodeOfAThousandDigits,
                         ::testing::Values(LongCodeCase{"translated", "<"},
                                           LongCodeCase{"raw", "<@"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Pathological, ExportOfSixtyThousandNestedItems) {
  // Item frames nested 60,000 deep around one letter; every itemLength is
  // the length of its counted content, kept to the 16 bits of its field.
  const size_t depth = 60000;
  std::vector<uint8_t> s;
  s.reserve(depth * 5 + 2);
  for (size_t level = 0; level < depth; ++level) {
    size_t inner = depth - level - 1;   // frames inside this one
    size_t length = 1 + inner * 5 + 1;  // the item code, the inner frames, the letter
    uint16_t stored = static_cast<uint16_t>(length);
    s.push_back(stream::kItemBegin);
    s.push_back(static_cast<uint8_t>(stored));
    s.push_back(static_cast<uint8_t>(stored >> 8));
    s.push_back(0);  // item code 0, letter I
  }
  s.push_back('x');
  s.insert(s.end(), depth, stream::kItemEnd);
  s.push_back(stream::kEndOfParagraph);
  host::ExportInput p;
  p.stream = s;
  host::ExportRecord record;
  std::string file = testing::Export({p}, "", &record);
  EXPECT_EQ(1, record.initResult);
  EXPECT_EQ(std::vector<uint32_t>{0}, record.statusAfterParagraph);
  EXPECT_EQ(0, file.rfind("@Z_STYLE70 = \r\n\r\n", 0));
  // Ten items are written; the eleventh is left out whole, the letter inside
  // it with it.
  size_t openings = 0;
  for (size_t at = file.find("<$"); at != std::string::npos; at = file.find("<$", at + 1))
    ++openings;
  EXPECT_EQ(10u, openings);
  EXPECT_EQ(std::string::npos, file.find('x'));
  EXPECT_LT(file.size(), s.size());
  EXPECT_EQ("\r\n\r\n", file.substr(file.size() - 4));
}

}  // namespace
}  // namespace tagtext
