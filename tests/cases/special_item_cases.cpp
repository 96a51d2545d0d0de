// Special items: the item table, the "!" parameter, the label item, the ">"
// rules, the item code 21 length, nesting and the state stack.
#include <string>

#include "tests/cases/case_tables.h"

namespace tagtext::cases {

using namespace std::string_view_literals;

namespace {

// Opens depth items one inside the other and closes none: Nested(3) is <$I1<$I2<$I3. Each number
// is the text of its item, so an expected stream shows where that text landed. A depth of 0 or
// less gives an empty string. The caller adds the closing brackets it wants; items left open are
// closed by the end of the paragraph.
std::string Nested(int depth) {
  std::string s;
  for (int i = 1; i <= depth; ++i) s += "<$I" + std::to_string(i);
  return s;
}
// Twelve items are opened but the stream nests only ten, so the texts 11 and 12 run on in the
// tenth item as 101112. The three brackets then close levels 12, 11 and 10 in turn, which is why
// x, y and z stay in the tenth item and w falls into the ninth. The <B> is set at level 12 and
// leaves no record. The string is built in this file's dynamic initialization, so
// SpecialItemCases, which reads it on its first call, must not be called before that has run.
const std::string twelveDeep = Nested(12) + "<B>x>y>z>w";

}  // namespace

// Case tables keep one case to a line or two, as written.
// clang-format off
const std::vector<ImportCase>& SpecialItemCases() {
  static const std::vector<ImportCase> cases = {
      {"every item letter, with its code and padding", "",
       "x<$Ia><$Sb><$Fc><$Ad><$&e><$!f><$Eg><$Rh><$Bi><$Mj><$Vk><$Ol><$Dm><$Tn><$Xo><$[p><$]q><$Nr><$=s>"
       "<$Gt><$Qu><$Uv><$iw>",
       R"(paragraph 1 tag="" label="" table=0x0
            "x" [I "a"] [S "b"] [F "c"] [A "d"] [& "e"] [! "f"] [E "g"] [R "h" | pad 52] [B "i" | pad 1]
            [M "j"] [V "k"] [O "l" | pad 150] [D "m"] [T "n" | pad 160] [X "o" | pad 64] [[ "p"] [] "q"]
            [N "r"] [= "s"] [G "t"] [Q "u"] [U "v"] "iw" end
          status 0 flags 0x0)"},
      {"padding of an R item is its itemLength and 50", "", "<$R0123456789>a<$B>b",
       R"(paragraph 1 tag="" label="" table=0x0 [R "0123456789" | pad 61] "a" [B len=1 pad 1] "b" end
          status 0 flags 0x0)"},
      {"the label item at the start of a paragraph", "", "<$TLabel <B>\r\nx>text<$Tnot a label>",
       R"(paragraph 1 tag="" label="Label <B" table=0x0 "xtext" [T "not a label" | pad 160] end
          status 0 flags 0x0)"},
      {"the label item keeps the formatting before it", "", "<$Tl><B>x",
       R"(paragraph 1 tag="" label="l" table=0x0 {weight=7} "x" end status 0 flags 0x0)"},
      {"a second label item at the start adds its text to the label", "", "<$Tone><$T two>x",
       R"(paragraph 1 tag="" label="one two" table=0x0 "x" end status 0 flags 0x0)"},
      {"a label item ends at the end of the paragraph", "", "<$Tab\r\ncd\r\n\r\nx",
       R"(paragraph 1 tag="" label="ab\x0D\x0Acd" table=0x0 end
          paragraph 2 tag="" label="" table=0x0 "x" end
          status 0 flags 0x0)"},
      {"a label at the end of the file", "", "<$Tab",
       R"(paragraph 1 tag="" label="ab" table=0x0 end status 0 flags 0x0)"},
      {"no label item inside a table", "", "@Z_TBL_BEG = \r\n\r\n<$Tin table>",
       R"(paragraph 1 tag="" label="" table=0x800 end
          paragraph 2 tag="Table Text" label="" table=0x0 [T "in table" | pad 160] end
          status 0 flags 0x0)"},
      {"a doubled bracket closes T and G items and is then a bracket of its own", "",
       "a<$Tt>>b<$Ix<$Gy>>z>w<$Iv>>u>",
       R"(paragraph 1 tag="" label="" table=0x0 "a" [T "t" | pad 160] "b" [I "x" [G "y"]] "zw" [I "v>u"] end
          status 0 flags 0x0)"},
      {"outside items a doubled bracket is one bracket and a single one is dropped", "", "a>>b>c",
       R"(paragraph 1 tag="" label="" table=0x0 "a>bc" end status 0 flags 0x0)"},
      {"the parameter of the exclamation item", "", "<$!Bx>a<$!Bxy>b<$!B<65>>c<$!Q>d<$!B<<>e<$!B<x>",
       R"(paragraph 1 tag="" label="" table=0x0
            [! "Bx0"] "a" [! "Bxy"] "b" [! "BA0"] "c" [! "Q"] "d" [! "B<0"] "e" [! "B" pad 1 "0"] end
          status 0 flags 0x0)"},
      {"no structural byte reaches the stream through the parameter", "", "<$!B<24>>a<$!B<283>\x1b>b<$!B\x19>c",
       R"(paragraph 1 tag="" label="" table=0x0
            [! "B" pad 1 "0"] "a" [! "B" pad 2] "b" [! "B" pad 1 "0"] "c" end
          status 0 flags 0x0)"},
      {"a parameter code of six digits keeps its first five", "", "<$!B<000065>a<$!B<00066>>b",
       R"(paragraph 1 tag="" label="" table=0x0 [! "B" pad 1 "0"] "a" [! "BB0"] "b" end status 0 flags 0x0)"},
      {"an item past ten deep puts back the formatting it set at its end", "",
       "<$I<$I<$I<$I<$I<$I<$I<$I<$I<$I<B>a<$S<I>b><U>c>1>2>3>4>5>6>7>8>9>f",
       R"(paragraph 1 tag="" label="" table=0x0
            [I [I [I [I [I [I [I [I [I [I {weight=7} "ab" {weight=7 style=U inherit=0} "c"]
            "1"] "2"] "3"] "4"] "5"] "6"] "7"] "8"] "9"] "f" end
          status 0 flags 0x0)"},
      {"the parameter at the end of the file", "", "a<$!B<12",
       R"(paragraph 1 tag="" label="" table=0x0 "a" [! "B"] end status 0 flags 0x0)"},
      {"a byte 26 right after the parameter's code ends the file", "", "a<$!B<12\x1atail",
       R"(paragraph 1 tag="" label="" table=0x0 "a" [! "B"] end status 0 flags 0x0)"},
      {"no typographic conversion and no records in an E item", "", "<$E\"q\" -- <B>x>\"r\"",
       R"(paragraph 1 tag="" label="" table=0x0 [E "\"q\" -- x"] "\"r\"" end status 0 flags 0x0)"},
      {"no records and no joining blank in a Q item", "", "<$Q<B>x\r\ny>",
       R"(paragraph 1 tag="" label="" table=0x0 [Q "xy"] end status 0 flags 0x0)"},
      {"the E code inside F and N items and their nested items only", "", "<$FE<E>x>y<E>z<$Nq<$Iw<E>>>",
       R"(paragraph 1 tag="" label="" table=0x0 [F "E" ecode "x"] "yz" [N "q" [I "w" ecode ">"]] end
          status 0 flags 0x0)"},
      {"formatting does not leak out of an item; an unknown letter is text", "", "<B><$I<I>x>y<$Zz",
       R"(paragraph 1 tag="" label="" table=0x0 {weight=7} [I {style=I inherit=0} "x"] "yZz" end
          status 0 flags 0x0)"},
      {"after an item the char-set class is the restored font's, whatever font the item set", "",
       "<F4><$I<F1>x>-- <$B<F255>y>-- \"q\"",
       R"(paragraph 1 tag="" label="" table=0x0
            {font=104} [I {font=101} "x"] "-- " [B {} "y" | pad 1] "-- \"q\"" end
          status 0 flags 0x0)"},
      {"the counted part of a U item", "", "<$Ua;b;c;d;e;f>1<$Ua;b>2<$Uab>3<$Uab;;c;d>4<$U;x;;>",
       R"(paragraph 1 tag="" label="" table=0x0
            [U "a;b;c;d;e;" | "f"] "1" [U "a;b"] "2" [U "ab"] "3" [U "ab;;" | "c;d"] "4" [U ";x;;"] end
          status 0 flags 0x0)"},
      {"the counted part of a U item never ends inside a record or a nested item", "",
       "<$Ua;<B>b;c>z<$U<J59>a;b>y<$U<$I;x>ab;cd>w<$Ua;<$I;>;c;d;e>",
       R"(paragraph 1 tag="" label="" table=0x0
            [U "a;" {weight=7} | "b;c"] "z" [U {j=59} "a;b"] "y" [U [I ";x"] "ab;c" | "d"] "w"
            [U "a;" [I ";"] ";c;d;e"] end
          status 0 flags 0x0)"},
      {"items still open at the end of a paragraph are all closed, innermost first", "", "<$Ia<$Sb<$Tc\r\n\r\nd",
       R"(paragraph 1 tag="" label="" table=0x0 [I "a" [S "b" [T "c" | pad 160]]] end
          paragraph 2 tag="" label="" table=0x0 "d" end
          status 0 flags 0x0)"},
      {"items beyond ten deep join the tenth and keep their formatting to themselves", "", twelveDeep,
       R"(paragraph 1 tag="" label="" table=0x0
            [I "1" [I "2" [I "3" [I "4" [I "5" [I "6" [I "7" [I "8" [I "9" [I "101112xyz"] "w"]]]]]]]]] end
          status 0 flags 0x0)"},
  };
  // The R padding is 51 plus the length of the text: 52 for h, 61 for the ten digits. In a U item
  // of plain text the counted part runs through the fifth semicolon or a doubled one: a;b;c;d;e;f
  // is cut before f, ab;;c;d before c, and a;b not at all. In <$Nq<$Iw<E>>> the first closing
  // bracket ends the E group, the other two are text inside I, and the end of the paragraph closes
  // both items. After an escape such as \x1b the next character must not be a hex digit, or the
  // escape would take it in.
  return cases;
}
// clang-format on

}  // namespace tagtext::cases
