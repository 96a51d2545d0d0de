#include "platform/cpu_features.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tagtext::platform {

namespace {

VectorLevel AskProcessor() {
#if defined(__i386__) || defined(__x86_64__)
  // The compiler's feature check reads cpuid, and for AVX2 also whether the
  // operating system saves the wide registers.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return VectorLevel::kAvx2;
  if (__builtin_cpu_supports("sse2")) return VectorLevel::kSse2;
#endif
  return VectorLevel::kScalar;
}

// TAGTEXT_VECTOR_LEVEL=plain, sse2 or avx2 holds every job to at most that
// level, for measurements and for a processor whose wide code misbehaves;
// any other value is ignored.
VectorLevel AskProcessorAndEnvironment() {
  VectorLevel level = AskProcessor();
  if (const char* held = std::getenv("TAGTEXT_VECTOR_LEVEL")) {
    VectorLevel most = level;
    if (std::strcmp(held, "plain") == 0) most = VectorLevel::kScalar;
    if (std::strcmp(held, "sse2") == 0) most = VectorLevel::kSse2;
    if (most < level) level = most;
  }
  return level;
}

// -1 until asked. Asking twice gives the same answer, so two threads that
// race here only both ask: no lock is needed.
std::atomic<int> detected{-1};

#if defined(TAGTEXT_TEST_HOOKS)
std::atomic<int> cap{static_cast<int>(VectorLevel::kAvx2)};
#endif

}  // namespace

VectorLevel DetectedVectorLevel() {
  int level = detected.load(std::memory_order_relaxed);
  if (level < 0) {
    level = static_cast<int>(AskProcessorAndEnvironment());
    detected.store(level, std::memory_order_relaxed);
  }
  return static_cast<VectorLevel>(level);
}

VectorLevel UsableVectorLevel() {
  const VectorLevel level = DetectedVectorLevel();
#if defined(TAGTEXT_TEST_HOOKS)
  const auto most = static_cast<VectorLevel>(cap.load(std::memory_order_relaxed));
  if (most < level) return most;
#endif
  return level;
}

#if defined(TAGTEXT_TEST_HOOKS)
void CapVectorLevelForTesting(VectorLevel level) {
  cap.store(static_cast<int>(level), std::memory_order_relaxed);
}
#endif

}  // namespace tagtext::platform
