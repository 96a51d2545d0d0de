// Paragraphs in, exact file bytes out.
#include <deque>
#include <string>

#include "tests/cases/case_tables.h"

namespace tagtext::cases {

namespace {

using namespace std::literals;

// Case texts built from repeated characters live here for the whole run.
const char* Keep(std::string text) {
  // A deque leaves its elements in place when it grows at the end, so pointers handed out by
  // earlier calls stay good. In a vector, growth would move the strings, and the characters of a
  // short one, commonly stored inside the string object itself, would move with it. The container
  // is first built while the case table is being built, so it is destroyed only after the table
  // that points into it.
  static std::deque<std::string> kept;
  // The pointer is taken from the new element, not from the parameter, whose buffer is gone once
  // the call is over. The result carries no length, so a reader stops at the first zero byte. That
  // fits the settings, tags, labels and notation, which the case structs hold as plain C strings.
  return kept.emplace_back(std::move(text)).c_str();
}
// Keeps expected file bytes the way Keep does texts, but hands back a view with its length, so a
// zero byte in the middle would still count when the runner compares the file with it. A view
// taken directly of a sum such as HEADER + Run('a', 64) would point into a temporary string that
// is gone before the row is ever read.
std::string_view KeepBytes(std::string bytes) {
  static std::deque<std::string> kept;
  // The new element converts to a view of itself. A kept string must not be changed afterwards,
  // because the view would not follow a new buffer or length.
  return kept.emplace_back(std::move(bytes));
}
// The counts passed here sit on either side of a limit. With 64 letters the next blank stands at
// column 64, counted from 0, and the line stays whole; with 65 it stands at column 65 and the line
// wraps after it. The tag line "@Heading = " takes 11 columns, so 54 letters behind it reach 65 as
// well. Under doubled brackets "<" and 63 letters reach only column 64, although 65 bytes are
// written, so that line does not wrap.
std::string Run(char c, size_t n) { return std::string(n, c); }

// A macro and not a constant, because the rows rely on the compiler joining adjacent literals. In
// a sum the joined literal is one operand, so its neighbour has to be a std::string, as the result
// of Run is. The bytes are an empty paragraph under the style header tag, which comes ahead of the
// first paragraph unless the settings say plain; the rows with plain settings therefore start
// without it.
#define HEADER "@Z_STYLE70 = \r\n\r\n"
// Two line ends close a paragraph, while a wrapped line or a br code takes just one, so the
// expected bytes tell these apart. Rows finish with an empty literal carrying the sv suffix, which
// turns the whole joined literal into a view; the suffix cannot follow the macro name directly,
// since ENDsv would be a different identifier.
#define END "\r\n\r\n"

}  // namespace

// Case tables keep one case to a line or two, as written.
// clang-format off
const std::vector<ExportCase>& ExportCases() {
  static const std::vector<ExportCase> cases = {
      // Framing: header, tag line, label item, table tag lines.
      {"tag line and text", "", {{"", "Heading", R"("Chapter one" end)", 0}},
       HEADER "@Heading = Chapter one" END ""sv},
      {"default and empty tag write no tag line", "",
       {{"", "Body Text", R"("a" end)", 0}, {"", "", R"("b" end)", 0}, {"", "body text", R"("c" end)", 0}},
       HEADER "a" END "b" END "@body text = c" END ""sv},
      {"tag line cut at 255 characters", "", {{"", Keep(Run('t', 300)), R"("x" end)", 0}},
       KeepBytes(HEADER "@" + Run('t', 255) + " = x" END)},
      {"label item", "", {{"Note", "Heading", R"("x" end)", 0}}, HEADER "@Heading = <$TNote>x" END ""sv},
      {"label bytes 128-255 stay raw", "", {{"caf\xE9", "", R"("x" end)", 0}}, HEADER "<$Tcaf\xE9>x" END ""sv},
      {"label cut at 2000 characters", "", {{Keep(Run('l', 2100)), "", R"("x" end)", 0}},
       KeepBytes(HEADER "<$T" + Run('l', 2000) + ">x" END)},
      {"host text never writes the end-of-file mark", "object[7]=\"o\x1Ap\"",
       {{"a\x1A" "b", "H\x1Ai", R"([E obj=7] end)", 0}}, HEADER "@Hi = <$Tab><$Qop>" END ""sv},
      {"tag line bytes 128-255 as character codes", "", {{"", "T\xE9", R"("x" end)", 0}},
       HEADER "@T<@233> = x" END ""sv},
      {"table tag lines", "",
       {{"", "Heading", R"("a" end)", 0x800},
        {"", "", R"("b" end)", 0x1000},
        {"", "", R"("c" end)", 0x2000},
        {"", "", R"("d" end)", 0x4000},
        {"", "", R"("e" end)", 0x8000},
        {"", "", R"("f" end)", 0x10000},
        {"", "", R"("g" end)", 0x20000},
        {"", "", R"("h" end)", 0x40000},
        {"", "", R"("i" end)", 0x80000 | 0x400}},
       HEADER "@Z_TBL_BEG = a" END "@Z_TBL_END = b" END "@Z_TBL_ROW_BEG = c" END "@Z_TBL_ROW_END = d" END
              "@Z_TBL_CELL_BEG = e" END "@Z_TBL_CELL_END = f" END "@Z_TBL_HEAD = g" END "@Z_TBL_BODY = h" END
              "@Z_TBL_COL_TAGS = i" END ""sv},
      {"a table begun by its tag name reads the next label as an item", "",
       {{"", "Z_TBL_BEG", R"("a" end)", 0}, {"in <t", "", R"("b" end)", 0}},
       HEADER "@Z_TBL_BEG = a" END "<$Tin <<t>b" END ""sv},
      {"a table begun by its flag reads the next label as an item, whatever the tag", "",
       {{"", "Heading", R"("a" end)", 0x800}, {"in <t", "", R"("b" end)", 0}},
       HEADER "@Z_TBL_BEG = a" END "<$Tin <<t>b" END ""sv},
      {"two table bits write neither table tag nor paragraph tag", "",
       {{"L", "Heading", R"("x" end)", 0x2000 | 0x8000}}, HEADER "<$TL>x" END ""sv},
      {"plain mode writes no header tag label or codes", "plain",
       {{"L", "Heading", R"("a<b" {weight=7} "\xE9" br "c" [B "x"] fs "@" end)", 0x800}},
       "a<b\r\nc@" END ""sv},
      {"plain mode keeps doubled brackets tabs and blanks", "plain doubled",
       {{"", "", R"("a<b>" tab "c " fs "d" end)", 0}}, "a<<b>>\tc  d" END ""sv},
      {"status at init is carried through", "status=4",
       {{"", "", R"("a" end)", 0}, {"", "", R"("b" end)", 0}}, HEADER "a" END "b" END ""sv, "4 4 4"},

      // Numbers: the size code is the one user of thousandths.
      {"number writer in thousandths", "",
       {{"", "",
         R"({size=0.005} "a" {size=0.05} "b" {size=0.5} "c" {size=12} "d" {size=12.05} "e"
            {size=12.125} "f" {size=12.5} "g" {size=255} "h" {size=3000} "i" {size=0} "j" end)",
         0},
        {"", "", R"({size=255.001} "k" {size=0.999} "l" {size=1} "m" {} "n" end)", 0}},
       HEADER "<P.005>a<P.05>b<P.5>c<P12>d<P12.05>e<P12.125>f<P12.5>g<P255.0>h<P2000>i<P>j" END
              "<P255.001>k<P.999>l<P1>m<P255>n" END ""sv},

      // Attribute codes.
      {"weight forms; one no letter expresses is W0", "", {{"", "", R"({weight=7} "a" {weight=4} "b" {weight=3} "c" {weight=1} "d" {weight=9} "e" {weight=0x3} "f" {} "g" end)", 0}},
       HEADER "<B>a<M>b<W3>c<W1>d<W9>e<W0>f<W0>g" END ""sv},
      {"style letters on off and inherit", "",
       {{"", "", R"({inherit=62 style=I size=12} "a" {inherit=62 style=0 size=12} "b" {inherit=63 style=0 size=12} "c" end)", 0}},
       HEADER "<P12I>a<I!>b<I*>c" END ""sv},
      {"style groups", "",
       {{"", "",
         R"({inherit=0 style=0} "a" {inherit=0 style==} "b" {inherit=0 style=L} "c" {inherit=0 style=S} "d"
            {inherit=0 style=^} "e" {inherit=0 style=V} "f" {inherit=0 style=XOA} "g"
            {inherit=0 style=0xFFFFFFFF} "h" {} "i" end)",
         0}},
       HEADER "<I!U!^!X!O!A!>a<=>b<L>c<U!S>d<^>e<V>f<^!XOA>g<IUV>h<I*U*^*X*O*A*>i" END ""sv},
      {"changes hidden by inheritance write the empty code", "",
       {{"", "", R"({style=I} "a" {inherit=127 style=I} "b" end)", 0}}, HEADER "<>a<>b" END ""sv},
      {"colour models", "",
       {{"", "", R"({colour=1/7/300:1000,65535} "x" end)", 0},
        {"", "", R"({colour=2/5/0:10,20,30,40} "x" end)", 0},
        {"", "", R"({colour=3/65535/20:0,128,255,10} "x" {} "y" end)", 0},
        {"", "", R"({colour=4/5/1:1,2,3,0} "x" end)", 0},
        {"", "", R"({colour=11/5/1:1,2,3,0} "x" end)", 0},
        {"", "", R"({colour=5/5/2:10,20,30,0} "x" end)", 0},
        {"", "", R"({colour=6/5/3:360,7,8} "x" end)", 0},
        {"", "", R"({colour=7/5/3:360,7,8} "x" end)", 0},
        {"", "", R"({colour=8/5/4:200,0} "x" end)", 0},
        {"", "", R"({colour=9/5/4:9,0,0,0} "x" end)", 0},
        {"", "", R"({colour=12/5/4:9,-5,-128,0} "x" end)", 0},
        {"", "", R"({colour=10/5/4:1,2,3,4} "x" end)", 0},
        {"", "", R"({colour=13/5/4:1,2,3,4} "x" end)", 0}},
       HEADER "<C1,7,44,1000,65535>x" END "<C2,5,0,10,20,30,40>x" END "<C3,65535,20,0,128,255,10>x<C255>y" END
              "<C4,5,1,1,2,3>x" END "<C11,5,1,1,2,3>x" END "<C5,5,2,30,20,10>x" END "<C6,5,3,360,7,8>x" END
              "<C7,5,3,360,7,8>x" END "<C8,5,4,200>x" END "<C9,5,4,9>x" END "<C12,5,4,9,-5,-128>x" END
              "<C10>x" END "<C13>x" END ""sv},
      {"j and percent", "", {{"", "", R"({j=3 pct=-10} "a" {j=255 pct=-128} "b" {j=0 pct=127} "c" {j=0 pct=0} "d" end)", 0}},
       HEADER "<J3%-10>a<J255%-128>b<J0%127>c<%0>d" END ""sv},
      {"fonts by name from the host", "font=Caf\xE9/9/109/1",
       {{"", "", R"({font=101} "a" {font=103} "b" {font=109} "c" {font=999} "d" {} "e" end)", 0}},
       HEADER "<F\"Times\">a<F\"Courier\">b<F\"Caf<@233>\">c<F\"\">d<F255>e" END ""sv},
      {"one code in the fixed order", "",
       {{"", "", R"({font=101 size=12 weight=7 inherit=62 style=I colour=3/5/20:0,128,255,10 j=3 pct=-10} "a" end)", 0}},
       HEADER "<F\"Times\"P12BIC3,5,20,0,128,255,10J3%-10>a" END ""sv},
      {"a record equal to the written state writes nothing", "",
       {{"", "", R"({} "a" {weight=7} "b" {weight=7} "c" end)", 0}}, HEADER "a<B>bc" END ""sv},

