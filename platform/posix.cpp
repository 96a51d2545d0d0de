// File and heap primitives on POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"

namespace tagtext::platform {

FileHandle OpenForReading(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kNoFile;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return kNoFile;
  }
  return fd;
}

// An empty file is left as it is rather than truncated: ext4 marks a file
// truncated to nothing to be written out to the disk when it is closed,
// which a new file has no need of.
FileHandle CreateForWriting(const char* path) {
  int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return kNoFile;
  struct stat info {};
  if (::fstat(fd, &info) != 0 ||
      (S_ISREG(info.st_mode) && info.st_size > 0 && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return kNoFile;
  }
  return fd;
}

uint32_t ReadBlock(FileHandle file, uint8_t* buffer, uint32_t size) {
  uint32_t total = 0;
  while (total < size) {  // a pipe or a slow device may hand over less
    ssize_t n = ::read(static_cast<int>(file), buffer + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<uint32_t>(n);
  }
  return total;
}

namespace {
thread_local int lastWriteError = 0;
}  // namespace

int LastWriteError() { return lastWriteError; }

bool WriteBlock(FileHandle file, const uint8_t* buffer, uint32_t size) {
  uint32_t total = 0;
  while (total < size) {
    ssize_t n = ::write(static_cast<int>(file), buffer + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      lastWriteError = n < 0 ? errno : ENOSPC;  // no progress at all: no room
      return false;
    }
    total += static_cast<uint32_t>(n);
  }
  return true;
}

bool FileSize(FileHandle file, uint64_t& size) {
  struct stat info {};
  if (::fstat(static_cast<int>(file), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool CloseFile(FileHandle file) {
  if (file == kNoFile || ::close(static_cast<int>(file)) == 0) return true;
  lastWriteError = errno;
  return false;
}

void* AllocateBuffer(size_t size) {
#if defined(TAGTEXT_TEST_HOOKS)
  if (AllocationShouldFail()) return nullptr;
#endif
  return std::malloc(size);
}

void FreeBuffer(void* buffer) { std::free(buffer); }

}  // namespace tagtext::platform
