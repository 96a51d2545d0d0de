// The import job under the test build: failing allocations and small read
// sizes.
#include <dirent.h>

#include <string>

#include "import/import_job.h"
#include "platform/platform.h"
#include "tagtext/filter_api.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

// The count includes the "." and ".." entries and the descriptor that opendir itself holds. These
// extras are the same in every call, so compare two counts and do not read one as an exact number.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

TEST(ImportHooks, InitWithoutMemoryFailsAndLeavesNothingOpen) {
  std::string path = testing::ScratchPath("memory");
  ASSERT_TRUE(host::WriteWholeFile(path, "x"));
  host::ReferenceHost h;
  const int before = OpenDescriptors();
  for (uint32_t failing : {1u, 2u}) {
    platform::FailAllocationAfter(failing);
    EXPECT_EQ(FilterImportInit(path.c_str(), h.services()), 0) << failing;
    platform::FailAllocationAfter(0);
    EXPECT_EQ(OpenDescriptors(), before) << failing;
    EXPECT_EQ(FilterImportData(), 1);
    EXPECT_EQ(FilterImportExit(), 1);
    EXPECT_TRUE(h.calls().empty());
  }
  // After the failed Init calls the same file imports normally, so they left no state behind that
  // blocks a later job.
  host::ImportRecord r = h.Import(path);
  EXPECT_EQ(r.initResult, 1);
  EXPECT_EQ(r.paragraphs.size(), 1u);
}

TEST(ImportHooks, TheListingDoesNotDependOnTheReadSize) {
  const std::string input =
      "@Z_STYLE70 = \r\n\r\n@Head = <B>\"a\"  "
      "b--c\r\nd<$Tno>\r\n\r\n<$TLabel>x<130><$!B<65>><$Ua;b;c>\r\n\r\n"
      "<F\"Courier\">e<C3,0,0,1,2,3,4>f\r\n";
  const std::string expected = testing::Listing(input);
  // Sizes of 1 to 3 bytes split sequences such as the blank line, the double hyphen and the tags
  // between two reads. The expected listing was made before the size was first changed.
  for (uint32_t size : {1u, 2u, 3u, 7u, 64u, 0u}) {
    SetImportReadSizeForTesting(size);
    EXPECT_EQ(testing::Listing(input), expected) << "read size " << size;
  }
  SetImportReadSizeForTesting(0);
}

}  // namespace
}  // namespace tagtext
