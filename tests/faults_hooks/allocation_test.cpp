// Every allocation an Init makes, failed in turn: the Init returns 0, gives
// back what it took and closes its file, and Data and Exit after it do
// nothing.
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tagtext/filter_api.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

// Counts the symbolic links in /proc/self/fd, one for each open descriptor. The directory iterator
// holds a descriptor of its own while it runs, so the number means something only against another
// count taken the same way.
int OpenDescriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    n += entry.is_symlink() ? 1 : 0;
  return n;
}

struct Direction {
  const char* name;
  bool exporting;
};

// Shown by name: gtest would otherwise print the bytes, padding included.
void PrintTo(const Direction& c, std::ostream* os) { *os << c.name; }

class FailedAllocation : public ::testing::TestWithParam<Direction> {};

TEST_P(FailedAllocation, InEveryPlaceOfInitLeavesNothingOpen) {
  const bool exporting = GetParam().exporting;
  std::string path = testing::ScratchPath("allocation");
  ASSERT_TRUE(host::WriteWholeFile(path, "some text"));
  std::vector<uint8_t> stream = testing::Bytes("\"text\" end");
  const int descriptors = OpenDescriptors();
  uint32_t n = 1;
  // Each pass uses a fresh host and fails one later allocation. If Init made three, passes 1 to 3
  // would see it return 0, and pass 4 would see it succeed, run the job to its Exit and leave the
  // loop.
  for (;; ++n) {
    ASSERT_LT(n, 32u) << "Init keeps allocating";
    host::ReferenceHost h;
    platform::FailAllocationAfter(n);
    int32_t opened = exporting ? FilterExportInit(path.c_str(), h.services())
                               : FilterImportInit(path.c_str(), h.services());
    // Disarmed before anything else runs, so that a failure still pending cannot strike Data, Exit
    // or the next pass.
    platform::FailAllocationAfter(0);
    if (opened == 1) {  // the n-th allocation did not come during Init
      if (exporting) {
        FilterExportData("", "", stream.data(), 0);
        FilterExportExit();
      } else {
        FilterImportData();
        FilterImportExit();
        EXPECT_EQ(1u, h.importRecord().paragraphs.size());
      }
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
    EXPECT_EQ(descriptors, OpenDescriptors()) << "the file is closed again";
    size_t calls = h.calls().size();
    // An arbitrary marker: any status that Data or Exit wrote after the failed Init would replace
    // it.
    h.statusWord() = 77;
    if (exporting) {
      FilterExportData("", "", stream.data(), 0);
      FilterExportExit();
      std::string bytes;
      host::ReadWholeFile(path, bytes);
      EXPECT_EQ(std::string::npos, bytes.find("Z_STYLE70")) << "nothing is written";
    } else {
      FilterImportData();
      FilterImportExit();
    }
    EXPECT_EQ(calls, h.calls().size()) << "Data and Exit do nothing";
    EXPECT_EQ(77u, h.statusWord());
    EXPECT_TRUE(h.importRecord().paragraphs.empty());
    if (exporting) {
      // Puts the file's text back, so that what an export Init did to it does not carry over into
      // the next pass.
      ASSERT_TRUE(host::WriteWholeFile(path, "some text"));
    }
  }
  // Leaving with n at 1 would mean that the first Init succeeded and no failure was ever put to
  // the test.
  EXPECT_GT(n, 1u) << "Init allocates its buffers";
  EXPECT_EQ(descriptors, OpenDescriptors());
}

INSTANTIATE_TEST_SUITE_P(Directions, FailedAllocation,
                         ::testing::Values(Direction{"import", false}, Direction{"export", true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tagtext
