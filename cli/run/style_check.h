// The check against the target document: a style list names the paragraph
// styles, fonts and colours that the desktop-publishing document defines,
// and every tag, font code and colour code of a file outside it is a
// finding at its place. A tag the document lacks silently becomes the
// host's default style; this says so before the import.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli/findings/findings_report.h"
#include "cli/support/input_text.h"
#include "host/reference_host.h"

namespace tagtext::tool {

struct StyleList {
  bool given = false;
  bool namesStyles = false, namesFonts = false, namesColours = false;
  std::set<std::string> paragraphStyles;  // UTF-8
  std::set<std::string> fonts;            // UTF-8
  std::map<std::string, int> colours;     // name -> the host's colour number
  bool styleHeader = false;               // the file must start with the style header
};

// False with a message that names the JSON path of the fault. A key left
// out checks nothing of its kind.
bool ApplyStyleList(const nlohmann::json& json, StyleList& list, std::string* error);

// The findings of `original` against the list, in file order, with their
// lines, columns and messages as check gives them. Table tags and the
// style header are structure, not styles; a font number is named through
// the host's fonts; a colour given in full is not a colour of the document
// and is passed over.
// With `passed`, only the first `keep` findings of each code and the latest
// are held, and the others counted there by code, so that a file with a
// finding in every line needs no memory for them.
std::vector<Report> CheckStyles(const std::string& original, const StyleList& list,
                                const host::HostSettings& host, const InputOptions& input,
                                size_t keep = 0, std::map<uint16_t, uint64_t>* passed = nullptr);
// The same over the file at `path`, read `piece` bytes at a time and held a
// stretch of whole paragraphs at a time (after a blank line), so that a file
// of any size takes the memory of its longest paragraph; false when the
// file cannot be read.
bool CheckStylesInFile(const std::string& path, const StyleList& list,
                       const host::HostSettings& host, const InputOptions& input,
                       std::vector<Report>& reports, size_t keep = 0,
                       std::map<uint16_t, uint64_t>* passed = nullptr, size_t piece = 1 << 20);

}  // namespace tagtext::tool
