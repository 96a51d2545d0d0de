// The store run at the job's vector level (platform/cpu_features.h): the
// widest that this processor runs, or less in a test build.
#include "import/fast/fast_scan.h"
#include "import/fast/sse2.h"
#include "import/fast/store_run_steps.h"

namespace tagtext {

bool IsRunStart(uint8_t c) {
  return store_run::kRunClasses.of[c] == store_run::kRunCopy || c == ' ';
}

bool StoreRun(ImportJob& job) {
  using platform::VectorLevel;
#if TAGTEXT_X86_VECTORS
  if (job.vectorLevel >= VectorLevel::kAvx2) return StoreRunAvx2(job);
  if (job.vectorLevel >= VectorLevel::kSse2) return StoreRunSse2(job);
#endif
  return StoreRunScalar(job);
}

}  // namespace tagtext
