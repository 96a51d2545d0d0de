// Inline code groups: style and weight letters with and without the style
// header, values, stream codes and the one record per group.
#include "tests/cases/case_tables.h"

namespace tagtext::cases {

// Case tables keep one case to a line or two, as written.
// clang-format off
const std::vector<ImportCase>& InlineCodeCases() {
  static const std::vector<ImportCase> cases = {
      {"stream codes store no record, once each, in their fixed order", "",
       "a<R>b<RR>c<TR>d<-N_~|+TEnrt>e",
       R"(paragraph 1 tag="" label="" table=0x0
            "a" br "b" br "c" br tab "d" br minus fs under tilde bar plus tab "e" end
          status 0 flags 0x0)"},
      {"a record first, then the stream codes; the E code is dropped outside its items", "",
       "<BR>a<E>b",
       R"(paragraph 1 tag="" label="" table=0x0 {weight=7} br "ab" end status 0 flags 0x0)"},
      {"two groups with nothing between leave one record", "", "<B><I>e<B>x<I>y",
       R"(paragraph 1 tag="" label="" table=0x0
            {weight=7 style=I inherit=0} "e" {weight=7} "x" {weight=7 style=I inherit=0} "y" end
          status 0 flags 0x0)"},
      {"every style letter, both cases", "", "<I>a<U>b<=>c<L>d<V>e<^>f<S>g<O>h<X>i<A>j<ou>k<xa>l<Ui=>m",
       R"(paragraph 1 tag="" label="" table=0x0
            {style=I inherit=0} "a" {style=U inherit=0} "b" {style== inherit=0} "c" {style=L inherit=0} "d"
            {style=V inherit=0} "e" {style=^ inherit=0} "f" {style=S inherit=0} "g" {style=O inherit=0} "h"
            {style=X inherit=0} "i" {style=A inherit=0} "j" {style=UO inherit=0} "k" {style=XA inherit=0} "l"
            {style=I= inherit=0} "m" end
          status 0 flags 0x0)"},
      {"without the style header modifiers are ignored and each group restates the styles", "",
       "<I!>a<U=>b<UV^S>c<I*>d",
       R"(paragraph 1 tag="" label="" table=0x0
            {style=I inherit=0} "a" {style== inherit=0} "b" {style=US inherit=0} "c" {style=I inherit=0} "d" end
          status 0 flags 0x0)"},
      {"weights without the style header, by the letter's place in the group", "",
       "<I>a<PB>b<BP14>c<F1>d<W5>e<PW5>f<W>g<Wxy>h<bi>x<m>y<w2>z",
       R"(paragraph 1 tag="" label="" table=0x0
            {style=I inherit=0} "a" {size=0 weight=7 style=I inherit=0} "b" {size=14 weight=7} "c"
            {font=101 size=14 weight=7} "d" {font=101 size=14 weight=5 style=0 inherit=0} "e"
            {font=101 size=0 weight=5 style=0} "f" {font=101 size=0 style=0 inherit=0} "h"
            {font=101 size=0 weight=7 style=I inherit=0} "x" {font=101 size=0 weight=4} "y"
            {font=101 size=0 weight=2 style=0 inherit=0} "z" end
          status 0 flags 0x0)"},
      {"after the style header letters switch single styles on, off and to inherited", "",
       "@Z_STYLE70 = \r\n\r\n<I>a<U>b<I!>c<I*>d<=>e<U=>f<B>g<D>h<S!>i<W3>j<M>k<W9>l<W0>m<V>n<^>o",
       R"(paragraph 1 tag="" label="" table=0x0
            {style=I inherit=62} "a" {style=IU inherit=60} "b" {style=U inherit=60} "c" {style=U inherit=61} "d"
            {style== inherit=61} "e" {style== inherit=61} "f" {weight=7 style== inherit=61} "g" {} "h"
            {style=0 inherit=31} "i" {weight=3 style=0 inherit=31} "j" {weight=4 style=0 inherit=31} "k"
            {weight=9 style=0 inherit=31} "l" {style=0 inherit=31} "m" {style=V inherit=31} "n"
            {style=^ inherit=31} "o" end
          status 0 flags 0x0)"},
      {"the style header switches its own paragraph's text too", "", "@Z_STYLE70 = <I>a<I!>b",
       R"(paragraph 1 tag=header-marker+"_STYLE70" label="" table=0x0
            {style=I inherit=62} "a" {style=0 inherit=62} "b" end
          status 0 flags 0x0)"},
      {"D resets styles and weight only", "", "<P12F2C3J5%-7B>a<D>b",
       R"(paragraph 1 tag="" label="" table=0x0
            {font=102 size=12 weight=7 colour=3/5/0:255,0,0,0 j=5 pct=-7} "a"
            {font=102 size=12 colour=3/5/0:255,0,0,0 j=5 pct=-7} "b" end
          status 0 flags 0x0)"},
      {"a group ends at any other character and consumes it", "", "<B<I>x",
       R"(paragraph 1 tag="" label="" table=0x0 {weight=7} "Ix" end status 0 flags 0x0)"},
      {"an at sign that starts no character code is dropped", "", "a<@B>b<@@>c",
       R"(paragraph 1 tag="" label="" table=0x0 "a" {weight=7} "bc" end status 0 flags 0x0)"},
      {"a group at the end of the file", "", "<B",
       R"(paragraph 1 tag="" label="" table=0x0 {weight=7} end status 0 flags 0x0)"},
      {"weights 1 and 2 by their digit", "", "@Z_STYLE70 = \r\n\r\n<W1>a<W2>b",
       R"(paragraph 1 tag="" label="" table=0x0 {weight=1} "a" {weight=2} "b" end status 0 flags 0x0)"},
      {"a weight letter at the end of the file", "", "<W",
       R"(paragraph 1 tag="" label="" table=0x0 {style=0 inherit=0} end status 0 flags 0x0)"},
      {"formatting carries no further than its paragraph", "", "<B>a<I>\r\n\r\nb",
       R"(paragraph 1 tag="" label="" table=0x0 {weight=7} "a" {weight=7 style=I inherit=0} end
          paragraph 2 tag="" label="" table=0x0 "b" end
          status 0 flags 0x0)"},
  };
  return cases;
}
// clang-format on

}  // namespace tagtext::cases
