// The case tables: tagged text in, paragraphs out (import), and paragraphs
// in, file bytes out (export). Plain data and a small driver, with no test
// framework, so that the Linux tests and the Windows test host run the very
// same cases against the module.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/reference_host.h"

namespace tagtext::cases {

struct ImportCase {
  const char* name;
  const char* settings;    // host settings (ParseHostSettings); "" for the defaults
  std::string_view input;  // the file's bytes
  const char* expected;    // the whole listing (FormatImportListing), whitespace folded
};

struct ExportParagraph {
  const char* label;
  const char* tag;
  const char* stream;  // in notation; the end-of-paragraph code is written out
  uint32_t tableFlags;
};

struct ExportCase {
  const char* name;
  const char* settings;
  std::vector<ExportParagraph> paragraphs;
  std::string_view expected;  // the file's exact bytes
  const char* expectedStatus =
      nullptr;  // "4 4 4" after each paragraph and at Exit; nullptr: all the initial status
};

// A stream exported and imported again. Where the round trip is lossy by
// design, `expected` is the stream that comes back (nullptr: the same).
struct RoundTripCase {
  const char* name;
  const char* settings;
  const char* stream;
  const char* expected;
};

// Tables, one per area of the format.
const std::vector<ImportCase>& ScannerCases();
const std::vector<ImportCase>& ValueCases();
const std::vector<ImportCase>& InlineCodeCases();
const std::vector<ImportCase>& SpecialItemCases();
const std::vector<ExportCase>& ExportCases();
const std::vector<RoundTripCase>& RoundTripCases();

std::vector<const ImportCase*> AllImportCases();
std::vector<const ExportCase*> AllExportCases();

// Run one case through the module. Return "" when it passes, otherwise a
// message that shows both sides. `scratch` is a file path the case may use.
std::string RunImportCase(const ImportCase& c, const host::FilterModule& module,
                          const std::string& scratch);
std::string RunExportCase(const ExportCase& c, const host::FilterModule& module,
                          const std::string& scratch);
std::string RunRoundTripCase(const RoundTripCase& c, const host::FilterModule& module,
                             const std::string& scratch);

// Bytes shown with C escapes, for messages.
std::string ShowBytes(std::string_view bytes);

}  // namespace tagtext::cases
