// What vector code this processor runs, asked of the processor itself at run
// time: a module built for a plain x86 target (the 32-bit Windows DLL) still
// loads and runs everywhere, and takes the wider code where it is there.
#pragma once

#include <cstdint>

namespace tagtext::platform {

// Ordered: each level runs the code of the levels below it.
// kScalar: no vector code (TAGTEXT_VECTOR_LEVEL=plain); the fast paths still
// take eight bytes at a time in a 64-bit word.
enum class VectorLevel : uint8_t { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

// The widest level this processor and its operating system support, less
// if the environment variable TAGTEXT_VECTOR_LEVEL (plain, sse2) asks for
// less. Found once per process; safe to call from any thread.
VectorLevel DetectedVectorLevel();
// The level a job uses: the detected one, or less in a test build.
VectorLevel UsableVectorLevel();

#if defined(TAGTEXT_TEST_HOOKS)
// Test builds only: jobs started from now use at most this level (a level
// above the detected one gives the detected one); kAvx2 undoes the cap.
void CapVectorLevelForTesting(VectorLevel level);
#endif

}  // namespace tagtext::platform
