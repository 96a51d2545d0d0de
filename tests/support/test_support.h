// Helpers for tests that drive the module through its entry points with the
// reference host.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/notation.h"
#include "host/reference_host.h"
#include "stream/findings.h"

namespace tagtext::testing {

// Where two texts a test holds equal part: the byte, and `around` bytes of
// each on both sides of it, each named ("model:", "stream:").
std::string WhereTheyPart(const std::string& a, const std::string& b, std::string_view nameA,
                          std::string_view nameB, size_t around);

// A fresh path in this process's scratch folder.
std::string ScratchPath(const std::string& stem);

host::HostSettings Settings(const std::string& text);

// Writes the bytes to a file and runs a whole import job on it.
host::ImportRecord Import(std::string_view bytes, const std::string& settings = "");
std::string Listing(std::string_view bytes, const std::string& settings = "");

// Parses notation; a bad notation fails the test.
std::vector<uint8_t> Bytes(std::string_view notation);
host::ExportInput Paragraph(std::string_view notation, const std::string& tag = "",
                            const std::string& label = "", uint32_t tableFlags = 0);

// Runs a whole export job and returns the file's bytes.
std::string Export(const std::vector<host::ExportInput>& paragraphs,
                   const std::string& settings = "", host::ExportRecord* record = nullptr);

// One finding as a test sees it, its bytes copied.
struct SeenFinding {
  FindingCode code;
  uint64_t offset;  // import: in the file
  uint64_t count;
  std::string bytes;
  bool operator==(const SeenFinding&) const = default;
};
std::string Show(const std::vector<SeenFinding>& findings);

// An import job with a sink set: the findings in the order they came.
std::vector<SeenFinding> ImportFindings(std::string_view bytes, const std::string& settings = "",
                                        host::ImportRecord* record = nullptr);

}  // namespace tagtext::testing
