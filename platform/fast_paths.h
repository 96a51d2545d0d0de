// The bulk fast paths (runs of text in the scanner and in the walker) are
// compiled in when TAGTEXT_FAST_PATHS is 1, the default; each shortcuts a
// byte-by-byte path that stays beside it and must give the same bytes. Test
// builds can switch them off at run time, so that one program can compare
// the two paths on the same input.
#pragma once

#include <cstddef>

#ifndef TAGTEXT_FAST_PATHS
#define TAGTEXT_FAST_PATHS 1
#endif

namespace tagtext {

// Whether this build has the fast paths at all. Callers test it with
// `if constexpr`, so that a build without them does not link them.
inline constexpr bool kFastPathsBuilt = TAGTEXT_FAST_PATHS != 0;

#if defined(TAGTEXT_TEST_HOOKS)
bool FastPathsOn();
void SetFastPathsForTesting(bool on);
// Whether this build has the fast paths at all (TAGTEXT_FAST_PATHS).
bool FastPathsBuiltForTesting();
// Each fast path adds the bytes it takes, so that a test can prove that the
// switch reaches them: above 0 with the switch on, 0 with it off.
void CountFastPathBytes(size_t count);
size_t FastPathBytesForTesting();
// Each vector level's copy of a run loop counts the runs it takes (level 0
// plain, 1 SSE2, 2 AVX2), so that a test can prove that every level the
// processor has is reached; reset with the bytes.
void CountVectorLevelRun(int level);
size_t VectorLevelRunsForTesting(int level);
void ResetFastPathBytesForTesting();
#else
constexpr bool FastPathsOn() { return true; }
constexpr void CountFastPathBytes(size_t) {}
constexpr void CountVectorLevelRun(int) {}
#endif

}  // namespace tagtext