      // Text.
      {"at sign doubled where the import reads a tag", "",
       {{"", "", R"("@a@" end)", 0}, {"", "", R"({size=12} "@b" end)", 0}, {"", "", R"("x@" end)", 0}},
       HEADER "@@a@" END "<P12>@@b" END "x@" END ""sv},
      {"stream codes", "", {{"", "", R"("a" tab "b" br "c" under tilde plus bar minus ecode #1 #7 #31 #6 "d" end)", 0}},
       HEADER "a\tb<R>\r\nc<_><~><+><|><-><E>d" END ""sv},
      {"fixed spaces", "", {{"", "", R"(fs "a" fs " " fs fs "b" end)", 0}, {"", "Heading", R"(fs "x" end)", 0}},
       HEADER "<N>a<N>   b" END "@Heading =  x" END ""sv},
      {"literal brackets", "", {{"", "", R"("a<b>c" end)", 0}}, HEADER "a<b>c" END ""sv},
      {"doubled brackets", "doubled", {{"", "", R"("a<b>c" end)", 0}}, HEADER "a<<b>>c" END ""sv},
      {"bytes 128-255 as character codes", "", {{"", "", R"("caf\xE9 \xFF" end)", 0}},
       HEADER "caf<@233> <@255>" END ""sv},

      // Wrapping at blanks from column 65.
      {"blank at column 64 does not wrap", "", {{"", "", Keep("\"" + Run('a', 64) + " b\" end"), 0}},
       KeepBytes(HEADER + Run('a', 64) + " b" END)},
      {"blank at column 65 wraps", "", {{"", "", Keep("\"" + Run('a', 65) + " b\" end"), 0}},
       KeepBytes(HEADER + Run('a', 65) + " \r\nb" END)},
      {"a run of blanks wraps after its last blank", "", {{"", "", Keep("\"" + Run('a', 65) + "  b\" end"), 0}},
       KeepBytes(HEADER + Run('a', 65) + "  \r\nb" END)},
      {"a fixed space after the blank keeps the line", "", {{"", "", Keep("\"" + Run('a', 65) + " \" fs \"b\" end"), 0}},
       KeepBytes(HEADER + Run('a', 65) + "  b" END)},
      {"a wrap before the item end", "", {{"", "", Keep("\"" + Run('a', 60) + "\" [I \"bcd \" | pad 3] \"e\" end"), 0}},
       KeepBytes(HEADER + Run('a', 60) + "<$Ibcd \r\n>e" END)},
      {"the tag line counts toward the first line", "", {{"", "Heading", Keep("\"" + Run('a', 54) + " b\" end"), 0}},
       KeepBytes(HEADER "@Heading = " + Run('a', 54) + " \r\nb" END)},
      {"a doubled bracket counts as one column", "doubled", {{"", "", Keep("\"<" + Run('a', 63) + " b\" end"), 0}},
       KeepBytes(HEADER "<<" + Run('a', 63) + " b" END)},

