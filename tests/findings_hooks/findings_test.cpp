// The import's findings: a table of small files, each with every finding it
// must give (code, file offset, count, bytes), run at several read sizes, so
// that no offset depends on where a block of the file begins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/import_job.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

using testing::SeenFinding;
using C = FindingCode;

// One row of the table. The whole list of findings is compared, so a row fails on a finding too
// many as well as on one missing or out of order. A row that expects none, such as the one with a
// label of exactly 2,000 characters, pins the near side of a limit whose far side another row
// tests.
struct FindingCase {
  const char* name;
  // Handed to the import together with the input. Some findings depend on it: "<230>" is reported
  // as dropped in the row that sets "tag-charset=0", and a refused quote or dash needs a row whose
  // settings name a stream code for it.
  const char* settings;
  // A std::string, since a row may hold zero bytes, which would end a plain C string. Where a
  // letter that is also a hex digit follows a \x escape, the literal is split in two: "\x1a" "cd"
  // is the byte 26 and then "cd", while in one piece the escape would take in the c and the d.
  std::string input;
  // Offsets count from 0. The third value depends on the code: 0 for a single byte, the length of
  // a run, the value read for a number too big for its field ("<J300>" gives 300, "<%-129>" gives
  // 129), or how much was lost in a cut. The order is that of reporting, which need not be that of
  // the offsets: items left open come innermost first, so in "a<$I<$Sx" offset 4 stands before
  // offset 1.
  std::vector<SeenFinding> expected;
};

