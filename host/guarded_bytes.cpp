/*
 * Maps whole pages plus one more that is made inaccessible, and places the copy so that its last
 * byte touches that page. Unused space therefore lies in front of the copy, and the destructor
 * releases the whole mapping.
 */
#include "host/guarded_bytes.h"

#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tagtext::host {

namespace {

size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

GuardedBytes::GuardedBytes(const std::vector<uint8_t>& bytes) {
  const size_t page = PageSize();
  // Rounds up: with 4096-byte pages, 5000 bytes take 2 pages, mapped_ is 12288 and the copy starts
  // at 8192 - 5000 = 3192. No bytes take 0 pages, so data_ then points at the forbidden page
  // itself.
  const size_t pages = (bytes.size() + page - 1) / page;
  mapped_ = (pages + 1) * page;
#if defined(_WIN32)
  base_ = VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  DWORD old = 0;
  if (base_ == nullptr ||
      !VirtualProtect(static_cast<uint8_t*>(base_) + pages * page, page, PAGE_NOACCESS, &old))
    std::abort();
#else
  base_ = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base_ == MAP_FAILED ||
      mprotect(static_cast<uint8_t*>(base_) + pages * page, page, PROT_NONE) != 0)
    std::abort();
#endif
  uint8_t* end = static_cast<uint8_t*>(base_) + pages * page;
  uint8_t* first = end - bytes.size();
  if (!bytes.empty()) std::memcpy(first, bytes.data(), bytes.size());
  data_ = first;
}

GuardedBytes::~GuardedBytes() {
#if defined(_WIN32)
  VirtualFree(base_, 0, MEM_RELEASE);
#else
  munmap(base_, mapped_);
#endif
}

}  // namespace tagtext::host
