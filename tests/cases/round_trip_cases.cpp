// Streams as the import produces them, exported and imported again.
#include "tests/cases/case_tables.h"

namespace tagtext::cases {

// Case tables keep one case to a line or two, as written.
// clang-format off
const std::vector<RoundTripCase>& RoundTripCases() {
  // The third field is the stream to export and the last is the stream expected back. A null
  // pointer there means that the same stream must return, so only the lossy cases spell out a
  // second one. The long text is eight words of ten letters with seven blanks, 87 bytes, and must
  // come back as one run with each blank kept.
  static const std::vector<RoundTripCase> cases = {
      {"text", "", R"("Chapter one" end)", nullptr},
      {"at sign first", "", R"("@home @ x" end)", nullptr},
      {"at sign after a leading record", "", R"({weight=7} "@home" end)", nullptr},
      {"bytes 128-254", "", R"("caf\xE9 \x80\xFE" end)", nullptr},
      {"brackets with the doubled option", "doubled", R"("a<b>c" end)", nullptr},
      {"stream codes", "", R"("a" tab "b" under tilde plus bar minus "c" end)", nullptr},
      {"line break", "", R"("a" br "b" end)", nullptr},
      {"fixed spaces", "", R"("a " fs fs "b" fs "c" end)", nullptr},
      {"weights", "", R"({weight=7} "a" {weight=4} "b" {weight=3} "c" {} "d" end)", nullptr},
      {"styles", "", R"({inherit=62 style=I} "a" {inherit=62 style=0} "b" {inherit=60 style=U} "c" {inherit=63 style=U} "d" end)", nullptr},
      {"size font colour j percent", "",
       R"({font=101 size=12.5 colour=3/5/20:0,128,255,10 j=3 pct=-10} "a" {font=103 size=0.5} "b" end)", nullptr},
      {"items", "", R"("a" [I "b"] "c" [S "d" [A "e"]] "f" end)", nullptr},
      {"items that end together", "", R"([I "x" [S "y"]] "z" end)", nullptr},
      {"a bracket after an item end", "doubled", R"([I "y"] ">" end)", nullptr},
      {"plain text in plain mode", "plain", R"("a b" end)", nullptr},
      {"reference item", "", R"("a" [R | pad 51] "b" end)", nullptr},
      {"bracket item", "", R"([M "x]"] "y" end)", nullptr},
      {"item 21", "", R"([U "a;b;c;d;e;" | "f"] "g" end)", nullptr},
      {"T item after text", "", R"("a" [T "note" | pad 160] "b" end)", nullptr},
      {"text after an item in a font of another char-set class", "",
       R"({font=104} [B {size=12} "x" | pad 1] "-- and `y" end)", nullptr},
      {"long lines wrap and join", "",
       R"("aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee ffffffffff gggggggggg hhhhhhhhhh" end)", nullptr},
      // Lossy by design.
      {"formatting around an item is written again as records", "",
       R"({weight=7} "a" [I "b"] "c" end)", R"({weight=7} "a" {} [I "b"] {weight=7} "c" end)"},
      {"style bits of inherited groups are not written", "",
       R"({inherit=60 style=U} "c" {} "d" end)", R"({inherit=60 style=U} "c" {inherit=63 style=U} "d" end)"},
      {"an item resets its formatting before its end", "", R"("a" [I {weight=7} "b"] "c" end)",
       R"("a" [I {weight=7} "b" {}] "c" end)"},
      {"byte 255 is no character code on import", "", R"("a\xFF" "b" end)", R"("a" "b" end)"},
      {"an E item comes back as a Q item", "", R"([E "x"] end)", R"([Q "x"] end)"},
  };
  return cases;
}
// clang-format on

}  // namespace tagtext::cases
