// Findings as the user reads them: the module's findings, taken through its
// sink, put back at the user's own bytes (line and column of the original
// file), each with a message and the option that fixes it where one does.
// Nothing here parses tagged text: every place comes from the module.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/support/input_text.h"
#include "host/finding_collector.h"
#include "stream/findings.h"

namespace tagtext::tool {

// The tool's own codes, after the module's, in the form of the module's
// table (stream/findings.h): what the preparation of the input
// (cli/support/input_text) could not give the module.
// clang-format off
#define TAGTEXT_TOOL_FINDINGS(X) \
  /* no byte of the host's character set, or one the format cannot say */ \
  X(kCharacterWithoutHostByte, 500, "character-without-host-byte", \
    "the host's character set (Windows-1252) has no byte for the character, or the format " \
    "cannot say it: replace it") \
  /* a paragraph tag the style list does not name; bytes: the tag as written */ \
  X(kStyleNotInList, 501, "style-not-in-list", \
    "use a paragraph style of the target document, or add the style to it and to the style list") \
  /* a font code for a font the style list does not name; bytes: its name or number */ \
  X(kFontNotInList, 502, "font-not-in-list", \
    "use a font of the target document, or add it to the style list") \
  /* a colour code for a colour number the style list does not name; bytes: the number */ \
  X(kColourNotInList, 503, "colour-not-in-list", \
    "use a colour of the target document, or add it to the style list") \
  /* the style list asks for the style header and the file does not start with it */ \
  X(kStyleHeaderMissing, 504, "style-header-missing", \
    "start the file with the paragraph @Z_STYLE70 = and a blank line") \
  /* a note, not a loss: the encoding --input-encoding auto chose for the file; its byte is \
     the one that decided, at its offset */ \
  X(kEncodingChosen, 505, "encoding-chosen", \
    "nothing to fix if the characters read right; a file in another encoding (mac-roman, " \
    "cp437, cp850, latin-1) needs that encoding named with --input-encoding")
// clang-format on

enum class ToolFindingCode : uint16_t {
#define TAGTEXT_FINDING_ENUMERATOR(enumerator, number, name, fix) enumerator = number,
  TAGTEXT_TOOL_FINDINGS(TAGTEXT_FINDING_ENUMERATOR)
#undef TAGTEXT_FINDING_ENUMERATOR
};

struct CodeInfo {
  uint16_t number;
  const char* name;  // stable, as JSON and the documentation give it
  const char* fix;   // one line: how to fix it
};

// Every code, module's and tool's, in order.
const std::vector<CodeInfo>& AllCodes();
const CodeInfo* FindCode(uint16_t number);
// "TT" and the number: what a finding line shows in brackets.
std::string CodeLabel(uint16_t number);

// The module's findings as collected, their bytes copied.
using host::FindingCollector;
using host::RawFinding;

struct Report {
  uint16_t code = 0;
  bool inFile = true;  // a place in the file read (import), else a paragraph (export)
  uint64_t offset = 0, line = 0, column = 0;
  uint32_t paragraph = 0, streamOffset = 0;
  uint8_t place = 0;  // export: an ExportPlace
  uint32_t textOffset = 0;
  uint64_t count = 0;  // what the code counts (bytes not read, for instance), in the original file
  std::string bytes;   // the bytes concerned
  std::string message;
  std::string option;  // the option that fixes it, or ""
  uint64_t alike = 0;  // further places of the same code folded into this report
  uint64_t lastLine = 0;
  // A loss of the pandoc bridge: its own stable code, shown in place of the
  // number, at `paragraph` (from 1; 0: the document as a whole) and
  // `character` (from 1) of the tagged text written, from pandoc's `block`.
  std::string lossCode;
  uint64_t character = 0, block = 0;
  std::string words;  // the paragraph's first words, shown with its number
};

// What the preparation did to the file the module read.
struct PreparedFacts {
  const OffsetMap& map;
  const std::vector<LostCharacter>& lost;
  uint64_t preparedSize, originalSize;
  const EncodingChoice& choice;
};

// A note says what the tool chose; it loses nothing, so --strict and the
// counts of findings leave it out. It prints as "note:", not "warning:".
bool IsNote(uint16_t code);
// The reports that are not notes.
size_t CountFindings(const std::vector<Report>& reports);

// The module's import findings and the preparation's own, at their offsets
// in the original file, in file order; no place or message yet.
std::vector<Report> MapImportFindings(const std::vector<RawFinding>& raw,
                                      const PreparedFacts& facts);
// The offsets whose positions DescribeImportReports wants, in order.
std::vector<uint64_t> OffsetsOf(const std::vector<Report>& reports);
// Lines, columns, messages and the fixing options, from one pass over the
// original (an OriginalScan of OffsetsOf the reports).
void DescribeImportReports(std::vector<Report>& reports, const std::vector<Position>& positions,
                           const InputOptions& options, const InputLooks& looks);

// All of it over an original held in memory.
struct ImportContext {
  const std::string& original;  // the user's bytes
  const PreparedInput& prepared;
  const InputOptions& options;
  const InputLooks& looks;
};
std::vector<Report> ImportReports(const std::vector<RawFinding>& raw, const ImportContext& context);
std::vector<Report> ExportReports(const std::vector<RawFinding>& raw);

// True when the report says part of the file was not read.
bool LeftFileUnread(const Report& report);

// Keeps the first `keep` reports of each code and folds the rest of that
// code into the last one kept (its `alike` count), so that a file with line
// feeds only gives a few lines, not one a line.
void FoldAlike(std::vector<Report>& reports, size_t keep);

// `FILE:LINE:COLUMN: warning: message [TT100]`; an export finding gives
// `FILE: paragraph N, byte B: warning: ...`.
// A file name as text output shows it: as it is, or, where it holds a control
// byte, quoted as GNU tools quote it ('a'$'\n''b').
std::string QuotedName(const std::string& name);
std::string GnuLine(const std::string& file, const Report& report);
nlohmann::json JsonFinding(const std::string& file, const Report& report);

// "1 file", "2 files": a count and its noun.
std::string Plural(uint64_t n, const char* one, const char* many);

// How a command tells its user about findings on standard error.
struct TellOptions {
  bool quiet = false;   // -q: nothing
  bool strict = false;  // --strict: any finding fails the command
  size_t cap = 10;      // lines shown, then a count of the rest
  bool json = false;    // --format json: one JSON object a finding (an import's: 10,000 a code)
};

// Prints the reports on standard error, one line each, capped (in JSON,
// every one); returns their number. The one printer of findings and losses.
size_t TellFindings(const std::string& file, const std::vector<Report>& reports,
                    const TellOptions& tell);

}  // namespace tagtext::tool
