// The loss report: each place where a conversion from a document drops or
// changes what the document holds because tagged text cannot carry it. All
// printing of it goes through ReportLosses, with the printer of the tool's
// findings: one line each on standard error, capped with a count, "-q" to
// silence, "--strict" to fail, "--format json" for one JSON object a line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tagtext::tool {

struct Loss {
  std::string code;     // stable: the names listed in docs/pandoc.md
  std::string message;  // what was dropped or changed, and what was kept
  // The place in the tagged text written: the paragraph (from 1; 0 for the
  // document as a whole, such as its metadata) and the character of its text
  // (from 1) where the construct stood.
  size_t paragraph = 0;
  size_t character = 0;
  // The place in the document read: pandoc's block (from 1) at the top level.
  size_t block = 0;
};

struct ReportOptions {
  bool quiet = false;   // -q: print nothing
  bool strict = false;  // --strict: any loss fails the command
  bool json = false;    // --format json
};

// Prints the losses of `file` on standard error with the findings' printer
// (ten lines, then a count; in JSON, every one), then their number; false
// when the command must fail (--strict with any loss).
bool ReportLosses(const std::string& file, const std::vector<Loss>& losses,
                  const ReportOptions& options);

}  // namespace tagtext::tool
