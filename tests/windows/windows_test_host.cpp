// The Windows test host: loads the shipped DLL the way a host does, checks
// its exports and its descriptor block, then runs every shared case table
// against it. Prints each failure and closes with "N passed, N failed".
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "filter/filter_api.h"
#include "tests/cases/case_tables.h"

namespace {

using tagtext::host::FilterModule;

struct Tally {
  int passed = 0;
  int failed = 0;
  void Check(const std::string& name, const std::string& failure) {
    if (failure.empty()) {
      ++passed;
      return;
    }
    ++failed;
    std::printf("FAILED %s\n%s\n", name.c_str(), failure.c_str());
  }
};

// An exported function by ordinal, checked against the same name.
template <typename Function>
std::string Resolve(HMODULE dll, WORD ordinal, const char* name, Function& out) {
  FARPROC byOrdinal = ::GetProcAddress(dll, MAKEINTRESOURCEA(ordinal));
  FARPROC byName = ::GetProcAddress(dll, name);
  if (byOrdinal == nullptr) return "no export at ordinal " + std::to_string(ordinal);
  if (byName == nullptr) return std::string("no export named ") + name;
  if (byOrdinal != byName) return std::string("ordinal and name resolve to different addresses for ") + name;
  out = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(byOrdinal));
  return "";
}

// A fixed field must hold exactly the text, padded with NULs to its end.
std::string CheckField(const char* field, size_t size, const char* want, const char* what) {
  size_t n = std::strlen(want);
  if (n >= size || std::memcmp(field, want, n) != 0) return std::string(what) + " does not read \"" + want + "\"";
  for (size_t i = n; i < size; ++i)
    if (field[i] != '\0') return std::string(what) + " is not NUL-padded";
  return "";
}

std::string CheckDescriptor(HMODULE dll) {
  const void* byName = reinterpret_cast<const void*>(::GetProcAddress(dll, "FilterDescriptor"));
  const void* byOrdinal = reinterpret_cast<const void*>(::GetProcAddress(dll, MAKEINTRESOURCEA(16)));
  if (byName == nullptr) return "no export named FilterDescriptor";
  if (byOrdinal != byName) return "FilterDescriptor is not ordinal 16";
  const auto& d = *static_cast<const FilterDescriptorBlock*>(byName);
  std::string failure;
  failure += CheckField(d.magic, sizeof d.magic, "TAGTEXT", "magic");
  if (d.version != 1) failure += " version is " + std::to_string(d.version);
  if (d.size != sizeof(FilterDescriptorBlock) || d.size != 240) failure += " size is " + std::to_string(d.size);
  failure += CheckField(d.filePattern, sizeof d.filePattern, "*.TXT", " file pattern");
  failure += CheckField(d.formatName, sizeof d.formatName, "ASCII", " format name");
  failure += CheckField(d.description, sizeof d.description, "7-Bit ASCII Text Filter", " description");
  if (d.notice[0] == '\0' || d.notice[sizeof d.notice - 1] != '\0') failure += " the notice is empty or unterminated";
  return failure;
}

std::string ScratchPath() {
  char folder[MAX_PATH + 1];
  DWORD n = ::GetTempPathA(sizeof folder, folder);
  std::string path = (n > 0 && n < sizeof folder) ? std::string(folder, n) : std::string(".\\");
  return path + "tagtext-case-" + std::to_string(::GetCurrentProcessId()) + ".txt";
}

}  // namespace

int main() {
  // Plain LF line ends, so that the closing line reads the same as on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  Tally tally;
  HMODULE dll = ::LoadLibraryA("tagtextfilter.dll");
  if (dll == nullptr) {
    std::printf("FAILED loading tagtextfilter.dll (error %lu)\n", ::GetLastError());
    std::printf("0 passed, 1 failed\n");
    return 1;
  }

  FilterModule module;
  std::string failure;
  failure += Resolve(dll, 10, "FilterImportInit", module.importInit);
  failure += Resolve(dll, 11, "FilterImportData", module.importData);
  failure += Resolve(dll, 12, "FilterImportExit", module.importExit);
  failure += Resolve(dll, 13, "FilterExportInit", module.exportInit);
  failure += Resolve(dll, 14, "FilterExportData", module.exportData);
  failure += Resolve(dll, 15, "FilterExportExit", module.exportExit);
  tally.Check("entry points by ordinal and name", failure);
  tally.Check("descriptor block", CheckDescriptor(dll));
  if (!failure.empty()) {
    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return 1;
  }

  const std::string scratch = ScratchPath();
  namespace cases = tagtext::cases;
  for (const auto* c : cases::AllImportCases())
    tally.Check(std::string("import ") + c->name, cases::RunImportCase(*c, module, scratch));
  for (const auto* c : cases::AllExportCases())
    tally.Check(std::string("export ") + c->name, cases::RunExportCase(*c, module, scratch));
  for (const auto& c : cases::RoundTripCases())
    tally.Check(std::string("round trip ") + c.name, cases::RunRoundTripCase(c, module, scratch));

  ::FreeLibrary(dll);
  std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
  std::fflush(stdout);
  return tally.failed == 0 ? 0 : 1;
}
