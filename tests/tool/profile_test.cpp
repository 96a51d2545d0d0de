// Host profiles: what they set, and the place of a fault.
#include "cli/model/document_json.h"
#include "cli/model/host_profile.h"
#include "cli/support/host_text.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

using nlohmann::json;

TEST(HostProfile, SetsWhatItNamesAndKeepsTheRest) {
  tool::ToolProfile p;
  std::string error;
  ASSERT_TRUE(tool::ApplyHostProfile(json::parse(R"({
      "defaultTag": "Normal", "quotes": {"openDouble": "\u201e", "closeDouble": 148}, "dash": "\u2014",
      "tagCharSets": {"Code": 0}, "fonts": [{"name": "Garamond", "number": 7, "id": 700, "charSet": 1}],
      "palette": {"4": {"model": 4, "components": [1, 2, 3, 0]}}, "objectTexts": {"7": "picture"},
      "referenceTexts": {"9": "see p. 3"}, "missingTexts": "empty", "headings": {"Title": 1, "Sub": 2},
      "plain": true})"),
                                     p, &error))
      << error;
  const host::HostSettings& h = p.host;
  EXPECT_EQ(h.defaultTagName, "Normal");
  EXPECT_EQ(h.openDoubleQuote, 132);
  EXPECT_EQ(h.closeDoubleQuote, 148);
  EXPECT_EQ(h.openSingleQuote, 145);  // kept
  EXPECT_EQ(h.dash, 151);
  EXPECT_EQ(h.tagCharSets.at("Code"), 0);
  // Stops the test when the list is empty, since fonts[0] below would then index past its end.
  ASSERT_EQ(h.fonts.size(), 1u);
  EXPECT_EQ(h.fonts[0].name, "Garamond");
  EXPECT_EQ(h.fonts[0].id, 700);
  ASSERT_EQ(h.palette.size(), 1u);
  EXPECT_EQ(h.palette.at(4).model, 4);
  // The profile gives colour 4 just a model and components, so this 5 does not come from the JSON.
  EXPECT_EQ(h.palette.at(4).secondValue, 5);
  EXPECT_EQ(h.palette.at(4).components[2], 3);
  EXPECT_EQ(h.objectTexts.at(7), "picture");
  EXPECT_EQ(h.referenceTexts.at(9), "see p. 3");
  EXPECT_FALSE(h.missingTextsAreNull);
  // The whole map is compared, so an extra heading fails the test as well as a wrong level.
  EXPECT_EQ(p.headings, (std::map<std::string, int>{{"Title", 1}, {"Sub", 2}}));
  EXPECT_EQ(h.options, TAGTEXT_OPTION_PLAIN | TAGTEXT_OPTION_DOUBLED_BRACKETS);  // doubled: kept
}

// Every field of a profile, one a line, so that a difference shows where it is.
std::string Describe(const tool::ToolProfile& p) {
  // The round trip below takes two profiles as equal when these texts are equal, so a field added
  // to the profile needs a line here or a difference in it goes unseen.
  const host::HostSettings& h = p.host;
  std::string out = "defaultTag " + h.defaultTagName + "\nquotes " +
                    std::to_string(h.openDoubleQuote) + " " + std::to_string(h.closeDoubleQuote) +
                    " " + std::to_string(h.openSingleQuote) + " " +
                    std::to_string(h.closeSingleQuote) + "\ndash " + std::to_string(h.dash) +
                    "\ntagCharSet " + std::to_string(h.tagCharSet) + "\n";
  for (const auto& [tag, set] : h.tagCharSets)
    out += "tagCharSets " + tag + " " + std::to_string(set) + "\n";
  // Fonts are written in list order, so the same fonts in another order give another text. An
  // empty list or table adds no line.
  for (const host::HostFont& f : h.fonts)
    out += "font " + f.name + " " + std::to_string(f.number) + " " + std::to_string(f.id) + " " +
           std::to_string(f.charSet) + "\n";
  for (const auto& [n, c] : h.palette) {
    out += "colour " + std::to_string(n) + " " + std::to_string(c.model) + " " +
           std::to_string(c.secondValue) + " " + std::to_string(c.thirdValue);
    // to_string writes the byte as digits; appended as it is, a component of 3 would go in as a
    // control character.
    for (uint8_t component : c.components) out += " " + std::to_string(component);
    out += "\n";
  }
  out += "options " + std::to_string(h.options) + "\n";
  for (const auto& [n, text] : h.objectTexts)
    out += "object " + std::to_string(n) + " " + text + "\n";
  for (const auto& [n, text] : h.referenceTexts)
    out += "reference " + std::to_string(n) + " " + text + "\n";
  out += std::string("missingTexts ") + (h.missingTextsAreNull ? "none" : "empty") + "\n";
  for (const auto& [tag, level] : p.headings)
    out += "heading " + tag + " " + std::to_string(level) + "\n";
  out += "title " + p.titleTag + "\n";
  return out;
}

