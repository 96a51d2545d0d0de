// The bulk fast paths (runs of text in the scanner and in the walker) are
// compiled in when TAGTEXT_FAST_PATHS is 1, the default; each shortcuts a
// byte-by-byte path that stays beside it and must give the same bytes. Test
// builds can switch them off at run time, so that one program can compare
// the two paths on the same input.
#pragma once

#ifndef TAGTEXT_FAST_PATHS
#define TAGTEXT_FAST_PATHS 1
#endif

namespace tagtext {

#if defined(TAGTEXT_TEST_HOOKS)
bool FastPathsOn();
void SetFastPathsForTesting(bool on);
#else
constexpr bool FastPathsOn() { return true; }
#endif

}  // namespace tagtext
