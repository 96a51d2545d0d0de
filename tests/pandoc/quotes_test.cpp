// Host quotes become pandoc's Quoted inlines on the way out: an opening
// quote that begins a word pairs with the next closing quote of its kind
// that no letter follows, so that an apostrophe stays a character and an
// open without a close stays text.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "host/reference_host.h"
#include "tests/support/shell.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Inlines as a line: D(...) and S(...) for double and single Quoted, Str as
// its text, Space as a blank.
std::string Shape(const json& inlines) {
  std::string out;
  for (const json& n : inlines) {
    const std::string t = n["t"];
    if (t == "Str") out += n["c"].get<std::string>();
    if (t == "Space") out += ' ';
    if (t == "Quoted")
      out += (n["c"][0]["t"] == "DoubleQuote" ? "D(" : "S(") + Shape(n["c"][1]) + ")";
  }
  return out;
}

TEST(Requote, PairsQuotesAcrossALongParagraphOnce) {
  const fs::path dir = testing::ScratchPath("requote");
  fs::create_directories(dir);
  // Curly quotes as Windows-1252 character codes: 147/148 double, 145/146 single.
  const std::string sentence =
      "<@147>x open. <@147>a <@145>b<@146> c<@148> it<@146>s <@147>d<@148>e <@147>f<@148> "
      "<@147><@148> ";
  const std::string shape = "D(x open. \u201ca S(b) c) it\u2019s D(d\u201de \u201cf) D() ";
  std::string text;
  std::string expected;
  // Many pairs in one paragraph: each pairing must start where the last
  // ended, and an open that finds no close must not hide the later ones.
  for (int i = 0; i < 1000; ++i) {
    text += sentence;
    expected += shape;
  }
  text += "<@145>end\r\n\r\n";
  expected += "\u2018end";
  host::WriteWholeFile((dir / "q.txt").string(), text);
  testing::Result r = testing::RunTool(dir, "import q.txt --to pandoc");
  ASSERT_EQ(r.rc, 0) << r.err;
  const json ast = json::parse(r.out);
  EXPECT_EQ(Shape(ast["blocks"][0]["c"]), expected);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tagtext
