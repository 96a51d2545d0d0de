// The character style names that carry a span through docx: every name made
// reads back as the classes and pairs it was made of, whatever the values
// hold; a name too long for Word is not made; a style of a document's own
// is not read as one.
#include "cli/pandoc/span_styles.h"

#include <gtest/gtest.h>

namespace tagtext {
namespace {

using tool::SpanPairs;

TEST(SpanStyles, EveryNameReadsBackAsItsSpan) {
  const struct {
    std::vector<std::string> classes;
    SpanPairs pairs;
    const char* name;
  } cases[] = {
      {{"tab"}, {}, "tagtext: tab"},
      {{}, {{"font", "Helvetica"}, {"font-size", "9.5"}}, "tagtext: font=Helvetica; font-size=9.5"},
      {{"index"}, {{"term", "a; b"}}, "tagtext: index; term=a%3B b"},
      {{"index"}, {{"term", "100%; 3B=x"}}, "tagtext: index; term=100%25%3B 3B=x"},
      {{"item"}, {{"letter", ""}, {"code", "200"}}, "tagtext: item; letter=; code=200"},
  };
  for (const auto& c : cases) {
    const std::string name = tool::SpanStyleName(c.classes, c.pairs);
    EXPECT_EQ(name, c.name);
    std::vector<std::string> classes;
    SpanPairs pairs;
    ASSERT_TRUE(tool::ReadSpanStyleName(name, classes, pairs)) << name;
    EXPECT_EQ(classes, c.classes) << name;
    EXPECT_EQ(pairs, c.pairs) << name;
  }
}

TEST(SpanStyles, LongNamesAreNotMadeAndOtherStylesNotRead) {
  const std::string longest(tool::kMaxStyleName - std::string("tagtext: index; term=").size(), 'x');
  EXPECT_EQ(tool::SpanStyleName({"index"}, {{"term", longest}}).size(), tool::kMaxStyleName);
  EXPECT_EQ(tool::SpanStyleName({"index"}, {{"term", longest + "x"}}), "");
  std::vector<std::string> classes;
  SpanPairs pairs;
  for (const char* other : {"Strong", "Verbatim Char", "tagtext:", "tagtext: ", "tagtext tab"})
    EXPECT_FALSE(tool::ReadSpanStyleName(other, classes, pairs)) << other;
}

}  // namespace
}  // namespace tagtext
