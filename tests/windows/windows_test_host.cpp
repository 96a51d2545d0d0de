// The Windows test host: loads the shipped DLL the way a host does, checks
// its exports and its descriptor block, then runs every shared case table
// against it. Prints each failure and closes with "N passed, N failed".
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/notation.h"
#include "tagtext/filter_api.h"
#include "tests/cases/case_tables.h"

namespace {

using tagtext::host::FilterModule;

// Each check hands in a failure text, and the empty text means that it passed, so a check may add
// up several complaints and still count as one failure.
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
  // MAKEINTRESOURCEA puts the ordinal in the low word of what is otherwise a name pointer;
  // GetProcAddress tells the two apart by the high part being zero.
  FARPROC byOrdinal = ::GetProcAddress(dll, MAKEINTRESOURCEA(ordinal));
  FARPROC byName = ::GetProcAddress(dll, name);
  if (byOrdinal == nullptr) return "no export at ordinal " + std::to_string(ordinal);
  if (byName == nullptr) return std::string("no export named ") + name;
  // Both lookups could succeed and still give different functions, if the ordinals were shuffled
  // in the export table; a host that links by ordinal would then call the wrong one.
  if (byOrdinal != byName)
    return std::string("ordinal and name resolve to different addresses for ") + name;
  // The step through void (*)() is the generic function pointer that GCC and Clang take without a
  // warning about mismatched function types. On the failing paths above, `out` is left as it came.
  out = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(byOrdinal));
  return "";
}

// A fixed field must hold exactly the text, padded with NULs to its end.
std::string CheckField(const char* field, size_t size, const char* want, const char* what) {
  size_t n = std::strlen(want);
  // The length test comes first: it keeps memcmp inside the field and leaves room for at least one
  // NUL. A five-letter text in a field of 16 compares bytes 0 to 4, and the loop below then wants
  // NULs in 5 to 15.
  if (n >= size || std::memcmp(field, want, n) != 0)
    return std::string(what) + " does not read \"" + want + "\"";
  for (size_t i = n; i < size; ++i)
    if (field[i] != '\0') return std::string(what) + " is not NUL-padded";
  return "";
}

// The documented layout of the descriptor block.
static_assert(offsetof(FilterDescriptorBlock, version) == 8);
static_assert(offsetof(FilterDescriptorBlock, size) == 12);
static_assert(offsetof(FilterDescriptorBlock, filePattern) == 16);
static_assert(offsetof(FilterDescriptorBlock, formatName) == 32);
static_assert(offsetof(FilterDescriptorBlock, description) == 48);
static_assert(offsetof(FilterDescriptorBlock, notice) == 112);
// The total pins the last field as well: the notice starts at 112 and has at most the 128 bytes up
// to 240.
static_assert(sizeof(FilterDescriptorBlock) == 240);
// The table of 32-bit slots that a 32-bit host hands over.
static_assert(sizeof(HostServices) == 37 * 4);

// Reads the block in place, in the loaded DLL's own memory, so it must run before FreeLibrary. The
// export here is data, not a function, which is why it does not go through Resolve.
std::string CheckDescriptor(HMODULE dll) {
  const void* byName = reinterpret_cast<const void*>(::GetProcAddress(dll, "FilterDescriptor"));
  const void* byOrdinal =
      reinterpret_cast<const void*>(::GetProcAddress(dll, MAKEINTRESOURCEA(16)));
  if (byName == nullptr) return "no export named FilterDescriptor";
  if (byOrdinal != byName) return "FilterDescriptor is not ordinal 16";
  const auto& d = *static_cast<const FilterDescriptorBlock*>(byName);
  // From here on the complaints are gathered rather than returned at the first, so that one run
  // names each wrong field; the leading blanks in the names keep them apart.
  std::string failure;
  failure += CheckField(d.magic, sizeof d.magic, "TAGTEXT", "magic");
  if (d.version != 1) failure += " version is " + std::to_string(d.version);
  if (d.size != sizeof(FilterDescriptorBlock)) failure += " size is " + std::to_string(d.size);
  failure += CheckField(d.filePattern, sizeof d.filePattern, "*.TXT", " file pattern");
  failure += CheckField(d.formatName, sizeof d.formatName, "ASCII", " format name");
  failure +=
      CheckField(d.description, sizeof d.description, "7-Bit ASCII Text Filter", " description");
  // The notice's wording is not fixed here. A NUL in its last byte is enough to bound any reading
  // of it as a C string.
  if (d.notice[0] == '\0' || d.notice[sizeof d.notice - 1] != '\0')
    failure += " the notice is empty or unterminated";
  return failure;
}

