// Where the way in places a loss: read by a CommonMark reader (commonmark,
// gfm, commonmark_x), at the line and column of the Markdown file, as
// check places a finding; by any other reader, at the paragraph of the
// tagged text with its first words. The source positions change nothing
// else: the tagged text is the same without them.

#include <sstream>

#include "tests/pandoc/bridge.h"

namespace tagtext {
namespace {

using testing::Result;

constexpr const char kDoc[] =
    "# A heading\n"
    "\n"
    "Some text with ![a picture](p.png) here.\n"
    "\n"
    "- an item with [a link](https://example.org/)\n"
    "\n"
    "---\n"
    "\n"
    "A <b>raw</b> end.\n";

// The places, in order, that the readers with source positions give.
constexpr const char kPlaces[] =
    "doc.md:3:16: warning: the image \"p.png\" (\"a picture\") was dropped [image]\n"
    "doc.md:5:16: warning: the link target \"https://example.org/\" was dropped; its text is "
    "kept [link-target]\n"
    "doc.md:7:1: warning: a horizontal rule was dropped [horizontal-rule]\n"
    "doc.md:9:3: warning: raw html \"<b>\" was dropped [raw-content]\n"
    "doc.md:9:9: warning: raw html \"</b>\" was dropped [raw-content]\n"
    "doc.md: 5 constructs the tagged text cannot carry\n";

TEST_F(Bridge, ACommonMarkLossIsPlacedAtItsLineAndColumn) {
  Write("doc.md", kDoc);
  for (const char* from : {"commonmark", "gfm", "commonmark_x", "commonmark_x+smart"}) {
    Result r = Tool(std::string("convert doc.md doc.txt --from ") + from);
    EXPECT_EQ(r.rc, 0) << from << "\n" << r.err;
    EXPECT_EQ(r.err, kPlaces) << from;
    // The same places in JSON, with the paragraph of the tagged text too.
    Result j = Tool(std::string("convert doc.md doc.txt --format json --from ") + from);
    std::istringstream lines(j.err);
    std::string places;
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json loss = nlohmann::json::parse(line);
      places += loss["line"].dump() + ":" + loss["column"].dump() + " ";
      EXPECT_GE(loss["paragraph"].get<int>(), 1) << line;
    }
    EXPECT_EQ(places, "3:16 5:16 7:1 9:3 9:9 ") << from;
    // Without positions, the same tagged text.
    const std::string with = Read("doc.txt");
    ASSERT_EQ(Tool(std::string("convert doc.md doc.txt -q --from ") + from + "-sourcepos").rc, 0);
    EXPECT_EQ(Read("doc.txt"), with) << from;
  }
  // pandoc's own Markdown reader gives no positions: the paragraph, quoted.
  Result r = Tool("convert doc.md doc.txt");
  EXPECT_NE(r.err.find("doc.md: paragraph 2 (\"Some text with here.\"), character 16: warning: "
                       "the image \"p.png\" (\"a picture\") was dropped [image]\n"),
            std::string::npos)
      << r.err;
}

// Every construct of the bridge's Markdown file, and the spans the way out
// writes, give the same tagged text and the same losses with source
// positions as without: the runs and blocks that the positions wrap read as
// what they wrap (the blank after a label too).
TEST_F(Bridge, SourcePositionsChangeNothingButThePlaces) {
  Write("spans.md",
        "[Note 2]{.label} Delivery takes [ ]{.tab}two days[]{.index term=days}.\n\n"
        "![a picture](p.png)\n");
  const struct {
    std::string file;
    const char* from;
  } cases[] = {
      {Data("every-construct.md"), "commonmark_x"},
      {Data("every-construct.md"), "gfm"},
      {(dir_ / "spans.md").string(), "commonmark_x"},
  };
  for (const auto& [file, from] : cases) {
    Result with = Tool("convert '" + file + "' with.txt --format json --from " + from);
    ASSERT_EQ(with.rc, 0) << with.err;
    Result without =
        Tool("convert '" + file + "' without.txt --format json --from " + from + "-sourcepos");
    ASSERT_EQ(without.rc, 0) << without.err;
    EXPECT_EQ(Read("with.txt"), Read("without.txt")) << file << " " << from;
    auto codes = [](const std::string& err, bool placed) {
      std::istringstream lines(err);
      std::string out;
      for (std::string line; std::getline(lines, line);) {
        const nlohmann::json loss = nlohmann::json::parse(line);
        EXPECT_EQ(loss.contains("line"), placed) << line;
        out += loss["code"].get<std::string>() + " ";
      }
      return out;
    };
    EXPECT_EQ(codes(with.err, true), codes(without.err, false)) << file << " " << from;
    EXPECT_NE(codes(with.err, true), "") << file << " " << from;
  }
}

}  // namespace
}  // namespace tagtext
