// The store run without vector code: eight bytes at a time in one 64-bit
// word (store_run_steps.h), then a byte at a time. Every processor runs it.
#include "import/fast/store_run_steps.h"

namespace tagtext {

namespace {

struct ScalarLevel {
  static constexpr platform::VectorLevel kLevel = platform::VectorLevel::kScalar;
  static constexpr uint32_t kWindow = 0;       // no window of bitmasks
  static constexpr uint32_t kPrefixWidth = 8;  // PlainPrefix8 alone
};

}  // namespace

bool StoreRunScalar(ImportJob& job) { return store_run::StoreRunAt<ScalarLevel>(job); }

}  // namespace tagtext