// The result ends in a backslash, in the fallback too: callers append a file name directly, and
// FolderDoesNotOpen takes that one character off again.
std::string TempFolder() {
  char folder[MAX_PATH + 1];
  DWORD n = ::GetTempPathA(sizeof folder, folder);
  // On success n is the length without the closing NUL; when the buffer is too small it is the
  // size needed, which the second test catches.
  return (n > 0 && n < sizeof folder) ? std::string(folder, n) : std::string(".\\");
}

// The process id keeps two runs at the same time out of each other's file. Within one run the
// cases share this path, so they must run one after another.
std::string ScratchPath() {
  return TempFolder() + "tagtext-case-" + std::to_string(::GetCurrentProcessId()) + ".txt";
}

// --- the file primitives, seen through the entry points ---------------------

std::wstring Wide(const std::string& s) {
  // Each char is widened by value, with no code page in between, which is right for ASCII alone.
  return std::wstring(s.begin(), s.end());
}  // ASCII paths only

// Whole-file helpers on the wide calls, which take paths past MAX_PATH.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  // A write that succeeds but takes fewer bytes than asked counts as a failure. The result is kept
  // in `ok` so that the handle is closed either way.
  bool ok = ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
            n == bytes.size();
  ::CloseHandle(h);
  return ok;
}

// OPEN_EXISTING makes a missing file return false, with `bytes` untouched; ExportAndImport relies
// on this to notice an export that left nothing behind.
bool ReadFileBytes(const std::wstring& path, std::string& bytes) {
  HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bytes.clear();
  char block[4096];
  DWORD n = 0;
  while (::ReadFile(h, block, sizeof block, &n, nullptr) && n > 0) bytes.append(block, n);
  ::CloseHandle(h);
  return true;
}

std::vector<tagtext::host::ExportInput> OneParagraph() {
  tagtext::host::ExportInput p;
  std::string error;
  tagtext::host::ParseStream("\"Hello, world\" end", p.stream, &error);
  return {p};
}

// Exports one paragraph to `path` and imports it again; the file's bytes and
// the listing, or a failure.
std::string ExportAndImport(const FilterModule& module, const std::string& path,
                            const std::wstring& widePath, std::string& bytes,
                            std::string& listing) {
  // `path` is what the filter is given, `widePath` is the same file for the test's own reading;
  // they differ only for the long path, which needs a prefix there. An initResult of 1 means that
  // the job started.
  tagtext::host::ReferenceHost h({}, module);
  if (h.Export(path, OneParagraph()).initResult != 1)
    return "the export job did not start on " + path;
  if (!ReadFileBytes(widePath, bytes)) return "the export left no file at " + path;
  tagtext::host::ImportRecord back = h.Import(path);
  if (back.initResult != 1) return "the import job did not start on " + path;
  listing = tagtext::host::FormatImportListing(back);
  return "";
}

std::string MissingFileDoesNotOpen(const FilterModule& module) {
  tagtext::host::ReferenceHost h({}, module);
  if (h.Import(TempFolder() + "tagtext-no-such-file.txt").initResult != 0)
    return "a missing file opened";
  return "";
}

std::string FolderDoesNotOpen(const FilterModule& module) {
  std::string folder = TempFolder();
  tagtext::host::ReferenceHost h({}, module);
  if (h.Import(folder).initResult != 0) return "the temp folder opened for reading";
  // With the backslash gone the path looks like that of an ordinary file, so the refusal cannot
  // rest on the spelling of the name.
  folder.pop_back();  // the same folder without its closing backslash
  if (h.Import(folder).initResult != 0)
    return "the temp folder opened for reading without a closing backslash";
  // No paragraphs are needed: the job has to be refused at Init, before any data.
  if (h.Export(folder, {}).initResult != 0) return "the temp folder opened for writing";
  return "";
}

