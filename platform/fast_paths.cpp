/*
 * Holds the run-time switch and the counters that test builds use to compare the fast and
 * byte-by-byte paths; other builds compile none of it.
 */
#include "platform/fast_paths.h"

namespace tagtext {

#if defined(TAGTEXT_TEST_HOOKS)
namespace {
bool fastPathsOn = true;
size_t fastPathBytes = 0;
size_t vectorLevelRuns[3] = {};
}  // namespace

bool FastPathsOn() { return fastPathsOn; }
void SetFastPathsForTesting(bool on) { fastPathsOn = on; }
bool FastPathsBuiltForTesting() { return TAGTEXT_FAST_PATHS != 0; }
void CountFastPathBytes(size_t count) { fastPathBytes += count; }
size_t FastPathBytesForTesting() { return fastPathBytes; }
// The level indexes the array unchecked, so it must be 0 to 2.
void CountVectorLevelRun(int level) { ++vectorLevelRuns[level]; }
size_t VectorLevelRunsForTesting(int level) { return vectorLevelRuns[level]; }
// Leaves the on/off switch as it was.
void ResetFastPathBytesForTesting() {
  fastPathBytes = 0;
  for (size_t& runs : vectorLevelRuns) runs = 0;
}
#endif

}  // namespace tagtext
