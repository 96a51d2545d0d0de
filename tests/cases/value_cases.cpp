// Numbers, character codes, font values and colour values.
#include "tests/cases/case_tables.h"

namespace tagtext::cases {

using namespace std::string_view_literals;

// Case tables keep one case to a line or two, as written.
// clang-format off
const std::vector<ImportCase>& ValueCases() {
  // Under class 0 the codes past 127 tried here move up by 32: 130 gives 0xA2, 223 gives 0xFF, and
  // 230 would pass a byte and gives pad 1. With an at sign, 130 stays 0x82 under either class.
  // Text codes keep six digits: <000065> is A, but <0000065> is read as 000006, which gives
  // nothing, and its 5 becomes text. Sizes keep five digits, so 1234567 is 12345; a bare 255 means
  // none, while 255.0 is a size. Unscaled numbers keep the low byte, 300 - 256 = 44, whereas the
  // character code 300 gives nothing.
  static const std::vector<ImportCase> cases = {
      {"scaled numbers for sizes", "",
       "<P12.5>a<P12.05>b<P.5>c<P12.125>d<P.255>e<P255.0>f<P255>g<P-3>h<P1234567>i<P 1 2 . 5>j",
       R"(paragraph 1 tag="" label="" table=0x0
            {size=12.5} "a" {size=12.05} "b" {size=0.5} "c" {size=12.125} "d" {size=0.255} "e"
            {size=255} "f" {} "g" {size=3} "h" {size=12345} "i" {size=12.5} "j" end
          status 0 flags 0x0)"},
      {"backslashes in numbers; a sign after one ends the number", "", "<P\\_5>k<J\\_5>l<J1\\5>m<%\\_5>n<J1\\-5>o",
       R"(paragraph 1 tag="" label="" table=0x0
            {size=5} "k" {size=5 j=5} "l" {size=5 j=15} "m" {size=5 j=15 pct=-5} "n"
            {size=5 j=1 pct=-5} minus "o" end
          status 0 flags 0x0)"},
      {"unscaled numbers keep their low byte; 255 is none", "", "<K-5>a<%300>b<J300>c<J255>d<%255>e",
       R"(paragraph 1 tag="" label="" table=0x0
            {pct=-5} "a" {pct=44} "b" {j=44 pct=44} "c" {j=255 pct=44} "d" {j=255 pct=-1} "e" end
          status 0 flags 0x0)"},
      {"character codes in paragraph text under class 1", "",
       "<130>a<65>b<@130>c<5>d<300>e<65x<9>f<123456>i",
       R"(paragraph 1 tag="" label="" table=0x0 "\xE9aAb\x82cdeAx" tab "fi" end status 0 flags 0x0)"},
      // The whole code page, 16 codes a line; 255 is no character code and gives nothing.
      {"every character code past 127 under class 1", "",
       "<128><129><130><131><132><133><134><135><136><137><138><139><140><141><142><143>"
       "<144><145><146><147><148><149><150><151><152><153><154><155><156><157><158><159>"
       "<160><161><162><163><164><165><166><167><168><169><170><171><172><173><174><175>"
       "<176><177><178><179><180><181><182><183><184><185><186><187><188><189><190><191>"
       "<192><193><194><195><196><197><198><199><200><201><202><203><204><205><206><207>"
       "<208><209><210><211><212><213><214><215><216><217><218><219><220><221><222><223>"
       "<224><225><226><227><228><229><230><231><232><233><234><235><236><237><238><239>"
       "<240><241><242><243><244><245><246><247><248><249><250><251><252><253><254><255>",
       "paragraph 1 tag=\"\" label=\"\" table=0x0 \""
       "\\xC7\\xFC\\xE9\\xE2\\xE4\\xE0\\xE5\\xE7\\xEA\\xEB\\xE8\\xEF\\xEE\\xEC\\xC4\\xC5"
       "\\xC9\\xE6\\xC6\\xF4\\xF6\\xF2\\xFB\\xF9\\xFF\\xD6\\xDC\\xA2\\xA3\\xA5\\xA4\\x83"
       "\\xE1\\xED\\xF3\\xFA\\xF1\\xD1\\xAA\\xBA\\xBF\\x93\\x94\\x8B\\x9B\\xA1\\xAB\\xBB"
       "\\xE3\\xF5\\xD8\\xF8\\x9C\\x8C\\xC0\\xC3\\xD5\\xA7\\x87\\x86\\xB6\\xA9\\xAE\\x99"
       "\\x84\\x85\\x89\\x95\\x96\\x97\\xB0\\xC1\\xC2\\xC8\\xCA\\xCB\\xCC\\xCD\\xCE\\xCF"
       "\\xD2\\xD3\\xD4\\x8A\\x9A\\xD9\\xDA\\xDB\\x9F\\xDF\\x95\\x95\\x95\\x95\\x95\\x95"
       "\\x95\\xDF\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95"
       "\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95\\x95"
       "\" end status 0 flags 0x0"},
      {"character codes under another class", "tag-charset=0", "<130>a<9>b<230>c<@130>d<32>e<127>f<223>g",
       R"(paragraph 1 tag="" label="" table=0x0 "\xA2a b" pad 1 "c\x82d e\x7Ff\xFFg" end
          status 0 flags 0x0)"},
      {"a six-digit code reads its closing bracket like a shorter one", "", "<000065>g<0000065>h<@0000090>j",
       R"(paragraph 1 tag="" label="" table=0x0 "Ag5h" tab "0j" end status 0 flags 0x0)"},
      {"the font's char-set class decides once a font is set", "", "<F2><130>a<F4><130>b<F255><130>c",
       R"(paragraph 1 tag="" label="" table=0x0
            {font=102} "\xE9a" {font=104} "\xA2b" {} "\xE9c" end
          status 0 flags 0x0)"},
      {"font values by name and number", "",
       "<F\"Cour<105>er\">b<F\"Cou<<r\">c<F255>d<F4>e<F\"Nope\">f<F3.>g<F\"<@72>elvetica\">h<F\"Ti<@mes\">i",
       R"(paragraph 1 tag="" label="" table=0x0
            {font=103} "b" {} "c" {} "d" {font=104} "e" {} "f" {font=103} "g" {font=102} "h" {font=101} "i" end
          status 0 flags 0x0)"},
      {"an unquoted font name is a number and its first letter ends the group", "", "<FHelvetica>a",
       R"(paragraph 1 tag="" label="" table=0x0 {} "elveticaa" end status 0 flags 0x0)"},
      {"a font name over 64 characters keeps 64 and drops the rest up to its quote",
       "font=\"" "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\"/9/109/1",
       "<F\"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAABBB\"B>x",
       R"(paragraph 1 tag="" label="" table=0x0 {font=109 weight=7} "x" end status 0 flags 0x0)"},
      {"colours from the host by number", "", "<C255>a<C0>b<C3>c",
       R"(paragraph 1 tag="" label="" table=0x0 {} "a" {} "b" {colour=3/5/0:255,0,0,0} "c" end
          status 0 flags 0x0)"},
      {"colour values by model", "",
       "<C3,0,0,300,-7,20>c<C12,1,2,3,-200,200>d<C12,0,0,5,-5,-300>e<C1,255,255,255,7>f"
       "<C2,1,2,150,50,100,101>g<C4,0,0,1,2,300,9>h<C5,0,0,1,2,3>i<C6,0,0,400,300,7>j<C7,0,0,5,6,7>k"
       "<C8,0,0,300>l<C9,0,0,300>m<C10,1,2,3>n<C13,1,2,3>o<C11,0,0,1,2,3,4>p<C1,2>q<C99999,1>r",
       R"(paragraph 1 tag="" label="" table=0x0
            {colour=3/0/0:255,7,20,0} "c" {colour=12/1/2:3,-128,127,0} "d" {colour=12/0/0:5,-5,-128,0} "e"
            {colour=1/65535/65535:65535,7} "f" {colour=2/1/2:100,50,100,100} "g" {colour=4/0/0:1,2,255,0} "h"
            {colour=5/0/0:3,2,1,0} "i" {colour=6/0/0:360,255,7} "j" {colour=7/0/0:5,6,7} "k"
            {colour=8/0/0:44,0} "l" {colour=9/0/0:255,0,0,0} "m" {colour=0/1/2:0,0,0,0} "n"
            {colour=0/1/2:0,0,0,0} "o" {colour=11/0/0:1,2,3,0} "p" {colour=1/2/0:0,0} "q"
            {colour=0/1/0:0,0,0,0} "r" end
          status 0 flags 0x0)"},
      {"components of 256 under the models that keep a byte are 255", "",
       "<C4,0,0,256,256,256>a<C11,0,0,256,256,256>b<C5,0,0,256,256,256>c",
       R"(paragraph 1 tag="" label="" table=0x0
            {colour=4/0/0:255,255,255,0} "a" {colour=11/0/0:255,255,255,0} "b" {colour=5/0/0:255,255,255,0} "c" end
          status 0 flags 0x0)"},
      {"a NUL after the model gives the model with every other number 0", "", "<C3\0,9>x"sv,
       R"(paragraph 1 tag="" label="" table=0x0 {colour=3/0/0:0,0,0,0} ",9x" end status 0 flags 0x0)"},
  };
  // The limits on colour components depend on the model. Model 3 drops the sign and stops at 255,
  // so 300,-7,20 gives 255,7,20; model 12 keeps the sign and holds to -128 and 127; model 2 stops
  // at 100; model 6 stops its first number at 360; model 8 keeps the low byte, so 300 gives 44;
  // model 5 lists its three in reverse. Models 10, 13 and 99999 come out as 0 with zero
  // components. The last input needs its sv suffix, because a plain literal would be read only up
  // to the NUL, which here ends the group and leaves ,9 as text.
  return cases;
}
// clang-format on

}  // namespace tagtext::cases
