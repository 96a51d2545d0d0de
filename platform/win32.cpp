// File and heap primitives on Win32.
//
// Files go through CreateFileA/ReadFile/WriteFile/CloseHandle rather than the
// OpenFile/_lwrite/_lclose family: OpenFile's OFSTRUCT cuts a path at 128
// characters, and _lwrite cannot tell a short write from a full one.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/platform.h"

namespace tagtext::platform {

#if defined(TAGTEXT_TEST_HOOKS)
namespace {
uint32_t allocationsBeforeFailure = 0;
}
void FailAllocationAfter(uint32_t count) { allocationsBeforeFailure = count; }
#endif

namespace {

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle AsFileHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

}  // namespace

FileHandle OpenForReading(const char* path) {
  // Others may keep the file open, even for writing, as on POSIX.
  HANDLE h = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kNoFile;
  // A directory does not open without backup semantics; the check keeps that
  // true on every file system and emulation.
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(h);
    return kNoFile;
  }
  return AsFileHandle(h);
}

FileHandle CreateForWriting(const char* path) {
  // CREATE_ALWAYS truncates an existing file; readers may look on meanwhile.
  HANDLE h = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
  return AsFileHandle(h);
}

uint32_t ReadBlock(FileHandle file, uint8_t* buffer, uint32_t size) {
  uint32_t total = 0;
  while (total < size) {  // a pipe or a console may hand over less
    DWORD n = 0;
    if (!::ReadFile(AsHandle(file), buffer + total, size - total, &n, nullptr) || n == 0) break;
    total += n;
  }
  return total;
}

bool WriteBlock(FileHandle file, const uint8_t* buffer, uint32_t size) {
  uint32_t total = 0;
  while (total < size) {
    DWORD n = 0;
    if (!::WriteFile(AsHandle(file), buffer + total, size - total, &n, nullptr) || n == 0) return false;
    total += n;
  }
  return true;
}

void CloseFile(FileHandle file) {
  if (file != kNoFile) ::CloseHandle(AsHandle(file));
}

void* AllocateBuffer(size_t size) {
#if defined(TAGTEXT_TEST_HOOKS)
  if (allocationsBeforeFailure != 0 && --allocationsBeforeFailure == 0) return nullptr;
#endif
  return ::HeapAlloc(::GetProcessHeap(), 0, size);
}

void FreeBuffer(void* buffer) {
  if (buffer != nullptr) ::HeapFree(::GetProcessHeap(), 0, buffer);
}

}  // namespace tagtext::platform