// Repeats a piece of several characters, which the string constructor cannot do. Eleven times
// "<$I" puts the start of the eleventh item at offset 30, where the row on deep nesting expects
// its finding.
std::string Repeat(const std::string& piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// A finding's offset depends on its kind. An unknown code letter is placed at the letter, so
// "a<Q>b" gives 2, and the bracket after it is stray at 3. An unknown item letter or a dropped
// character code is placed at its opening bracket, so "<$Zx" and "<5>" give 0. A weight letter
// takes the next byte as its digit: in "<W> a" it uses up the bracket at 2, the group stays open,
// and the blank at 3 is reported as swallowed.
const std::vector<FindingCase>& Cases() {
  // Built once, at the first call, and shared by the runs at all read sizes. Offsets of cuts come
  // from the limits: a font name keeps 64 characters, so after the three bytes of its opening the
  // cut is at 67, and 70 letters lose 6. Labels share one limit of 2,000: after 1,500 letters the
  // second label starts its text at 1507, has room for 500, and loses 100 of its 600. The row on
  // item padding has its offsets written out as numbers, unlike the row before it, so a change of
  // the paragraph bound means working them out again.
  static const std::vector<FindingCase> cases = {
      // Clean files give none.
      {"the empty file", "", "", {}},
      {"codes, items, a label, quotes and dashes",
       "",
       "@Head = text <B>bold<D> \"q\" a--b it's\r\nline\r\n\r\n<$Tlab>x<$Rr> <$!Bx>\r\n",
       {}},
      {"the style header alone", "", "@Z_STYLE70 = \r\n\r\nx", {}},
      {"a byte 26 that ends the file", "", "ab\x1a", {}},
      {"doubled brackets and at signs", "", "@@a <<b>> <$Ta>>>", {}},
      // Line ends and bytes.
      {"a line feed alone", "", "a\nb", {{C::kLineFeedWithoutReturn, 1, 0, "\n"}}},
      {"a lone carriage return", "", "a\rb", {{C::kLoneCarriageReturn, 1, 0, "\r"}}},
      {"a carriage return alone after a line end",
       "",
       "a\r\n\rb",
       {{C::kLoneCarriageReturn, 3, 0, "\r"}}},
      {"a carriage return alone at the end", "", "a\r", {{C::kLoneCarriageReturn, 1, 0, "\r"}}},
      {"a byte 26 before the end",
       "",
       "ab\x1a"
       "cd",
       {{C::kEarlyEndOfFileMark, 2, 2, ""}}},
      {"an 8-bit byte", "", "caf\xe9!", {{C::kEightBitByte, 3, 0, "\xe9"}}},
      {"a UTF-8 sequence", "", "caf\xc3\xa9!", {{C::kUtf8Sequence, 3, 0, "\xc3\xa9"}}},
      {"a three-byte UTF-8 sequence led by 0xE0",
       "",
       "\xe0\xa4\x85!",
       {{C::kUtf8Sequence, 0, 0, "\xe0\xa4\x85"}}},
      {"a four-byte UTF-8 sequence led by 0xF0 0x90",
       "",
       "\xf0\x90\x80\x80!",
       {{C::kUtf8Sequence, 0, 0, "\xf0\x90\x80\x80"}}},
      {"a three-byte UTF-8 sequence at the end",
       "",
       "\xe2\x82\xac",
       {{C::kUtf8Sequence, 0, 0, "\xe2\x82\xac"}}},
      {"a sequence that breaks off",
       "",
       "\xe2\x82x\xc3",
       {{C::kEightBitByte, 0, 2, "\xe2\x82"}, {C::kEightBitByte, 3, 0, "\xc3"}}},
      {"bytes of a sequence apart",
       "",
       "\xc3<B>\xa9",
       {{C::kEightBitByte, 0, 0, "\xc3"}, {C::kEightBitByte, 4, 0, "\xa9"}}},
      {"a control byte",
       "",
       "a\x01"
       "b",
       {{C::kControlByte, 1, 0, "\x01"}}},
      // Bytes of one kind in a row: one finding, its first 16 bytes and the count.
      {"a run of zeros",
       "",
       "a" + std::string(100000, '\0') + "b",
       {{C::kControlByte, 1, 100000, std::string(16, '\0')}}},
      {"control bytes of any value in a row; line feeds alone each on their own",
       "",
       "a\x01\x1b\x02\n\nb",
       {{C::kControlByte, 1, 3, "\x01\x1b\x02"},
        {C::kLineFeedWithoutReturn, 4, 0, "\n"},
        {C::kLineFeedWithoutReturn, 5, 0, "\n"}}},
      {"a run of 8-bit bytes across a sequence that breaks off",
       "",
       Repeat("\xff", 20) + "\xc3\xff",
       {{C::kEightBitByte, 0, 22, Repeat("\xff", 16)}}},
      {"a sequence between runs parts them",
       "",
       "\x01\x01\xc3\xa9\x01\xff\xff",
       {{C::kControlByte, 0, 2, "\x01\x01"},
        {C::kUtf8Sequence, 2, 0, "\xc3\xa9"},
        {C::kControlByte, 4, 0, "\x01"},
        {C::kEightBitByte, 5, 2, "\xff\xff"}}},
      {"a run parted by text, and by another finding",
       "",
       "\x01x\x01<Q>\x01\x01",
       {{C::kControlByte, 0, 0, "\x01"},
        {C::kControlByte, 2, 0, "\x01"},
        {C::kUnknownCodeLetter, 4, 0, "Q"},
        {C::kStrayClosingBracket, 5, 0, ""},
        {C::kControlByte, 6, 2, "\x01\x01"}}},
      // Codes and items.
      {"an unknown code letter, and its stray bracket",
       "",
       "a<Q>b",
       {{C::kUnknownCodeLetter, 2, 0, "Q"}, {C::kStrayClosingBracket, 3, 0, ""}}},
      {"an at sign with no digit after it", "", "<@B>x", {{C::kUnknownCodeLetter, 1, 0, "@"}}},
      {"a code group that swallows a blank", "", "<B b", {{C::kUnclosedCodeGroup, 2, 0, " "}}},
      {"a code group at the end of the file", "", "<B", {{C::kUnclosedCodeGroup, 2, 0, ""}}},
      {"a weight letter without its digit swallows what follows",
       "",
       "<W> a<Wq>b<W0>c<W",
       {{C::kWeightWithoutDigit, 2, 0, ">"},
        {C::kUnclosedCodeGroup, 3, 0, " "},
        {C::kWeightWithoutDigit, 7, 0, "q"},
        {C::kUnclosedCodeGroup, 17, 0, ""}}},
      {"style modifiers without the style header",
       "",
       "<I!>a<U*B>b",
       {{C::kStyleModifierIgnored, 2, 0, "!"}, {C::kStyleModifierIgnored, 7, 0, "*"}}},
      {"style modifiers after the style header", "", "@Z_STYLE70 = \r\n\r\n<I!>a<U*B>b", {}},
      {"a stray closing bracket", "", "a>b", {{C::kStrayClosingBracket, 1, 0, ""}}},
      {"an unknown item letter", "", "<$Zx", {{C::kUnknownItemLetter, 0, 0, "Z"}}},
      {"items nested past ten",
       "",
       Repeat("<$I", 11) + "x" + Repeat(">x", 11),
       {{C::kItemsNestedTooDeep, 30, 0, "I"}}},
      {"items left open, innermost first",
       "",
       "a<$I<$Sx\r\n\r\nb",
       {{C::kItemLeftOpen, 4, 0, ""}, {C::kItemLeftOpen, 1, 0, ""}}},
      {"a number with too many digits", "", "<P1234567>x", {{C::kNumberClamped, 7, 0, "6"}}},
      {"values too big for their fields",
       "",
       "<J300>a<%200>b<%-128>c<%-129>d<C3,0,0,300,-7,20>e<C2,0,0,255>f<C13,0,0>g<C1,70000,0>h",
       {{C::kNumberClamped, 2, 300, ""},
        {C::kNumberClamped, 9, 200, ""},
        {C::kNumberClamped, 24, 129, ""},
        {C::kNumberClamped, 38, 300, ""},
        {C::kNumberClamped, 57, 255, ""},
        {C::kNumberClamped, 64, 13, ""},
        {C::kNumberClamped, 76, 70000, ""}}},
      {"colour components above 255 under the models that hold a byte",
       "",
       "<C11,0,0,300,2,3>a<C4,0,0,1,256,3>b",
       {{C::kNumberClamped, 9, 300, ""}, {C::kNumberClamped, 28, 256, ""}}},
      {"values their fields hold give none",
       "",
       "<J255><%127><C3,0,0,255,255,255,255><C6,0,0,360>x",
       {}},
      {"character codes that yield nothing",
       "",
       "<5>a<@1>b<300>c",
       {{C::kCharacterCodeDropped, 0, 5, ""},
        {C::kCharacterCodeDropped, 4, 1, ""},
        {C::kCharacterCodeDropped, 9, 300, ""},
        {C::kStrayClosingBracket, 13, 0, ""}}},
      {"a character code another char set turns into nothing",
       "tag-charset=0",
       "<230>x",
       {{C::kCharacterCodeDropped, 0, 230, ""}}},
      {"parameter values that read as 0, or as their low byte",
       "",
       "<$!B<x>a<$!B<24>>b<$!B\x1b>c<$!Bx\x06>d<$!B<300>>e",
       {{C::kParameterValueZeroed, 4, 0, "<x"},
        {C::kParameterValueZeroed, 12, 24, ""},
        {C::kParameterValueZeroed, 22, 0, "\x1b"},
        {C::kParameterValueZeroed, 30, 0, "\x06"},
        {C::kNumberClamped, 38, 300, ""}}},
      {"parameter values kept as written give none", "", "<$!B<<>a<$!B<65>>b<$!Bxy>c", {}},
      {"unclosed character codes in a font name lose their character",
       "",
       "<F\"a<65xb<@66y\">z",
       {{C::kUnclosedCharacterCodeInFontName, 4, 65, "x"},
        {C::kUnclosedCharacterCodeInFontName, 9, 66, "y"}}},
      {"a host quote or dash that is a stream code is refused",
       "quotes=147,24,145,27 dash=25",
       "\"q\" a--b it's",
       {{C::kHostCharacterRefused, 2, 0, "\x18"},
        {C::kHostCharacterRefused, 6, 0, "\x19"},
        {C::kHostCharacterRefused, 11, 0, "\x1b"}}},
      // The same inside a long run of text, which the fast paths take in
      // windows: each is said at its own place.
      {"a refused host quote or dash inside a long run of text",
       "quotes=147,24,145,27 dash=25",
       "xxxxxxxxxx \"q\" a--b it's " + std::string(100, 'y'),
       {{C::kHostCharacterRefused, 13, 0, "\x18"},
        {C::kHostCharacterRefused, 17, 0, "\x19"},
        {C::kHostCharacterRefused, 22, 0, "\x1b"}}},
      {"an unclosed font name ends at the line end",
       "",
       "<F\"Times>x\r\n\r\ny",
       {{C::kUnclosedFontName, 2, 0, ""}}},
      {"a label item that meets the end of the paragraph",
       "",
       "<$Tlabel\r\n\r\nnext",
       {{C::kUnclosedLabel, 0, 0, ""}}},
      {"a label item that meets the end of the file",
       "",
       "<$Tlabel",
       {{C::kUnclosedLabel, 0, 0, ""}}},
      // Names and paragraphs.
      {"a tag name cut", "", "@" + std::string(300, 'n') + " = x", {{C::kTagNameCut, 258, 0, "n"}}},
      {"a character code in a tag name that swallows the character after it",
       "",
       "@a<65xyz = t",
       {{C::kUnclosedCodeGroup, 5, 0, "x"}}},
      // Only CR and LF run a name over its line end; every other control byte
      // is passed over where it stands.
      {"control bytes in a tag name",
       "",
       "@T\x01g\tn\x0c = x",
       {{C::kControlByte, 2, 0, "\x01"},
        {C::kControlByte, 4, 0, "\t"},
        {C::kControlByte, 6, 0, "\x0c"}}},
      {"a character code that yields nothing in a tag or font name, at its bracket",
       "",
       "@a<5>b = x<F\"c<7>d\">y",
       {{C::kCharacterCodeDropped, 2, 5, ""}, {C::kCharacterCodeDropped, 14, 7, ""}}},
      {"\"<@\" and a letter in a font name give the letter and no finding",
       "",
       "<F\"a<@xb\">y",
       {}},
      {"closed character codes in a tag name give none", "", "@a<65>b<@66>c = t", {}},
      {"a tag name of 256 characters is not cut", "", "@" + std::string(256, 'n') + "= b", {}},
      {"an item letter that is a byte 26 shows the byte",
       "",
       "<$\x1a"
       "rest",
       {{C::kUnknownItemLetter, 0, 0, "\x1a"}, {C::kEarlyEndOfFileMark, 2, 4, ""}}},
      {"weights 1 and 9 give none", "", "<W1>a<W9>b", {}},
      {"a digit that ends a group is an unknown code letter",
       "",
       "<B5>x",
       {{C::kUnknownCodeLetter, 2, 0, "5"}, {C::kStrayClosingBracket, 3, 0, ""}}},
      {"a label of 2,000 characters is not cut", "", "<$T" + std::string(2000, 'a') + ">x", {}},
      {"a tag with no equals sign on its line",
       "",
       "@Note\r\nabc = x",
       {{C::kTagRunsOverLineEnd, 5, 0, "\r"}}},
      {"a label cut", "", "<$T" + std::string(2100, 'a') + ">x", {{C::kLabelCut, 2003, 100, ""}}},
      {"two labels cut together",
       "",
       "<$T" + std::string(1500, 'a') + "><$T" + std::string(600, 'b') + ">x",
       {{C::kLabelCut, 1507 + 500, 100, ""}}},
      {"a bracket in a font name loses the character after it",
       "",
       "<F\"a<b<<c\">x",
       {{C::kUnclosedCodeGroup, 5, 0, "b"}}},
      {"a font name cut",
       "",
       "<F\"" + std::string(70, 'a') + "\">x",
       {{C::kFontNameCut, 67, 6, ""}}},
      {"a paragraph cut at the bound",
       "",
       std::string(70000, 'x'),
       {{C::kParagraphCut, stream::kParagraphBound, 70000 - stream::kParagraphBound, ""}}},
      {"item padding cut at the bound, then the paragraph",
       "",
       std::string(65470, 'x') + "<$Oa>tail",
       {{C::kItemPaddingCut, 65470, 92, ""}, {C::kParagraphCut, 65475, 4, ""}}},
      {"a paragraph with the default tag",
       "",
       "@Body Text = hi\r\n\r\nnext",
       {{C::kDefaultTagSkipped, 0, 2, ""}}},
      {"a style header with text",
       "",
       "x\r\n\r\n@Z_STYLE70 = y\r\n\r\nz",
       {{C::kStyleHeaderSkipped, 5, 1, ""}}},
  };
  return cases;
}

// The parameter is the read size in bytes, with 0 for the import's usual blocks.
class Findings : public ::testing::TestWithParam<uint32_t> {
 protected:
  // The read size is set outside any job and outlives the test that set it. The reset runs after a
  // failed test too; without it, later tests in the same process would go on with small reads.
  void TearDown() override { SetImportReadSizeForTesting(0); }
};

// The expected lists do not change with the read size, so the import must carry its state from one
// read to the next. At one byte a read, "\xe2\x82\xac" arrives in three pieces and must still be
// one UTF-8 sequence at offset 0, and in "a\r\n\rb" the first carriage return must wait for its
// line feed before it can be judged, so that only the one at 3 is reported.
TEST_P(Findings, EachFileGivesItsFindingsAtTheirOffsets) {
  SetImportReadSizeForTesting(GetParam());
  for (const FindingCase& c : Cases()) {
    if (GetParam() < 7 && c.input.size() > 30000) continue;  // a read per byte: slow
    // Both lists are compared as text, so that a failure prints them readably. A mismatch does not
    // stop the loop, and the rows after it still run.
    EXPECT_EQ(testing::Show(testing::ImportFindings(c.input, c.settings)),
              testing::Show(c.expected))
        << c.name;
  }
}

// Sizes 2, 3 and 7 have no common factor, so their reads end at different places in the same
// input. At 4096 the paragraph of 70,000 bytes takes 17 full reads and one of 368.
INSTANTIATE_TEST_SUITE_P(Reads, Findings, ::testing::Values(1u, 2u, 3u, 7u, 4096u, 0u),
                         [](const auto& row) {
                           // Test names must differ and may hold only letters, digits and
                           // underscores. Size 0 gets a name of its own, as it does not stand for
                           // reads of no bytes.
                           return row.param == 0 ? std::string("of_whole_blocks")
                                                 : "of_" + std::to_string(row.param) + "_bytes";
                         });

}  // namespace
}  // namespace tagtext
