// Paragraphs, lines, blanks, tags, quotes and dashes, and which paragraphs
// the host gets.
#include <string>

#include "tests/cases/case_tables.h"

namespace tagtext::cases {

using namespace std::string_view_literals;

namespace {

// 300 letters are enough to pass the limit on a tag name with some left over, so the row checks
// both the cut and what happens to the rest. The string stands outside the function because it is
// put together at run time and the table refers to it.
const std::string longTagInput = "@" + std::string(300, 'n') + " = x";
// The 300 letters split as 257 + 1 + 42: the name keeps 257, the next one is lost, and the last 42
// become paragraph text together with the equals sign and x, since the tag is already over by
// then. Change the 300 above and the 42 must change with it. The table takes this string's
// c_str(), so the string must stay alive and unmodified as long as the table is used. Both strings
// are set up before main, so the table must not be asked for from another file's static
// initialiser, where that order is not certain.
const std::string longTagListing = "paragraph 1 tag=\"" + std::string(257, 'n') +
                                   "\" label=\"\" table=0x0 \"" + std::string(42, 'n') +
                                   " = x\" end status 0 flags 0x0";

}  // namespace

// Case tables keep one case to a line or two, as written.
// clang-format off
const std::vector<ImportCase>& ScannerCases() {
  // A paragraph ends at two carriage return and line feed pairs in a row; one pair alone is a
  // joining blank, left out after a blank, a break or a minus code. Character codes act
  // differently in tag names and in text: the unclosed code 65x in a tag name loses both the code
  // and the x, giving "ayz". In the row where the host's dash is 39, the two hyphens become an
  // apostrophe, which the single-quote rule then turns into the closing quote 146, or \x92. The
  // host's double quote is also 39 but is not converted again.
  static const std::vector<ImportCase> cases = {
      {"two lines join with one blank", "", "one\r\ntwo\r\n\r\n",
       R"(paragraph 1 tag="" label="" table=0x0 "one two" end status 0 flags 0x0)"},
      {"no joining blank after a blank, a line break or a minus code; a third line end is dropped", "",
       "a \r\nb<R>\r\nc<->\r\nd\r\n\r\n\r\ne",
       R"(paragraph 1 tag="" label="" table=0x0
            "a b" br "c" minus "d" end
          paragraph 2 tag="" label="" table=0x0
            "e" end
          status 0 flags 0x0)"},
      {"a last line end before the end of file gives a trailing blank", "", "a\r\n",
       R"(paragraph 1 tag="" label="" table=0x0 "a " end status 0 flags 0x0)"},
      {"line feeds alone and lone carriage returns are dropped", "", "a\nb\rc\n",
       R"(paragraph 1 tag="" label="" table=0x0 "abc" end status 0 flags 0x0)"},
      {"a carriage return and line feed and a carriage return alone do not end the paragraph", "",
       "a\r\n\rb",
       R"(paragraph 1 tag="" label="" table=0x0 "ab" end status 0 flags 0x0)"},
      {"a paragraph of one tab", "", "\t",
       R"(paragraph 1 tag="" label="" table=0x0 tab end status 0 flags 0x0)"},
      {"four blanks become a blank and three fixed spaces", "", "a    b",
       R"(paragraph 1 tag="" label="" table=0x0 "a " fs fs fs "b" end status 0 flags 0x0)"},
      {"a doubled at sign at the start is one at sign; later ones are text", "", "@@x @y",
       R"(paragraph 1 tag="" label="" table=0x0 "@x @y" end status 0 flags 0x0)"},
      {"the empty file gives one empty paragraph", "", "",
       R"(paragraph 1 tag="" label="" table=0x0 end status 0 flags 0x0)"},
      {"the style header alone gives one empty paragraph", "", "@Z_STYLE70 = \r\n\r\n",
       R"(paragraph 1 tag="" label="" table=0x0 end status 0 flags 0x0)"},
      {"the style header that is the whole file is handed over with its marker", "", "@Z_STYLE70 = x",
       R"(paragraph 1 tag=header-marker+"_STYLE70" label="" table=0x0 "x" end status 0 flags 0x0)"},
      {"an empty tag name; a second blank before the equals sign stays", "", "@ = \r\n\r\n@a  = x",
       R"(paragraph 1 tag="" label="" table=0x0 end
          paragraph 2 tag="a " label="" table=0x0 "x" end
          status 0 flags 0x0)"},
      {"character codes in a tag name", "", "@a<<b<@60>c<130>d<5>e<9>f = x",
       R"(paragraph 1 tag="a<b<c\xE9de\x09f" label="" table=0x0 "x" end status 0 flags 0x0)"},
      {"an unclosed code in a tag name passes over the character after its digits", "", "@a<65xyz = t",
       R"(paragraph 1 tag="ayz" label="" table=0x0 "t" end status 0 flags 0x0)"},
      {"a tag name of 300 letters keeps 257 and loses the 258th", "", longTagInput, longTagListing.c_str()},
      {"a tag may follow one record", "", "<B>@Head = x",
       R"(paragraph 1 tag="Head" label="" table=0x0 {weight=7} "x" end status 0 flags 0x0)"},
      {"a tag name at the end of the file", "", "@Head",
       R"(paragraph 1 tag="Head" label="" table=0x0 end status 0 flags 0x0)"},
      {"quotes, dashes and apostrophes under char-set class 1", "",
       "\"a\" 1\"2\" -- x--y 'q' ('r' `s",
       R"(paragraph 1 tag="" label="" table=0x0
            "\x93a\x94 1\"2\" \x96 x\x96y \x91q\x92 (\x91r\x92 \x91s" end
          status 0 flags 0x0)"},
      {"the host's double quote is stored as it is; the dash goes on to the single-quote rule",
       "quotes=39,96,145,146 dash=39", "\"a\" b--c",
       R"(paragraph 1 tag="" label="" table=0x0 "'a` b\x92c" end status 0 flags 0x0)"},
      {"a quoted font name ends at a line end, which is read as usual", "",
       "<F\"Times>x\r\ny\r\n\r\nz",
       R"(paragraph 1 tag="" label="" table=0x0 {} " y" end
          paragraph 2 tag="" label="" table=0x0 "z" end
          status 0 flags 0x0)"},
      {"a closing quote after a digit stays straight", "", "\"12\" x\"",
       R"(paragraph 1 tag="" label="" table=0x0 "\x9312\" x\x94" end status 0 flags 0x0)"},
      {"a host dash that is a hyphen keeps both hyphens", "dash=45", "x--y",
       R"(paragraph 1 tag="" label="" table=0x0 "x--y" end status 0 flags 0x0)"},
      {"no typographic conversion under another char-set class", "tag-charset=0", "\"a\" --b 'c'",
       R"(paragraph 1 tag="" label="" table=0x0 "\"a\" --b 'c'" end status 0 flags 0x0)"},
      {"the tag's own char-set class decides", "tag-charset[Plain]=0", "@Plain = \"a\"\r\n\r\n\"b\"",
       R"(paragraph 1 tag="Plain" label="" table=0x0 "\"a\"" end
          paragraph 2 tag="" label="" table=0x0 "\x93b\x94" end
          status 0 flags 0x0)"},
      {"a hyphen after a character code is not taken back", "", "-<65-x",
       R"(paragraph 1 tag="" label="" table=0x0 "-A-x" end status 0 flags 0x0)"},
      {"bytes that are not text are dropped", "", "a\x80\xff" "b\x01\x1b" "c"sv,
       R"(paragraph 1 tag="" label="" table=0x0 "abc" end status 0 flags 0x0)"},
      {"an end-of-file mark ends the input", "", "one\x1atwo\r\n\r\nthree",
       R"(paragraph 1 tag="" label="" table=0x0 "one" end status 0 flags 0x0)"},
      {"the default tag is not delivered, sets bit 0 and drops empty paragraphs after it", "",
       "@Body Text = x\r\n\r\n\r\n\r\ny\r\n\r\n@T = \r\n\r\n",
       R"(paragraph 1 tag="" label="" table=0x0 "y" end
          paragraph 2 tag="T" label="" table=0x0 end
          status 0 flags 0x1)"},
      {"an empty tag with an empty default tag name is the default tag", "default-tag=\"\"", "@ = x\r\n\r\ny",
       R"(paragraph 1 tag="" label="" table=0x0 "y" end status 0 flags 0x1)"},
      {"the flags word keeps bits 1 to 15 only", "flags=0xffff0003", "x",
       R"(paragraph 1 tag="" label="" table=0x0 "x" end status 0 flags 0x2)"},
      {"plain mode stores angle brackets as text", "plain", "<B>x>y",
       R"(paragraph 1 tag="" label="" table=0x0 "<B>x>y" end status 0 flags 0x0)"},
      {"table tags give table flags and Table Text in between", "",
       "@Z_TBL_BEG = \r\n\r\nc\r\n\r\n@Z_TBL_ROW_BEG = \r\n\r\n@Z_TBL_COL_TAGS = \r\n\r\n"
       "@Z_TBL_END = \r\n\r\nd\r\n\r\n@Z_TBL_X = \r\n\r\n",
       R"(paragraph 1 tag="" label="" table=0x800 end
          paragraph 2 tag="Table Text" label="" table=0x0 "c" end
          paragraph 3 tag="" label="" table=0x2000 end
          paragraph 4 tag="" label="" table=0x80000 end
          paragraph 5 tag="" label="" table=0x1000 end
          paragraph 6 tag="" label="" table=0x0 "d" end
          paragraph 7 tag="Z_TBL_X" label="" table=0x0 end
          status 0 flags 0x0)"},
  };
  // In the default tag row the paragraph with x is not delivered but sets bit 0, so the listing
  // starts at y as paragraph 1 and ends with flags 0x1. The flags row starts from 0xffff0003: the
  // upper half is cut and bit 0 cleared, which leaves 0x2. Some input literals are split, as in
  // "\xff" "b", because a hex escape takes in every hex digit after it and would swallow the b.
  // The table keeps a pointer into longTagListing, so it is usable only while that string exists.
  return cases;
}
// clang-format on

}  // namespace tagtext::cases
