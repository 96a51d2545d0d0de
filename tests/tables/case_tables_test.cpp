// Runs every case table through the shipped library.
#include "tests/cases/case_tables.h"

#include "tests/support/test_support.h"

namespace tagtext {
namespace {

// Makes a case name fit for gtest, which takes only ASCII letters, digits and underscores: "a <b>"
// becomes a__b_. Names in one table must still differ afterwards, since gtest refuses duplicates;
// "a-b" and "a b" would clash.
std::string Name(const char* name) {
  std::string out;
  for (const char* p = name; *p != '\0'; ++p)
    out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return out;
}

class ImportTable : public ::testing::TestWithParam<const cases::ImportCase*> {};
TEST_P(ImportTable, GivesTheListing) {
  // The runner returns an empty string for a pass, so a failure prints its text as the difference.
  EXPECT_EQ("", cases::RunImportCase(*GetParam(), host::LinkedFilterModule(),
                                     testing::ScratchPath("case")));
}
INSTANTIATE_TEST_SUITE_P(Cases, ImportTable, ::testing::ValuesIn(cases::AllImportCases()),
                         [](const auto& row) { return Name(row.param->name); });
// Without this, gtest reports a failure for a suite whose table yields no cases.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ImportTable);

class ExportTable : public ::testing::TestWithParam<const cases::ExportCase*> {};
TEST_P(ExportTable, GivesTheFile) {
  EXPECT_EQ("", cases::RunExportCase(*GetParam(), host::LinkedFilterModule(),
                                     testing::ScratchPath("case")));
}
INSTANTIATE_TEST_SUITE_P(Cases, ExportTable, ::testing::ValuesIn(cases::AllExportCases()),
                         [](const auto& row) { return Name(row.param->name); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ExportTable);

class RoundTripTable : public ::testing::TestWithParam<const cases::RoundTripCase*> {};
TEST_P(RoundTripTable, ComesBack) {
  EXPECT_EQ("", cases::RunRoundTripCase(*GetParam(), host::LinkedFilterModule(),
                                        testing::ScratchPath("case")));
}
// Collects addresses, so the loop variable must stay a reference: with a copy, each pointer would
// outlive its case. The table itself has to live until the tests have run.
std::vector<const cases::RoundTripCase*> RoundTrips() {
  std::vector<const cases::RoundTripCase*> all;
  for (const auto& c : cases::RoundTripCases()) all.push_back(&c);
  return all;
}
INSTANTIATE_TEST_SUITE_P(Cases, RoundTripTable, ::testing::ValuesIn(RoundTrips()),
                         [](const auto& row) { return Name(row.param->name); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RoundTripTable);

}  // namespace
}  // namespace tagtext
