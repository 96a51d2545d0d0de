// Writes the seed corpus of the three fuzz targets from the case tables and
// the example files: fuzz_seeds OUTPUT_DIR EXAMPLE_FILE...
// Each seed is one file named after its case, in the input form of its
// target (fuzz/*_fuzzer.cpp).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/notation.h"
#include "host/reference_host.h"
#include "tests/cases/case_tables.h"

namespace {

using namespace tagtext;

// Bytes that are not letters or digits become underscores and the name stops at 100 bytes, so "a
// b" and "a-b" both give "a_b"; case names must differ in more than punctuation to get files of
// their own. The loop takes unsigned char because isalnum is undefined for most negative values.
std::string FileName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) out += std::isalnum(c) ? static_cast<char>(c) : '_';
  return out.substr(0, 100);
}

void Write(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(dir);
  host::WriteWholeFile((dir / FileName(name)).string(), bytes);
}

// The leading byte of the import and roundtrip targets for a case's settings.
char ImportChoice(const host::HostSettings& s) {
  // Each test owns one bit, so the choices add up without clashing: the plain option with no fonts
  // gives 1 + 32 = 33.
  unsigned choice = 0;
  if (s.options & TAGTEXT_OPTION_PLAIN) choice |= 1;
  if (s.options & TAGTEXT_OPTION_DOUBLED_BRACKETS) choice |= 2;
  if (s.tagCharSet != 1) choice |= 4;
  if (s.dash == '-') choice |= 8;
  if (s.openDoubleQuote == '"') choice |= 16;
  if (s.fonts.empty()) choice |= 32;
  if (s.defaultTagName == "Heading") choice |= 64;
  if (s.initialFlags != 0) choice |= 128;
  return static_cast<char>(choice);
}

// Uses bits 1 to 8, which leaves 32 free for main to set on the cut variant.
char ExportChoice(const host::HostSettings& s) {
  unsigned choice = 0;
  if (s.options & TAGTEXT_OPTION_PLAIN) choice |= 1;
  if (s.options & TAGTEXT_OPTION_DOUBLED_BRACKETS) choice |= 2;
  if (!s.missingTextsAreNull) choice |= 4;
  if (s.initialStatus == TAGTEXT_STATUS_CUT) choice |= 8;
  return static_cast<char>(choice);
}

// A length below 200 goes out as itself with the text behind it. A longer text keeps just its
// first byte: 300 bytes become 200, which stands for one unit, and 1500 become 210, which stands
// for eleven.
void AppendText(std::string& out, const std::string& text) {
  if (text.size() < 200) {
    out += static_cast<char>(text.size());
    out += text;
  } else {  // the repeated form: (length - 199) * unit copies of one byte
    out += static_cast<char>(200 + (text.size() > 1000 ? 10 : 0));
    out += text[0];
  }
}

// Writes a flag byte, the tag name, the label, the stream length and the stream, in that order.
// The flag byte is the place in kTableTags counted from 1, 10 for a row and cell begun together,
// or 0 where nothing matches.
void AppendParagraph(std::string& out, const host::ExportInput& p) {
  char flags = 0;
  for (int k = 1; k <= 9; ++k)
    if (p.tableFlags == stream::kTableTags[k - 1].flag) flags = static_cast<char>(k);
  if (p.tableFlags == (TAGTEXT_TABLE_ROW_BEGIN | TAGTEXT_TABLE_CELL_BEGIN)) flags = 10;
  out += flags;
  AppendText(out, p.tagName);
  AppendText(out, p.labelText);
  // The test for an empty stream keeps size() - 1 from wrapping round to a huge count.
  size_t n =
      p.stream.empty() ? 0 : p.stream.size() - 1;  // the target ends each stream with 25 itself
  // Two bytes hold the length, low byte first, so 65535 is the most they can say; 300 goes out as
  // 44, 1.
  if (n > 65535) n = 65535;
  out += static_cast<char>(n & 255);
  out += static_cast<char>(n >> 8);
  out.append(reinterpret_cast<const char*>(p.stream.data()), n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: fuzz_seeds OUTPUT_DIR [EXAMPLE_FILE...]\n", stderr);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  int written = 0;
  for (const cases::ImportCase* c : cases::AllImportCases()) {
    host::HostSettings s;
    if (!host::ParseHostSettings(c->settings, s, nullptr)) continue;
    std::string text(c->input);
    // Two leading bytes here, one for roundtrip below. The braces make a string of two characters;
    // parentheses would read a count and a character.
    Write(out / "import", c->name, std::string{ImportChoice(s), '\0'} + text);
    Write(out / "roundtrip", c->name, std::string(1, ImportChoice(s)) + text);
    written += 2;
  }
  for (const cases::ExportCase* c : cases::AllExportCases()) {
    host::HostSettings s;
    if (!host::ParseHostSettings(c->settings, s, nullptr)) continue;
    std::string bytes(1, ExportChoice(s));
    bool good = true;
    for (const auto& p : c->paragraphs) {
      host::ExportInput e{p.label, p.tag, {}, p.tableFlags};
      // Once a stream fails to parse, the && skips the later ones, and the whole case is dropped
      // below.
      good = good && host::ParseStream(p.stream, e.stream, nullptr);
      AppendParagraph(bytes, e);
    }
    if (!good) continue;
    Write(out / "export", c->name, bytes);
    // The same streams taken as they come, cut elements and all.
    bytes[0] = static_cast<char>(bytes[0] | 32);
    Write(out / "export", c->name + std::string(" cut"), bytes);
    written += 2;
  }
  for (const cases::RoundTripCase& c : cases::RoundTripCases()) {
    host::HostSettings s;
    host::ExportInput e;
    if (!host::ParseHostSettings(c.settings, s, nullptr) ||
        !host::ParseStream(c.stream, e.stream, nullptr))
      continue;
    std::string bytes(1, ExportChoice(s));
    AppendParagraph(bytes, e);
    Write(out / "export", std::string("roundtrip ") + c.name, bytes);
    ++written;
  }
  for (int i = 2; i < argc; ++i) {
    std::string text;
    if (!host::ReadWholeFile(argv[i], text)) continue;
    // The suffixes keep the variants of one example in separate files: choice 1 is the plain
    // option, 2 the doubled brackets.
    std::string name = "example " + std::filesystem::path(argv[i]).filename().string();
    Write(out / "import", name, std::string(2, '\0') + text);
    Write(out / "import", name + " plain", std::string{'\1', '\0'} + text);
    Write(out / "roundtrip", name, std::string(1, '\0') + text);
    Write(out / "roundtrip", name + " doubled", std::string(1, '\2') + text);
    written += 4;
  }
  std::printf("%d seeds written to %s\n", written, out.string().c_str());
  return 0;
}