// The defaults, written as a profile and read over a profile that differs
// in every field, give the defaults back, whole.
TEST(HostProfile, TheDefaultsReadBackAsTheDefaults) {
  tool::ToolProfile p;
  std::string error;
  // Puts an entry in each table, so that reading the defaults afterwards has something to clear.
  ASSERT_TRUE(tool::ApplyHostProfile(json::parse(R"({
      "defaultTag": "Normal", "quotes": {"openDouble": 132, "closeDouble": 132, "openSingle": 132,
      "closeSingle": 132}, "dash": 151, "tagCharSet": 0, "tagCharSets": {"Code": 0},
      "fonts": [{"name": "Garamond", "number": 7, "id": 700, "charSet": 1}],
      "palette": {"4": {"model": 4, "components": [1, 2, 3, 0]}}, "objectTexts": {"7": "picture"},
      "referenceTexts": {"9": "see p. 3"}, "missingTexts": "empty", "headings": {"Title": 1},
      "title": "Heading", "plain": true, "doubledBrackets": true})"),
                                     p, &error))
      << error;
  const std::string want = Describe(tool::ToolProfile{});
  // Had the first profile changed nothing, p would match the defaults before they were read and
  // the last check would prove nothing.
  ASSERT_NE(Describe(p), want);
  // An entry of the first profile that the defaults lack must be gone after this call. A reader
  // that merged tables instead of replacing them would leave it as an extra line in the text.
  ASSERT_TRUE(tool::ApplyHostProfile(tool::DefaultProfileJson(), p, &error)) << error;
  EXPECT_EQ(Describe(p), want);
}

struct FaultCase {
  // Has to be well-formed JSON: the test parses it first, and a syntax error would throw there
  // instead of reaching the error string.
  const char* profile;
  // Compared whole, so new wording in the tool needs the same change here. It starts with the path
  // to the fault, where list places count from 0: /fonts/1/name is the second font.
  const char* message;
};