std::string MissingFolderDoesNotCreate(const FilterModule& module) {
  tagtext::host::ReferenceHost h({}, module);
  if (h.Export(TempFolder() + "tagtext-no-such-folder\\out.txt", {}).initResult != 0)
    return "a file was created in a missing folder";
  return "";
}

// Exports the same paragraph twice, first for reference and then over 200000 bytes of filler. If
// the old content were not cut off, the second file would still be 200000 bytes long and differ
// from the first.
std::string ExportTruncates(const FilterModule& module, const std::string& scratch) {
  std::string fresh, freshListing, over, overListing;
  std::string failure = ExportAndImport(module, scratch, Wide(scratch), fresh, freshListing);
  if (!failure.empty()) return failure;
  if (!WriteFileBytes(Wide(scratch), std::string(200000, 'x'))) return "cannot fill " + scratch;
  failure = ExportAndImport(module, scratch, Wide(scratch), over, overListing);
  ::DeleteFileA(scratch.c_str());
  if (!failure.empty()) return failure;
  if (over != fresh)
    return "an export over a longer file left " + std::to_string(over.size()) + " bytes, not " +
           std::to_string(fresh.size());
  return "";
}

// A file whose path is longer than MAX_PATH exports and imports like any other.
std::string LongPath(const FilterModule& module, const std::string& scratch) {
  std::string path = TempFolder();
  std::vector<std::wstring> folders;
  // Each turn adds 61 characters until the path has at least 520. From a temp folder of 30
  // characters, eight folders give 518 and a ninth 579. Folders are made one level at a time, as
  // CreateDirectoryW does not create missing parents.
  while (path.size() < 2 * MAX_PATH) {
    path += std::string(60, 'd') + "\\";
    folders.push_back(L"\\\\?\\" + Wide(path));
    // A folder left behind by an earlier run that was cut short is taken as it is.
    if (!::CreateDirectoryW(folders.back().c_str(), nullptr) &&
        ::GetLastError() != ERROR_ALREADY_EXISTS)
      return "cannot create " + path;
  }
  path += "long.txt";
  const std::wstring widePath = L"\\\\?\\" + Wide(path);
  // The same paragraph through the short scratch path is the reference for both the bytes and the
  // listing.
  std::string shortBytes, shortListing, longBytes, longListing;
  std::string failure = ExportAndImport(module, scratch, Wide(scratch), shortBytes, shortListing);
  ::DeleteFileA(scratch.c_str());
  if (failure.empty()) failure = ExportAndImport(module, path, widePath, longBytes, longListing);
  ::DeleteFileW(widePath.c_str());
  // Deepest folder first, after the file in it is deleted, since RemoveDirectoryW removes only
  // empty folders. A failure is held back until this is done, so that the tree does not stay
  // behind.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::RemoveDirectoryW(it->c_str());
  if (!failure.empty()) return failure;
  if (longBytes != shortBytes) return "the file at the long path differs";
  if (longListing != shortListing) return "the import from the long path differs:\n" + longListing;
  return "";
}

// A pipe hands its bytes over in pieces and then breaks: the import gathers
// the pieces and takes the break as the end of the file.
std::string ReadsAPipeToItsEnd(const FilterModule& module, const std::string& scratch) {
  const char* name = "\\\\.\\pipe\\tagtext-import";
  const std::string text = "First line\r\nsecond line.\r\n\r\nNext paragraph.";
  // Outbound from the server: the test writes and the filter reads. The buffer is far larger than
  // the text, so the writes below finish although nobody is reading yet; test and filter share one
  // thread.
  HANDLE server = ::CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                     65536, 0, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) return "cannot create a pipe";
  tagtext::host::ReferenceHost h({}, module);
  // The entry points are called one by one instead of through Import, because the bytes must be
  // sent between Init, which connects to the pipe, and Data, which reads it.
  h.importRecord().initResult = module.importInit(name, h.services());
  if (h.importRecord().initResult != 1) {
    ::CloseHandle(server);
    module.importExit();
    return "the import job did not start on a pipe";
  }
  bool sent = true;
  // The 43 bytes go out as six pieces of 7 and one of 1, so line ends and words are split at
  // arbitrary places.
  for (size_t at = 0; at < text.size(); at += 7) {  // in pieces smaller than a block
    DWORD n = 0;
    DWORD piece = static_cast<DWORD>(text.size() - at < 7 ? text.size() - at : 7);
    sent = sent && ::WriteFile(server, text.data() + at, piece, &n, nullptr) && n == piece;
  }
  ::CloseHandle(server);
  // The server's end has to be closed by now. The bytes already sent can still be read, and then
  // the read fails with a broken pipe; with the end open, the import would wait for more on the
  // only thread there is.
  module.importData();
  module.importExit();
  // Status and flags are copied into the record by hand, as the listing is compared with one that
  // comes from Import.
  h.importRecord().status = h.statusWord();
  h.importRecord().flags = h.flagsWord();
  std::string fromPipe = tagtext::host::FormatImportListing(h.importRecord());
  if (!sent) return "cannot write to the pipe";

  if (!WriteFileBytes(Wide(scratch), text)) return "cannot write " + scratch;
  std::string fromFile = tagtext::host::FormatImportListing(h.Import(scratch));
  ::DeleteFileA(scratch.c_str());
  if (fromPipe != fromFile) return "the pipe gave:\n" + fromPipe + "\nthe file gave:\n" + fromFile;
  return "";
}

