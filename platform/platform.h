// The module's only door to the operating system: files, the heap and
// bounded 8-bit strings. One implementation per platform; nothing outside
// this folder knows which one is built.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tagtext::platform {

using FileHandle = intptr_t;
inline constexpr FileHandle kNoFile = -1;

// Opens an existing regular file for reading; kNoFile on failure (a
// directory or a missing file fails).
FileHandle OpenForReading(const char* path);
// Creates a file for writing, truncating an existing one; kNoFile on failure.
FileHandle CreateForWriting(const char* path);
// Reads up to size bytes; returns the count read. A failed read returns 0,
// which the callers take as the end of the file.
uint32_t ReadBlock(FileHandle file, uint8_t* buffer, uint32_t size);
// Writes the whole block; false when it could not all be written.
bool WriteBlock(FileHandle file, const uint8_t* buffer, uint32_t size);
// False when the system says the close failed (the last bytes may be lost).
bool CloseFile(FileHandle file);
// The system's error number of this thread's last failed WriteBlock or
// CloseFile, 0 when none failed or the system gives none: for the message.
int LastWriteError();
// The size of a regular file; false for anything else (a pipe, a device).
bool FileSize(FileHandle file, uint64_t& size);

// Job buffers. AllocateBuffer returns nullptr when memory runs out.
void* AllocateBuffer(size_t size);
void FreeBuffer(void* buffer);

// Bounded strings: the destination always ends with a NUL and never holds
// more than capacity - 1 characters. Both return the length of the result.
size_t CopyString(char* destination, const char* source, size_t capacity);
size_t AppendString(char* destination, const char* source, size_t capacity);
// Exact, case-sensitive byte comparison: <0, 0, >0.
int CompareStrings(const char* a, const char* b);

#if defined(TAGTEXT_TEST_HOOKS)
// Test builds only: the Nth allocation from now (1 = the next one) fails;
// 0 turns the failure off.
void FailAllocationAfter(uint32_t count);
// Counts one allocation down; true when it is the one to fail.
bool AllocationShouldFail();
#endif

}  // namespace tagtext::platform
