// Host profiles: what they set, and the place of a fault.
#include "cli/document_json.h"
#include "cli/host_profile.h"
#include "cli/host_text.h"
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
  ASSERT_EQ(h.fonts.size(), 1u);
  EXPECT_EQ(h.fonts[0].name, "Garamond");
  EXPECT_EQ(h.fonts[0].id, 700);
  ASSERT_EQ(h.palette.size(), 1u);
  EXPECT_EQ(h.palette.at(4).model, 4);
  EXPECT_EQ(h.palette.at(4).secondValue, 5);
  EXPECT_EQ(h.palette.at(4).components[2], 3);
  EXPECT_EQ(h.objectTexts.at(7), "picture");
  EXPECT_EQ(h.referenceTexts.at(9), "see p. 3");
  EXPECT_FALSE(h.missingTextsAreNull);
  EXPECT_EQ(p.headings, (std::map<std::string, int>{{"Title", 1}, {"Sub", 2}}));
  EXPECT_EQ(h.options, TAGTEXT_OPTION_PLAIN | TAGTEXT_OPTION_DOUBLED_BRACKETS);  // doubled: kept
}

TEST(HostProfile, TheDefaultsReadBackAsTheDefaults) {
  tool::ToolProfile p;
  p.host.fonts.clear();
  p.headings.clear();
  std::string error;
  ASSERT_TRUE(tool::ApplyHostProfile(tool::DefaultProfileJson(), p, &error)) << error;
  tool::ToolProfile want;
  EXPECT_EQ(p.host.fonts.size(), want.host.fonts.size());
  EXPECT_EQ(p.host.palette.size(), want.host.palette.size());
  EXPECT_EQ(p.host.dash, want.host.dash);
  EXPECT_EQ(p.headings, want.headings);
}

struct FaultCase {
  const char* profile;
  const char* message;
};

const FaultCase kFaults[] = {
    {R"({"colours": {}})", "/colours: unknown key"},
    {R"({"dash": "--"})", "/dash: wants one character"},
    {R"({"quotes": {"openDouble": "\u4e2d"}})",
     "/quotes/openDouble: the character U+4E2D has no Windows-1252 byte"},
    {R"({"fonts": [{"name": "A", "id": 1}, {"id": 2}]})", "/fonts/1/name: a font has a name"},
    {R"({"palette": {"x": {"model": 3}}})", "/palette/x: a colour number"},
    {R"({"palette": {"1": {"model": 3, "components": [1, 2]}}})",
     "/palette/1/components: model 3 has 4 components"},
    {R"({"headings": {"Title": 7}})", "/headings/Title: a heading level from 1 to 6"},
    {R"({"plain": "yes"})", "/plain: wants true or false"},
    {R"([])", "/: a host profile is a JSON object"},
};

TEST(HostProfile, NamesThePlaceOfAFault) {
  for (const FaultCase& c : kFaults) {
    tool::ToolProfile p;
    std::string error;
    EXPECT_FALSE(tool::ApplyHostProfile(json::parse(c.profile), p, &error)) << c.profile;
    EXPECT_EQ(error, c.message) << c.profile;
  }
}

}  // namespace
}  // namespace tagtext