const FaultCase kFaults[] = {
    {R"({"colours": {}})", "/colours: unknown key"},
    {R"({"dash": "--"})", "/dash: wants one character"},
    {R"({"quotes": {"openDouble": "\u4e2d"}})",
     "/quotes/openDouble: the character U+4E2D has no Windows-1252 byte"},
    {R"({"fonts": [{"name": "A", "id": 1}, {"id": 2}]})", "/fonts/1/name: a font has a name"},
    // Number keys: junk around or inside the digits, and numbers past the
    // range, each named at the key.
    {R"({"palette": {"x": {"model": 3}}})",
     R"(/palette/x: "x" is no colour number: it wants a whole number from -2147483648 to )"
     "2147483647"},
    {R"({"palette": {" 5": {"model": 3}}})",
     R"(/palette/ 5: " 5" is no colour number: it wants a whole number from -2147483648 to )"
     "2147483647"},
    {R"({"palette": {"+5": {"model": 3}}})",
     R"(/palette/+5: "+5" is no colour number: it wants a whole number from -2147483648 to )"
     "2147483647"},
    {R"({"palette": {"5x": {"model": 3}}})",
     R"(/palette/5x: "5x" is no colour number: it wants a whole number from -2147483648 to )"
     "2147483647"},
    {R"({"palette": {"": {"model": 3}}})",
     R"(/palette/: "" is no colour number: it wants a whole number from -2147483648 to )"
     "2147483647"},
    {R"({"palette": {"2147483648": {"model": 3}}})",
     "/palette/2147483648: colour number 2147483648 is out of range: it runs from -2147483648 "
     "to 2147483647"},
    {R"({"palette": {"-2147483649": {"model": 3}}})",
     "/palette/-2147483649: colour number -2147483649 is out of range: it runs from "
     "-2147483648 to 2147483647"},
    {R"({"palette": {"99999999999999999999": {"model": 3}}})",
     "/palette/99999999999999999999: colour number 99999999999999999999 is out of range: it "
     "runs from -2147483648 to 2147483647"},
    {R"({"objectTexts": {"-1": "x"}})",
     "/objectTexts/-1: handle -1 is out of range: it runs from 0 to 4294967295"},
    {R"({"referenceTexts": {"4294967296": "x"}})",
     "/referenceTexts/4294967296: handle 4294967296 is out of range: it runs from 0 to "
     "4294967295"},
    {R"({"objectTexts": {"0x10": "x"}})",
     R"(/objectTexts/0x10: "0x10" is no handle: it wants a whole number from 0 to 4294967295)"},
    {R"({"palette": {"1": {"model": 3, "components": [1, 2]}}})",
     "/palette/1/components: model 3 has 4 components"},
    {R"({"headings": {"Title": 7}})", "/headings/Title: a heading level from 1 to 6"},
    {R"({"plain": "yes"})", "/plain: wants true or false"},
    // Bytes the stream reads as structure, as numbers and as text.
    {R"({"quotes": {"openDouble": 26}})",
     "/quotes/openDouble: the byte 26 is a code of the paragraph stream, not a character"},
    {R"({"quotes": {"closeSingle": 6}})",
     "/quotes/closeSingle: the byte 6 is a code of the paragraph stream, not a character"},
    {R"({"dash": 24})", "/dash: the byte 24 is a code of the paragraph stream, not a character"},
    {R"({"dash": "\u0019"})",
     "/dash: the byte 25 is a code of the paragraph stream, not a character"},
    {R"({"quotes": {"openSingle": "\u001b"}})",
     "/quotes/openSingle: the byte 27 is a code of the paragraph stream, not a character"},
    {R"([])", "/: a host profile is a JSON object"},
};

// Number keys at the ends of their ranges are read, and read exactly.
TEST(HostProfile, ReadsNumberKeysToTheEndsOfTheirRanges) {
  tool::ToolProfile p;
  std::string error;
  ASSERT_TRUE(tool::ApplyHostProfile(json::parse(R"({
      "palette": {"-2147483648": {"model": 3}, "2147483647": {"model": 3}, "-0": {"model": 3}},
      "objectTexts": {"0": "first", "4294967295": "last"}})"),
                                     p, &error))
      << error;
  // The palette walks in key order, not in the order of the JSON, so "-0", written last, comes out
  // in the middle as 0. A key that wrapped round or was clipped would change this list.
  std::vector<int32_t> colours;
  for (const auto& [n, c] : p.host.palette) colours.push_back(n);
  EXPECT_EQ(colours, (std::vector<int32_t>{INT32_MIN, 0, INT32_MAX}));
  EXPECT_EQ(p.host.objectTexts.at(0), "first");
  // Handles use the full unsigned 32-bit range; 4294967295 would not fit the signed type that
  // colour numbers use.
  EXPECT_EQ(p.host.objectTexts.at(0xFFFFFFFFu), "last");
}

TEST(HostProfile, NamesThePlaceOfAFault) {
  for (const FaultCase& c : kFaults) {
    // A new profile and error string for each case, so nothing set by one refused profile can
    // reach the next.
    tool::ToolProfile p;
    std::string error;
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    EXPECT_FALSE(tool::ApplyHostProfile(json::parse(c.profile), p, &error)) << c.profile;
    EXPECT_EQ(error, c.message) << c.profile;
  }
}

}  // namespace
}  // namespace tagtext
