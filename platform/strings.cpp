// Bounded 8-bit string services, shared by every platform, and the test
// builds' failing allocator.
#include "platform/platform.h"

namespace tagtext::platform {

// Copies, appends and compares NUL-terminated bytes; AppendString finds the end of the text and
// has CopyString fill what is left. The capacity includes the NUL, so "abcd" into 3 bytes leaves
// "ab" and returns 2. Capacity 0 writes nothing.
size_t CopyString(char* destination, const char* source, size_t capacity) {
  if (capacity == 0) return 0;
  size_t n = 0;
  while (n + 1 < capacity && source[n] != '\0') {
    destination[n] = source[n];
    ++n;
  }
  destination[n] = '\0';
  return n;
}

size_t AppendString(char* destination, const char* source, size_t capacity) {
  size_t n = 0;
  while (n < capacity && destination[n] != '\0') ++n;
  if (n == capacity) return n;  // not terminated: leave it alone
  return n + CopyString(destination + n, source, capacity - n);
}

int CompareStrings(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  // One test for NUL is enough: where b ends first, the bytes differ and the loop stops.
  while (*x != 0 && *x == *y) {
    ++x;
    ++y;
  }
  return static_cast<int>(*x) - static_cast<int>(*y);
}

#if defined(TAGTEXT_TEST_HOOKS)
namespace {
uint32_t allocationsBeforeFailure = 0;
}
void FailAllocationAfter(uint32_t count) { allocationsBeforeFailure = count; }
bool AllocationShouldFail() {
  // The count stays at 0 after the failing call, so later allocations succeed.
  return allocationsBeforeFailure != 0 && --allocationsBeforeFailure == 0;
}
#endif

}  // namespace tagtext::platform
