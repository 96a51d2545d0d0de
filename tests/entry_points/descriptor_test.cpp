// The descriptor block a host reads to list the filter before it calls
// anything: every field as documented, the text fields NUL-padded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tagtext/filter_api.h"

namespace {

// The text of a fixed field, which must end in NULs up to the field's end.
template <size_t N>
std::string Field(const char (&field)[N]) {
  const size_t n = strnlen(field, N);
  for (size_t i = n; i < N; ++i) EXPECT_EQ(field[i], '\0') << "past the text of a field";
  return std::string(field, n);
}

TEST(Descriptor, HoldsEveryFieldAsDocumented) {
  const FilterDescriptorBlock& d = FilterDescriptor;
  EXPECT_EQ(Field(d.magic), "TAGTEXT");
  EXPECT_EQ(d.version, 1u);
  EXPECT_EQ(d.size, sizeof(FilterDescriptorBlock));
  EXPECT_EQ(Field(d.filePattern), "*.TXT");
  EXPECT_EQ(Field(d.formatName), "ASCII");
  EXPECT_EQ(Field(d.description), "7-Bit ASCII Text Filter");
  EXPECT_NE(Field(d.notice), "");
}

}  // namespace