// A write that fails (the pipe's reader has gone) reaches the status word
// after the paragraph that met it and again at Exit.
std::string FailedWriteReachesTheStatus(const FilterModule& module) {
  const char* name = "\\\\.\\pipe\\tagtext-export";
  // Inbound to the server: the filter is the writer. The server's end is closed once the job has
  // started, so the pipe has no reader when the first paragraph comes.
  HANDLE server = ::CreateNamedPipeA(name, PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0,
                                     65536, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) return "cannot create a pipe";
  tagtext::host::ReferenceHost h({}, module);
  if (module.exportInit(name, h.services()) != 1) {
    ::CloseHandle(server);
    module.exportExit();
    return "the export job did not start on a pipe";
  }
  ::CloseHandle(server);
  std::vector<uint8_t> small, large;
  std::string error;
  tagtext::host::ParseStream("\"Short.\" end", small, &error);
  // Long enough that the filter has to write during this paragraph, whereas the short one before
  // it is expected to leave the status at 0.
  tagtext::host::ParseStream("\"" + std::string(70000, 'x') + "\" end", large, &error);
  std::string seen;
  module.exportData("", "", small.data(), 0);
  seen += std::to_string(h.statusWord()) + " ";
  module.exportData("", "", large.data(), 0);
  seen += std::to_string(h.statusWord()) + " ";
  module.exportData("", "", small.data(), 0);
  seen += std::to_string(h.statusWord()) + " ";
  module.exportExit();
  seen += std::to_string(h.statusWord());
  // The first 0 shows that the short paragraph met no failed write yet, the first 8 that the large
  // one did. The last two show that the status stays, through another short paragraph and through
  // Exit.
  if (seen != "0 8 8 8")
    return "status after each paragraph and at Exit: " + seen + ", expected 0 8 8 8";
  return "";
}

// The version resource, read as Windows reads a file's properties: the
// numbers and the version text must be the project's version.
std::string CheckVersionResource(HMODULE dll) {
  // The path is asked of the loaded module, so the resource that is read belongs to the very DLL
  // under test, wherever the loader found it.
  char path[MAX_PATH];
  DWORD n = ::GetModuleFileNameA(dll, path, MAX_PATH);
  // A path that does not fit is cut off and reported as n equal to the buffer size.
  if (n == 0 || n >= MAX_PATH) return "no path for the loaded DLL";
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0)
    return "the DLL has no version resource (error " + std::to_string(::GetLastError()) + ")";
  // VerQueryValueA hands out pointers into this block, so `fixed` and `text` are valid only as
  // long as it lives.
  std::vector<char> block(size);
  if (!::GetFileVersionInfoA(path, 0, size, block.data())) return "GetFileVersionInfo failed";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
      length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD)
    return "the version resource has no fixed file information";
  // Two 16-bit numbers to each word: version 1.2.3 gives 0x00010002 here and 0x00030000 below,
  // where the low half, the fourth number, must be 0.
  const DWORD wantMs = (TAGTEXT_VERSION_MAJOR << 16) | TAGTEXT_VERSION_MINOR;
  const DWORD wantLs = static_cast<DWORD>(TAGTEXT_VERSION_PATCH) << 16;
  std::string failure;
  if (fixed->dwFileVersionMS != wantMs || fixed->dwFileVersionLS != wantLs)
    failure += "file version " + std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
               std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
               std::to_string(HIWORD(fixed->dwFileVersionLS)) + ", expected " +
               std::to_string(TAGTEXT_VERSION_MAJOR) + "." + std::to_string(TAGTEXT_VERSION_MINOR) +
               "." + std::to_string(TAGTEXT_VERSION_PATCH) + "; ";
  if (fixed->dwProductVersionMS != wantMs || fixed->dwProductVersionLS != wantLs)
    failure += "product version differs from the file version; ";
  if (fixed->dwFileType != VFT_DLL) failure += "file type is not a DLL; ";
  char* text = nullptr;
  // The key names the string table by language 0409, US English, and code page 04B0, Unicode; the
  // text is found only if the resource is filed under just that pair.
  if (!::VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\FileVersion",
                        reinterpret_cast<void**>(&text), &length) ||
      text == nullptr || std::string(text) != TAGTEXT_VERSION_TEXT)
    failure += std::string("FileVersion text \"") + (text ? text : "") +
               "\", expected " TAGTEXT_VERSION_TEXT;
  return failure;
}

}  // namespace

