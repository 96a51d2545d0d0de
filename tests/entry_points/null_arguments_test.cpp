// An Init call without a path or without the host's table refuses the job
// (0) and touches neither: no file is opened, no callback is called.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "host/reference_host.h"
#include "tagtext/filter_api.h"
#include "tests/support/test_support.h"

namespace {

TEST(NullArguments, InitWithoutAPathOrAHostRefusesTheJob) {
  // A table of null callbacks: a call into it would crash the test.
  HostServices noCallbacks{};
  // A file that exists, so that only the missing host can refuse the job.
  const std::string path = tagtext::testing::ScratchPath("null-arguments");
  ASSERT_TRUE(tagtext::host::WriteWholeFile(path, "text"));
  struct Case {
    const char* what;
    const char* path;
    HostServices* host;
  };
  const Case cases[] = {
      {"no path", nullptr, &noCallbacks},
      {"no host", path.c_str(), nullptr},
      {"neither", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilterImportInit(c.path, c.host), 0) << "import, " << c.what;
    EXPECT_EQ(FilterExportInit(c.path, c.host), 0) << "export, " << c.what;
  }
  std::string kept;
  ASSERT_TRUE(tagtext::host::ReadWholeFile(path, kept));
  EXPECT_EQ(kept, "text") << "a refused export touched the file";
  std::remove(path.c_str());
}

}  // namespace
