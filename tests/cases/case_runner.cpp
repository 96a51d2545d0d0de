/*
 * Feeds table cases through a filter module by way of a reference host and returns an empty string
 * for a pass or a message showing what differed. A run parses the settings and any notation first,
 * so a malformed row is reported before the host is built. Import compares listings with
 * whitespace folded, export compares exact file bytes and the status sequence, and a round trip
 * compares the stream bytes that come back. The runs write and delete the scratch file, so cases
 * sharing one path must run one after another.
 */
#include <cstdio>

#include "host/notation.h"
#include "tests/cases/case_tables.h"

namespace tagtext::cases {

std::vector<const ImportCase*> AllImportCases() {
  std::vector<const ImportCase*> all;
  // The loop goes over pointers to the tables, not copies, because the addresses of their rows are
  // what the caller receives; rows of a copied table would be gone on return.
  for (const auto* table :
       {&ScannerCases(), &ValueCases(), &InlineCodeCases(), &SpecialItemCases()})
    for (const auto& c : *table) all.push_back(&c);
  return all;
}

std::vector<const ExportCase*> AllExportCases() {
  std::vector<const ExportCase*> all;
  for (const auto& c : ExportCases()) all.push_back(&c);
  return all;
}

std::string ShowBytes(std::string_view bytes) {
  std::string out;
  // Reading through unsigned char keeps a byte such as 0xE9 positive, so it prints as \xE9 and
  // fits the buffer; a sign-extended value would print as eight digits.
  for (unsigned char c : bytes) {
    if (c == '\n') {
      // The escape is followed by a real line break, so each line of the file starts a new line in
      // the message.
      out += "\\n\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string RunImportCase(const ImportCase& c, const host::FilterModule& module,
                          const std::string& scratch) {
  host::HostSettings settings;
  std::string error;
  if (!host::ParseHostSettings(c.settings, settings, &error)) return "bad settings: " + error;
  if (!host::WriteWholeFile(scratch, std::string(c.input))) return "cannot write " + scratch;
  host::ReferenceHost h(settings, module);
  std::string actual = host::FormatImportListing(h.Import(scratch));
  std::remove(scratch.c_str());
  if (host::FoldWhitespace(actual) == host::FoldWhitespace(c.expected)) return "";
  return "expected:\n" + host::FoldWhitespace(c.expected) + "\nactual:\n" + actual;
}

namespace {
bool BuildParagraphs(const std::vector<ExportParagraph>& in, std::vector<host::ExportInput>& out,
                     std::string& error) {
  for (const auto& p : in) {
    host::ExportInput e;
    e.labelText = p.label;
    e.tagName = p.tag;
    e.tableFlags = p.tableFlags;
    if (!host::ParseStream(p.stream, e.stream, &error)) return false;
    out.push_back(std::move(e));
  }
  return true;
}
}  // namespace

std::string RunExportCase(const ExportCase& c, const host::FilterModule& module,
                          const std::string& scratch) {
  host::HostSettings settings;
  std::string error;
  if (!host::ParseHostSettings(c.settings, settings, &error)) return "bad settings: " + error;
  std::vector<host::ExportInput> paragraphs;
  if (!BuildParagraphs(c.paragraphs, paragraphs, error)) return "bad stream: " + error;
  host::ReferenceHost h(settings, module);
  host::ExportRecord r = h.Export(scratch, paragraphs);
  std::string bytes;
  bool read = host::ReadWholeFile(scratch, bytes);
  std::remove(scratch.c_str());
  if (r.initResult != 1 || !read) return "the export job did not start";
  std::string status;
  for (uint32_t s : r.statusAfterParagraph) status += std::to_string(s) + " ";
  status += std::to_string(r.statusAtExit);
  std::string wantStatus;
  if (c.expectedStatus != nullptr) {
    wantStatus = c.expectedStatus;
  } else {
    // The bound is inclusive to add the status at Exit: two paragraphs with initial status 4 want
    // "4 4 4". The spacing must match the string built above, since the two are compared as text.
    for (size_t i = 0; i <= paragraphs.size(); ++i)
      wantStatus += (i ? " " : "") + std::to_string(settings.initialStatus);
  }
  std::string message;
  if (bytes != c.expected)
    message += "expected:\n" + ShowBytes(c.expected) + "\nactual:\n" + ShowBytes(bytes) + "\n";
  if (status != wantStatus)
    message += "status expected " + wantStatus + ", actual " + status + "\n";
  return message;
}

std::string RunRoundTripCase(const RoundTripCase& c, const host::FilterModule& module,
                             const std::string& scratch) {
  host::HostSettings settings;
  std::string error;
  if (!host::ParseHostSettings(c.settings, settings, &error)) return "bad settings: " + error;
  std::vector<host::ExportInput> paragraphs;
  if (!BuildParagraphs({{"", "", c.stream, 0}}, paragraphs, error)) return "bad stream: " + error;
  std::vector<uint8_t> want;
  if (!host::ParseStream(c.expected != nullptr ? c.expected : c.stream, want, &error))
    return "bad expected: " + error;
  host::ReferenceHost h(settings, module);
  if (h.Export(scratch, paragraphs).initResult != 1) return "the export job did not start";
  host::ImportRecord back = h.Import(scratch);
  std::remove(scratch.c_str());
  // The style header that the export writes ahead of the text must not come back as a paragraph of
  // its own. The check also guards the access to element 0 below.
  if (back.paragraphs.size() != 1)
    return "expected one paragraph back:\n" + host::FormatImportListing(back);
  if (back.paragraphs[0].stream == want) return "";
  return "expected:\n" + host::FormatStream(want) + "\nactual:\n" +
         host::FormatStream(back.paragraphs[0].stream);
}

}  // namespace tagtext::cases
