// Fuzz target "import": the input is a whole tagged-text file behind two
// leading bytes, the host's answers (fuzz_support.h) and the size of the
// import's reads. One import job runs through the entry points and the
// reference host, and every delivered paragraph must keep the stream's
// invariants; with small reads, the listing must equal that of whole blocks,
// and with bit 8 of the second byte, that of the straightforward paths.
#include <cstddef>
#include <cstdint>
#include <string>

#include "filter/fast_paths.h"
#include "fuzz/fuzz_support.h"
#include "host/notation.h"
#include "host/reference_host.h"
#include "import/import_job.h"

namespace {
// Small reads put block boundaries inside every construct.
constexpr uint32_t kReadSizes[8] = {0, 0, 0, 0, 1, 2, 7, 4096};  // 0: the module's own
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
  host::ReferenceHost h(settings);
  host::ImportRecord record = h.Import(path);
  std::string fault = fuzz::CheckImport(record, settings);
  if (!fault.empty()) fuzz::Fail(fault, data, size);
  const bool straight = size > 1 && (data[1] & 8) != 0;
  if (readSize != 0 ||
      straight) {  // whole blocks, or the straightforward paths, give the same listing
    SetImportReadSizeForTesting(0);
    SetFastPathsForTesting(!straight);
    std::string small = host::FormatImportListing(record),
                whole = host::FormatImportListing(h.Import(path));
    SetFastPathsForTesting(true);
    if (small != whole)
      fuzz::Fail("reads of " + std::to_string(readSize) + " bytes give\n" + small +
                     "and whole blocks" + (straight ? " on the straightforward paths" : "") +
                     " give\n" + whole,
                 data, size);
  }
  return 0;
}
