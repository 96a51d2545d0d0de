// The whole import case table again with small reads: a listing never
// depends on where the blocks of the file begin.
#include <string>

#include "import/import_job.h"
#include "tests/cases/case_tables.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

class ReadSize : public ::testing::TestWithParam<uint32_t> {
 protected:
  void TearDown() override { SetImportReadSizeForTesting(0); }
};

TEST_P(ReadSize, GivesEveryListingOfTheImportTable) {
  SetImportReadSizeForTesting(GetParam());
  size_t cases = 0;
  for (const cases::ImportCase* c : cases::AllImportCases()) {
    EXPECT_EQ("",
              cases::RunImportCase(*c, host::LinkedFilterModule(), testing::ScratchPath("case")))
        << c->name;
    ++cases;
  }
  EXPECT_GT(cases, 0u);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ReadSize, ::testing::Values(1u, 2u, 3u, 7u, 4096u),
                         [](const auto& row) {
                           return "of_" + std::to_string(row.param) + "_bytes";
                         });

}  // namespace
}  // namespace tagtext
