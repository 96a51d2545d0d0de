// Fuzz target "import": the input is a whole tagged-text file behind two
// leading bytes that choose the host's answers. One import job runs through
// the entry points and the reference host, and every delivered paragraph must
// keep the stream's invariants.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/reference_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tagtext;
  const size_t head = size < 2 ? size : 2;
  host::HostSettings settings = fuzz::ImportSettings(size > 0 ? data[0] : 0);
  static const std::string path = fuzz::ScratchFile("import.txt");
  if (!host::WriteWholeFile(path, std::string(reinterpret_cast<const char*>(data) + head, size - head))) return 0;
  host::ReferenceHost h(settings);
  host::ImportRecord record = h.Import(path);
  std::string fault = fuzz::CheckImport(record, settings);
  if (!fault.empty()) fuzz::Fail(fault, data, size);
  return 0;
}
