// Memory stays flat however large the input.
#include "tests/cli/tool_fixture.h"

namespace tagtext::cli_test {
namespace {

// Memory stays flat: every command on 20 MB under an address-space limit
// that the tool which built whole documents broke by far (it needed about
// 50 bytes a byte of input).
TEST_F(Tool, EveryCommandRunsTwentyMegabytesInLittleMemory) {
  if (std::string(TAGTEXT_SANITIZE_FLAGS).find("address") != std::string::npos)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit";
  if (std::system("command -v prlimit >/dev/null") != 0) GTEST_SKIP() << "no prlimit";
  WriteBig("big.txt", 20 << 20);
  const std::string limit = "prlimit --as=268435456 -- '" TAGTEXT_BINARY_DIR "/cli/tagtext' ";
  const char* kCommands[] = {
      "import big.txt -o big.listing",
      "import big.txt --to json -o big.json",
      "import big.txt --to jsonl -o big.jsonl",
      "import big.txt --to html -o big.html",
      "import big.txt --to pandoc -o big.pandoc",
      "export big.json -o from-json.txt",
      "export big.jsonl -o from-jsonl.txt",
      "convert big.txt converted.txt",
      "roundtrip big.txt",
  };
  for (const char* command : kCommands) {
    Result r = Run("--version >/dev/null && " + limit + command);
    EXPECT_EQ(r.rc, 0) << command << "\n" << r.err.substr(0, 500);
  }
  EXPECT_EQ(Slurp(dir_ / "from-json.txt"), Slurp(dir_ / "converted.txt"));
  EXPECT_EQ(Slurp(dir_ / "from-jsonl.txt"), Slurp(dir_ / "converted.txt"));
}

}  // namespace
}  // namespace tagtext::cli_test