int main() {
  // Plain LF line ends, so that the closing line reads the same as on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
  Tally tally;
  HMODULE dll = ::LoadLibraryA("tagtextfilter.dll");
  if (dll == nullptr) {
    std::printf("FAILED loading tagtextfilter.dll (error %lu)\n", ::GetLastError());
    // Even without a DLL the closing line keeps its usual form, so whoever reads the output finds
    // the count where it always is.
    std::printf("0 passed, 1 failed\n");
    return 1;
  }

  FilterModule module;
  std::string failure;
  // The six lookups add up to one text and so count as one check.
  failure += Resolve(dll, 10, "FilterImportInit", module.importInit);
  failure += Resolve(dll, 11, "FilterImportData", module.importData);
  failure += Resolve(dll, 12, "FilterImportExit", module.importExit);
  failure += Resolve(dll, 13, "FilterExportInit", module.exportInit);
  failure += Resolve(dll, 14, "FilterExportData", module.exportData);
  failure += Resolve(dll, 15, "FilterExportExit", module.exportExit);
  tally.Check("entry points by ordinal and name", failure);
  tally.Check("descriptor block", CheckDescriptor(dll));
  tally.Check("version resource", CheckVersionResource(dll));
  // `failure` still holds only the entry points' result. If one is missing, its pointer in
  // `module` was never set, and the cases below would call through it; the two checks above need
  // no entry point and have run by then.
  if (!failure.empty()) {
    std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
    return 1;
  }

  const std::string scratch = ScratchPath();
  namespace cases = tagtext::cases;
  // The shared tables hand out names without the kind of case, so the prefix tells an import from
  // an export of the same name.
  for (const auto* c : cases::AllImportCases())
    tally.Check(std::string("import ") + c->name, cases::RunImportCase(*c, module, scratch));
  for (const auto* c : cases::AllExportCases())
    tally.Check(std::string("export ") + c->name, cases::RunExportCase(*c, module, scratch));
  for (const auto& c : cases::RoundTripCases())
    tally.Check(std::string("round trip ") + c.name, cases::RunRoundTripCase(c, module, scratch));

  tally.Check("files: a missing file does not open", MissingFileDoesNotOpen(module));
  tally.Check("files: a folder does not open", FolderDoesNotOpen(module));
  tally.Check("files: no file is created in a missing folder", MissingFolderDoesNotCreate(module));
  tally.Check("files: an export truncates a longer file", ExportTruncates(module, scratch));
  tally.Check("files: a path longer than MAX_PATH", LongPath(module, scratch));
  tally.Check("files: an import reads a pipe to its end", ReadsAPipeToItsEnd(module, scratch));
  tally.Check("files: a failed write reaches the status word", FailedWriteReachesTheStatus(module));

  ::FreeLibrary(dll);
  // The DLL is unloaded at this point and the pointers in `module` are dead; only the tally is
  // used from here on.
  std::printf("%d passed, %d failed\n", tally.passed, tally.failed);
  std::fflush(stdout);
  // The exit code carries the result too, for a caller that does not read the output.
  return tally.failed == 0 ? 0 : 1;
}
