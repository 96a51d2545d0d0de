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

namespace {

HANDLE AsHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

FileHandle AsFileHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(handle);
}

// A path in the ANSI code page as a wide string on the heap; nullptr when it
// does not convert.
wchar_t* WidePath(HANDLE heap, const char* path) {
  int length = ::MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  auto* wide =
      static_cast<wchar_t*>(length > 0 ? ::HeapAlloc(heap, 0, length * sizeof(wchar_t)) : nullptr);
  if (wide != nullptr && ::MultiByteToWideChar(CP_ACP, 0, path, -1, wide, length) != length) {
    ::HeapFree(heap, 0, wide);
    return nullptr;
  }
  return wide;
}

// The absolute long form of a wide path on the heap: "\\?\C:\..." or
// "\\?\UNC\server\share\...". nullptr when it cannot be made.
wchar_t* LongForm(HANDLE heap, const wchar_t* path) {
  DWORD need = ::GetFullPathNameW(path, 0, nullptr, nullptr);
  auto* full = static_cast<wchar_t*>(need > 0 ? ::HeapAlloc(heap, 0, (need + 6) * sizeof(wchar_t))
                                              : nullptr);
  if (full == nullptr) return nullptr;
  // The absolute path goes in at 6, so that "\\?\UNC" fits before it over
  // the first backslash of "\\server"; a drive path moves down to follow
  // "\\?\".
  wchar_t* name = full + 6;
  DWORD written = ::GetFullPathNameW(path, need, name, nullptr);
  if (written == 0 || written >= need) {
    ::HeapFree(heap, 0, full);
    return nullptr;
  }
  const bool unc = name[0] == L'\\' && name[1] == L'\\';
  if (!unc)
    for (DWORD i = 0; i <= written; ++i) full[4 + i] = name[i];
  const wchar_t* prefix = unc ? L"\\\\?\\UNC" : L"\\\\?\\";
  for (size_t i = 0; prefix[i] != L'\0'; ++i) full[i] = prefix[i];
  return full;
}

// The ANSI calls stop at MAX_PATH. A longer path is made absolute and handed
// to the wide call in its long form, which lifts that limit too.
HANDLE OpenPath(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  size_t length = 0;
  while (path[length] != '\0') ++length;
  if (length < MAX_PATH)
    return ::CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
  if (length > 32767) return INVALID_HANDLE_VALUE;
  // A path that already is in the long form, or names a device, is taken as it is.
  const bool asGiven =
      path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') && path[3] == '\\';
  HANDLE heap = ::GetProcessHeap();
  wchar_t* wide = WidePath(heap, path);
  wchar_t* name = (wide != nullptr && !asGiven) ? LongForm(heap, wide) : nullptr;
  const wchar_t* open = asGiven ? wide : name;
  HANDLE h = open != nullptr
                 ? ::CreateFileW(open, access, share, nullptr, disposition, flags, nullptr)
                 : INVALID_HANDLE_VALUE;
  if (name != nullptr) ::HeapFree(heap, 0, name);
  if (wide != nullptr) ::HeapFree(heap, 0, wide);
  return h;
}

}  // namespace

FileHandle OpenForReading(const char* path) {
  // Others may keep the file open, even for writing, as on POSIX.
  HANDLE h = OpenPath(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN);
  if (h == INVALID_HANDLE_VALUE) return kNoFile;
  // A directory does not open without backup semantics; the check keeps that
  // true on every file system and emulation. Pipes and devices are read as
  // they come, as on POSIX.
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileType(h) == FILE_TYPE_DISK &&
      (!::GetFileInformationByHandle(h, &info) ||
       (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
    ::CloseHandle(h);
    return kNoFile;
  }
  return AsFileHandle(h);
}

FileHandle CreateForWriting(const char* path) {
  // CREATE_ALWAYS truncates an existing file; readers may look on meanwhile.
  HANDLE h = OpenPath(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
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

// The system's codes are not error numbers: the message says what it can without one.
int LastWriteError() { return 0; }

bool WriteBlock(FileHandle file, const uint8_t* buffer, uint32_t size) {
  uint32_t total = 0;
  while (total < size) {
    DWORD n = 0;
    if (!::WriteFile(AsHandle(file), buffer + total, size - total, &n, nullptr) || n == 0)
      return false;
    total += n;
  }
  return true;
}

bool FileSize(FileHandle file, uint64_t& size) {
  LARGE_INTEGER n{};
  if (::GetFileType(AsHandle(file)) != FILE_TYPE_DISK || !::GetFileSizeEx(AsHandle(file), &n))
    return false;
  size = static_cast<uint64_t>(n.QuadPart);
  return true;
}

bool CloseFile(FileHandle file) { return file == kNoFile || ::CloseHandle(AsHandle(file)) != 0; }

void* AllocateBuffer(size_t size) {
#if defined(TAGTEXT_TEST_HOOKS)
  if (AllocationShouldFail()) return nullptr;
#endif
  return ::HeapAlloc(::GetProcessHeap(), 0, size);
}

void FreeBuffer(void* buffer) {
  if (buffer != nullptr) ::HeapFree(::GetProcessHeap(), 0, buffer);
}

}  // namespace tagtext::platform