      // Special items.
      {"nested items with formatting restored", "",
       {{"", "", R"({weight=7} "a" [I "b" {style=I inherit=62} "c" [S "d"] "e"] "f" end)", 0}},
       HEADER "<B>a<W0><$Ib<I>c<I*><$Sd><I>e<I*>><B>f" END ""sv},
      {"items end together", "",
       {{"", "", R"([I "x" [I "y"]] "z" end)", 0}, {"", "", R"([I "x" [T "y"]] "z" end)", 0},
        {"", "", R"([I "y"] ">" end)", 0}},
       HEADER "<$Ix<$Iy><>>z" END "<$Ix<$Ty>>z" END "<$Iy><>>" END ""sv},
      {"items end together with doubled brackets", "doubled", {{"", "", R"([I "y"] ">" end)", 0}},
       HEADER "<$Iy><>>>" END ""sv},
      {"item letters by code", "",
       {{"", "", R"([I] [S] [F] [A] [&] [!] [B] [V] [O] [D] [T] [X] [[] []] [N] [=] [G] [Q] [#22] [#30 "x"] end)", 0}},
       HEADER "<$I><$S><$F><$A><$&><$!><$B><$V><$O><$D><$T><$X><$[><$]><$N><$=><$G><$Q><$F><$Fx>" END ""sv},
      {"a saving item is cut at its counted end", "", {{"", "", R"([I "x" | pad 2 {weight=7} "h"] "y" end)", 0}},
       HEADER "<$Ix>y" END ""sv},
      {"item 8 keeps the formatting around it", "",
       {{"", "", R"({weight=7} "a" [B "b" {weight=4} "c" | pad 1] "d" end)", 0}}, HEADER "<B>a<$Bb<M>c>d" END ""sv},
      // Its content is read from the none state and what follows it in the state before it, so
      // codes inside and after it are written against those.
      {"formatting inside an item 8 is written from none", "",
       {{"", "", R"({weight=7} "a" [B {weight=7} "b" | pad 1] "c" end)", 0}}, HEADER "<B>a<$B<B>b>c" END ""sv},
      {"formatting after an item 8 is written against the state before it", "",
       {{"", "", R"("a" [B {weight=7} "b" | pad 1] "c" {weight=7} "d" end)", 0}}, HEADER "a<$B<B>b>c<B>d" END ""sv},
      {"object item", "object[7]=\"Obj <x> \xE9\"", {{"", "", R"({weight=7} "a" [E obj=7] "b" end)", 0}},
       HEADER "<B>a<$QObj <<x>> <@233>>b" END ""sv},
      {"object text wraps at any character", Keep("object[7]=" + Run('o', 80)),
       {{"", "", R"([E obj=7] end)", 0}}, KeepBytes(HEADER "<$Q" + Run('o', 62) + "\r\n" + Run('o', 18) + ">" END)},
      {"object text that starts past the wrap column wraps before its first character",
       Keep("object[7]=" + Run('o', 10)), {{"", "", Keep("\"" + Run('a', 70) + "\" [E obj=7] end"), 0}},
       KeepBytes(HEADER + Run('a', 70) + "<$Q\r\n" + Run('o', 10) + ">" END)},
      {"object text that a character code carries past the wrap column wraps after it",
       Keep("object[7]=" + Run('o', 61) + "\xE9" + "pq"), {{"", "", R"([E obj=7] end)", 0}},
       KeepBytes(HEADER "<$Q" + Run('o', 61) + "<@233>\r\npq>" END)},
      {"object text that wraps twice keeps every line whole", Keep("object[7]=" + Run('o', 150)),
       {{"", "", R"([E obj=7] end)", 0}},
       KeepBytes(HEADER "<$Q" + Run('o', 62) + "\r\n" + Run('o', 65) + "\r\n" + Run('o', 23) + ">" END)},
      {"object item without host text", "", {{"", "", R"("a" [E obj=7] "b" end)", 0}}, HEADER "a<$Q>b" END ""sv},
      {"reference item", "reference[9]=\"ref \xE9\"", {{"", "", R"([R obj=9 | pad 56] "b" end)", 0}},
       HEADER "<$Rref <@233>>b" END ""sv},
      {"reference item without host text", "", {{"", "", R"([R obj=9 | pad 56] "b" end)", 0}},
       HEADER "<$R>b" END ""sv},
      {"reference item empty", "", {{"", "", R"([R] "b" end)", 0}}, HEADER "<$R>b" END ""sv},
      {"reference item copies up to the bracket", "", {{"", "", R"([R "ab]cd" | pad 55] "e" end)", 0}},
       HEADER "<$Rab]>e" END ""sv},
      {"reference copy skips codes and records", "",
       {{"", "", R"([R "a" {weight=7} "b" tab #5 "]c" | pad 57] "e" end)", 0}}, HEADER "<$Rab\t]>e" END ""sv},
      {"bracket item copies up to the bracket", "", {{"", "", R"([M "x\xE9]y"] "z" end)", 0}},
       HEADER "<$Mx<@233>]>z" END ""sv},
      {"bracket and reference copies write 128 as a character code", "",
       {{"", "", R"([M "x\x80\xFE]y"] [R "r\x80]" | pad 54] "z" end)", 0}},
       HEADER "<$Mx<@128><@254>]><$Rr<@128>]>z" END ""sv},
      {"bracket item without bracket copies to its item end", "", {{"", "", R"([M "x" | pad 3] "z" end)", 0}},
       HEADER "<$Mx>z" END ""sv},
      {"bracket item copy writes no stream code", "",
       {{"", "", R"([M "a" {weight=7} [I "b"] br "]"] "z" end)", 0}}, HEADER "<$Mab]>z" END ""sv},
      {"item 21 is walked to its item end", "", {{"", "", R"([U "a;b" | "c"] "d" end)", 0}},
       HEADER "<$Ua;bc>d" END ""sv},
      {"end of paragraph inside an item", "", {{"", "", R"([I "a" end "b"] end)", 0}, {"", "", R"("c" end)", 0}},
       HEADER "<$Ia" END "c" END ""sv},
      {"plain mode leaves items out whole", "plain", {{"", "", R"("a" [I "b" [S "c"] "d"] "e" #27 "f" end)", 0}},
       "aef" END ""sv},
  };
  return cases;
}
// clang-format on

}  // namespace tagtext::cases
