#include "tests/support/test_support.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/finding_collector.h"

namespace tagtext::testing {

std::string WhereTheyPart(const std::string& a, const std::string& b, std::string_view nameA,
                          std::string_view nameB, size_t around) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = i < around ? 0 : i - around;
  return "at byte " + std::to_string(i) + "\n  " + std::string(nameA) + " " +
         a.substr(std::min(from, a.size()), 2 * around) + "\n  " + std::string(nameB) + " " +
         b.substr(std::min(from, b.size()), 2 * around);
}

namespace {

// The scratch folders stay in the system's temporary folder: a test that
// runs the tool as another user needs every folder above its own open to
// that user, which a build folder need not be.
constexpr char kScratchPrefix[] = "tagtext-tests-";

// A folder left by a test program that was killed: its process is gone.
void RemoveFoldersOfEndedPrograms() {
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kScratchPrefix, 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + sizeof kScratchPrefix - 1, nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      std::filesystem::remove_all(entry.path(), ec);
  }
}

// The test program's own folder of scratch files, removed with what is left
// in it when the program ends (by the process that made it: a forked child
// that exits leaves it to its parent); one a killed program left is removed
// by the next program that starts.
struct ScratchFolder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / (kScratchPrefix + std::to_string(::getpid()));
  pid_t owner = ::getpid();
  ScratchFolder() {
    RemoveFoldersOfEndedPrograms();
    std::filesystem::create_directories(path);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ec;
    if (::getpid() == owner) std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

std::string ScratchPath(const std::string& stem) {
  // One counter serves all stems: a first call with "import" and a second with "export" end in
  // import-0 and export-1. Being atomic, it gives threads different numbers too.
  static std::atomic<int> counter{0};
  static const ScratchFolder dir;
  return (dir.path / (stem + "-" + std::to_string(counter++))).string();
}

host::HostSettings Settings(const std::string& text) {
  host::HostSettings s;
  std::string error;
  // A failed parse marks the test as failed but does not end it; the settings are returned as the
  // parser left them.
  EXPECT_TRUE(host::ParseHostSettings(text, s, &error)) << error;
  return s;
}

host::ImportRecord Import(std::string_view bytes, const std::string& settings) {
  std::string path = ScratchPath("import");
  EXPECT_TRUE(host::WriteWholeFile(path, std::string(bytes)));
  host::ReferenceHost h(Settings(settings));
  host::ImportRecord r = h.Import(path);
  std::remove(path.c_str());
  return r;
}

std::string Listing(std::string_view bytes, const std::string& settings) {
  return host::FormatImportListing(Import(bytes, settings));
}

std::vector<uint8_t> Bytes(std::string_view notation) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(host::ParseStream(notation, out, &error)) << error << " in: " << notation;
  return out;
}

host::ExportInput Paragraph(std::string_view notation, const std::string& tag,
                            const std::string& label, uint32_t tableFlags) {
  host::ExportInput p;
  p.stream = Bytes(notation);
  p.tagName = tag;
  p.labelText = label;
  p.tableFlags = tableFlags;
  return p;
}

std::string Export(const std::vector<host::ExportInput>& paragraphs, const std::string& settings,
                   host::ExportRecord* record) {
  std::string path = ScratchPath("export");
  host::ReferenceHost h(Settings(settings));
  host::ExportRecord r = h.Export(path, paragraphs);
  if (record != nullptr) *record = r;
  std::string bytes;
  host::ReadWholeFile(path, bytes);
  std::remove(path.c_str());
  return bytes;
}

// Gives one line per finding, such as 202@3 for code 202 at offset 3; a count of zero and empty
// bytes are left out, so expected texts must omit them too.
std::string Show(const std::vector<SeenFinding>& findings) {
  std::string out;
  for (const SeenFinding& f : findings) {
    out += std::to_string(static_cast<int>(f.code)) + "@" + std::to_string(f.offset);
    if (f.count != 0) out += " count " + std::to_string(f.count);
    if (!f.bytes.empty()) out += " " + host::QuoteText(f.bytes);
    out += "\n";
  }
  return out;
}

std::vector<SeenFinding> ImportFindings(std::string_view bytes, const std::string& settings,
                                        host::ImportRecord* record) {
  // The collector is not passed to Import, so it has to exist before the job starts and be emptied
  // only after it.
  host::FindingCollector collector;
  host::ImportRecord r = Import(bytes, settings);
  if (record != nullptr) *record = r;
  std::vector<SeenFinding> seen;
  for (host::RawFinding& f : collector.Take())
    seen.push_back({static_cast<FindingCode>(f.code), f.fileOffset, f.count, std::move(f.bytes)});
  return seen;
}

}  // namespace tagtext::testing
