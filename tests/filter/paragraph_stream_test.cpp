// The public stream header, used from C: what its helpers build is what the
// module's own encoder and the notation give, byte for byte.
#include "tagtext/paragraph_stream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/notation.h"
#include "stream/stream.h"
#include "tests/support/test_support.h"

extern "C" size_t tagtext_build_stream_in_c(uint8_t* out);
extern "C" int tagtext_read_stream_in_c(const uint8_t* stream);

namespace tagtext {
namespace {

TEST(ParagraphStreamHeader, HelpersBuildAndReadWhatTheModuleWrites) {
  uint8_t built[128] = {};
  const size_t n = tagtext_build_stream_in_c(built);
  EXPECT_EQ(testing::Bytes(R"("a" {font=3 size=12 weight=7 colour=3/5/300:1,2,3,4} "b" [Q "q"]
                              [E obj=9] end)"),
            std::vector<uint8_t>(built, built + n));
  EXPECT_TRUE(tagtext_read_stream_in_c(built));

  stream::AttributeState none = stream::NoneState();
  uint8_t encoded[stream::kRecordSize], initialised[stream::kRecordSize];
  stream::EncodeRecord(none, encoded);
  tagtext_record_init(initialised);
  EXPECT_EQ(0, std::memcmp(encoded, initialised, stream::kRecordSize));
}

}  // namespace
}  // namespace tagtext
