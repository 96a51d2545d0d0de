// Fuzz target "import": the input is a whole tagged-text file behind two
// leading bytes, the host's answers (fuzz_support.h) and the size of the
// import's reads. One import job runs through the entry points and the
// reference host, and every delivered paragraph must keep the stream's
// invariants; with small reads, the listing and the findings must equal
// those of whole blocks, and with bit 8 of the second byte, those of the
// straightforward paths; bits 16 and 32 of it hold the first import's vector
// code to a narrower level (plain or SSE2), whose results must equal the
// widest level's; with bit 64, the listing without a finding sink (where the
// code-group cache keeps groups that would report) must equal that of the
// straightforward paths without one. No finding lies past the end of the
// file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/notation.h"
#include "host/reference_host.h"
#include "import/import_job.h"
#include "platform/cpu_features.h"
#include "platform/fast_paths.h"
#include "stream/findings_channel.h"

namespace {
// Small reads put block boundaries inside every construct.
constexpr uint32_t kReadSizes[8] = {0, 0, 0, 0, 1, 2, 7, 4096};  // 0: the module's own

struct Findings {
  std::string shown;  // one line a finding
  uint64_t lastOffset = 0;
};

void Collect(void* context, const tagtext::Finding& f) {
  auto& found = *static_cast<Findings*>(context);
  found.shown +=
      std::to_string(static_cast<int>(f.code)) + "@" + std::to_string(f.fileOffset) + " count " +
      std::to_string(f.count) + " " +
      tagtext::host::QuoteText(std::string(reinterpret_cast<const char*>(f.bytes), f.byteCount)) +
      "\n";
  if (f.fileOffset > found.lastOffset) found.lastOffset = f.fileOffset;
}

// One import job with the findings collected.
tagtext::host::ImportRecord ImportWithFindings(tagtext::host::ReferenceHost& h,
                                               const std::string& path, Findings& found) {
  tagtext::SetFindingSink(&Collect, &found);
  tagtext::host::ImportRecord r = h.Import(path);
  tagtext::SetFindingSink(nullptr, nullptr);
  return r;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tagtext;
  const size_t head = size < 2 ? size : 2;
  host::HostSettings settings = fuzz::ImportSettings(size > 0 ? data[0] : 0);
  static const std::string path = fuzz::ScratchFile("import.txt");
  if (!host::WriteWholeFile(path,
                            std::string(reinterpret_cast<const char*>(data) + head, size - head)))
    return 0;
  const uint32_t readSize = kReadSizes[size > 1 ? data[1] & 7 : 0];
  SetImportReadSizeForTesting(readSize);
  const auto level = static_cast<platform::VectorLevel>(size > 1 ? (data[1] >> 4) & 3 : 3);
  const bool narrower = level < platform::VectorLevel::kAvx2;
  platform::CapVectorLevelForTesting(narrower ? level : platform::VectorLevel::kAvx2);
  host::ReferenceHost h(settings);
  Findings found;
  host::ImportRecord record = ImportWithFindings(h, path, found);
  platform::CapVectorLevelForTesting(platform::VectorLevel::kAvx2);
  std::string fault = fuzz::CheckImport(record, settings);
  if (!fault.empty()) fuzz::Fail(fault, data, size);
  if (found.lastOffset > size - head)
    fuzz::Fail("a finding at " + std::to_string(found.lastOffset) + " in a file of " +
                   std::to_string(size - head) + " bytes:\n" + found.shown,
               data, size);
  const bool straight = size > 1 && (data[1] & 8) != 0;
  // Whole blocks, the straightforward paths, or the widest vector code give
  // the same listing.
  if (readSize != 0 || straight || narrower) {
    SetImportReadSizeForTesting(0);
    SetFastPathsForTesting(!straight);
    Findings again;
    std::string small = host::FormatImportListing(record) + found.shown,
                whole = host::FormatImportListing(ImportWithFindings(h, path, again)) + again.shown;
    SetFastPathsForTesting(true);
    if (small != whole)
      fuzz::Fail("reads of " + std::to_string(readSize) + " bytes at vector level " +
                     std::to_string(static_cast<int>(level)) + " give\n" + small +
                     "and whole blocks" + (straight ? " on the straightforward paths" : "") +
                     " give\n" + whole,
                 data, size);
  }
  if (size > 1 && (data[1] & 64) != 0) {
    SetImportReadSizeForTesting(readSize);
    const std::string fast = host::FormatImportListing(h.Import(path));
    SetFastPathsForTesting(false);
    const std::string plain = host::FormatImportListing(h.Import(path));
    SetFastPathsForTesting(true);
    SetImportReadSizeForTesting(0);
    if (fast != plain)
      fuzz::Fail("without a sink, the fast paths give\n" + fast +
                     "and the straightforward paths give\n" + plain,
                 data, size);
  }
  return 0;
}
