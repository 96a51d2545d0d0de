// Fuzz target "roundtrip": the input is tagged text behind one byte that
// chooses the host's answers. It is imported, the paragraphs are exported as
// the host would hand them back, and the file is imported again: the second
// import must give what the first gave wherever the round trip keeps it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/notation.h"
#include "host/reference_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tagtext;
  const size_t head = size < 1 ? size : 1;
  host::HostSettings settings = fuzz::ImportSettings(size > 0 ? data[0] : 0);
  static const std::string textPath = fuzz::ScratchFile("roundtrip.txt");
  static const std::string exportPath = fuzz::ScratchFile("roundtrip-out.txt");
  if (!host::WriteWholeFile(textPath,
                            std::string(reinterpret_cast<const char*>(data) + head, size - head)))
    return 0;

  host::ReferenceHost h(settings);
  host::ImportRecord first = h.Import(textPath);
  std::string fault = fuzz::CheckImport(first, settings);
  if (!fault.empty()) fuzz::Fail("first import: " + fault, data, size);

  std::vector<host::ExportInput> paragraphs;
  for (const auto& p : first.paragraphs)
    paragraphs.push_back({p.labelText, p.tagName, p.stream, p.tableFlag});
  host::ExportRecord written = h.Export(exportPath, paragraphs);
  if (written.initResult != 1) fuzz::Fail("the export job did not start", data, size);
  for (uint32_t status : written.statusAfterParagraph)
    if (status != settings.initialStatus)
      fuzz::Fail("export status " + std::to_string(status), data, size);

  host::ImportRecord second = h.Import(exportPath);
  fault = fuzz::CheckImport(second, settings);
  if (!fault.empty()) fuzz::Fail("second import: " + fault, data, size);
  fault = fuzz::CompareRoundTrip(first, second, settings);
  if (!fault.empty()) {
    std::string file;
    host::ReadWholeFile(exportPath, file);
    fuzz::Fail(fault + "\nfirst import:\n" + host::FormatImportListing(first) + "written:\n" +
                   host::QuoteText(file) + "\nsecond import:\n" + host::FormatImportListing(second),
               data, size);
  }
  return 0;
}
