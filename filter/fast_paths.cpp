/*
 * Keeps the fast-path switch, in test builds only.
 */
#include "filter/fast_paths.h"

namespace tagtext {

#if defined(TAGTEXT_TEST_HOOKS)
namespace {
// Starts true, the fixed answer of other builds.
bool fastPathsOn = true;
}  // namespace

bool FastPathsOn() { return fastPathsOn; }
void SetFastPathsForTesting(bool on) { fastPathsOn = on; }
#endif

}  // namespace tagtext
