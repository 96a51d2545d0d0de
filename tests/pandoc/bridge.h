// The scratch folder and commands of the bridge's tests: the built tool
// and Debian's pandoc, run as a person at a shell runs them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/shell.h"
#include "tests/support/test_support.h"

namespace tagtext {

inline bool HavePandoc() { return std::system("pandoc --version >/dev/null 2>&1") == 0; }

namespace fs = std::filesystem;

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HavePandoc()) {
      if (std::getenv("CI") != nullptr)
        FAIL() << "pandoc is not installed (scripts/test installs it)";
      GTEST_SKIP() << "pandoc is not installed (apt-get install pandoc)";
    }
    dir_ = fs::path(testing::ScratchPath("bridge"));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  void Write(const std::string& name, const std::string& bytes) {
    host::WriteWholeFile((dir_ / name).string(), bytes);
  }
  std::string Read(const std::string& name) { return testing::Slurp(dir_ / name); }
  std::string Data(const std::string& name) {
    return (fs::path(TAGTEXT_SOURCE_DIR) / "tests/pandoc/data" / name).string();
  }

  // Runs a command line in the scratch folder.
  testing::Result Shell(const std::string& command) { return testing::Shell(dir_, command); }
  testing::Result Tool(const std::string& args) { return testing::RunTool(dir_, args); }
  // pandoc's AST of a file.
  nlohmann::json Ast(const std::string& file, const std::string& from) {
    testing::Result r = Shell("pandoc -f " + from + " -t json '" + file + "'");
    EXPECT_EQ(r.rc, 0) << r.err;
    return nlohmann::json::parse(r.out);
  }

  fs::path dir_;
};

}  // namespace tagtext
