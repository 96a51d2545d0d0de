#include "cli/run/style_check.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "cli/support/host_text.h"
#include "cli/support/text_places.h"
#include "stream/vocabulary.h"

namespace tagtext::tool {
namespace {

using TC = ToolFindingCode;

bool Names(const nlohmann::json& json, const char* key, std::vector<std::string>& out,
           std::string* error) {
  if (!json.contains(key)) return false;
  const nlohmann::json& list = json[key];
  if (!list.is_array()) {
    *error = std::string("/") + key + ": a list of names";
    return false;
  }
  for (size_t k = 0; k < list.size(); ++k) {
    if (!list[k].is_string()) {
      *error = std::string("/") + key + "/" + std::to_string(k) + ": a name";
      return false;
    }
    out.push_back(list[k].get<std::string>());
  }
  return true;
}

// A name as the file writes it, its character codes <@N> made characters:
// UTF-8 as the list holds names. Bytes that are not UTF-8 are the host's.
std::string NameOf(const std::string& written, bool utf8) {
  std::string out;
  for (size_t k = 0; k < written.size(); ++k) {
    if (written.compare(k, 2, "<@") == 0) {
      const size_t close = written.find('>', k);
      if (close != std::string::npos && close > k + 2 &&
          std::all_of(written.begin() + static_cast<std::ptrdiff_t>(k + 2),
                      written.begin() + static_cast<std::ptrdiff_t>(close),
                      [](char c) { return c >= '0' && c <= '9'; })) {
        const int number = LeadingNumber(std::string_view(written).substr(k + 2));
        if (number >= 32 && number <= 254) {
          out += Utf8FromHost(std::string(1, static_cast<char>(number)));
          k = close;
          continue;
        }
      }
    }
    out += written[k];
  }
  return utf8 ? out : Utf8FromHost(out);
}

bool IsStructure(const std::string& tag) {
  if (tag == stream::kStyleHeaderTag) return true;
  return std::any_of(std::begin(stream::kTableTags), std::end(stream::kTableTags),
                     [&](const stream::TableTag& table) { return tag == table.name; });
}

}  // namespace

bool ApplyStyleList(const nlohmann::json& json, StyleList& list, std::string* error) {
  if (!json.is_object()) {
    *error = "a style list is a JSON object";
    return false;
  }
  for (const auto& [key, value] : json.items()) {
    if (key != "paragraphStyles" && key != "fonts" && key != "colours" && key != "styleHeader" &&
        key != "$schema") {
      *error = "/" + key + ": no such key (paragraphStyles, fonts, colours, styleHeader)";
      return false;
    }
  }
  std::vector<std::string> names;
  error->clear();
  list.namesStyles = Names(json, "paragraphStyles", names, error);
  if (!error->empty()) return false;
  list.paragraphStyles.insert(names.begin(), names.end());
  names.clear();
  list.namesFonts = Names(json, "fonts", names, error);
  if (!error->empty()) return false;
  list.fonts.insert(names.begin(), names.end());
  if (json.contains("colours")) {
    const nlohmann::json& colours = json["colours"];
    if (!colours.is_object()) {
      *error = "/colours: an object of colour names and the host's colour numbers";
      return false;
    }
    for (const auto& [name, number] : colours.items()) {
      if (!number.is_number_integer() || number.get<int>() < 0 || number.get<int>() > 254) {
        *error = "/colours/" + name + ": the host's colour number, 0 to 254";
        return false;
      }
      list.colours[name] = number.get<int>();
    }
    list.namesColours = true;
  }
  if (json.contains("styleHeader")) {
    if (!json["styleHeader"].is_boolean()) {
      *error = "/styleHeader: true or false";
      return false;
    }
    list.styleHeader = json["styleHeader"].get<bool>();
  }
  list.given = true;
  return true;
}

std::vector<Report> CheckStyles(const std::string& original, const StyleList& list,
                                const host::HostSettings& host, const InputOptions& input,
                                size_t keep, std::map<uint16_t, uint64_t>* passed) {
  std::vector<Report> reports;
  if (!list.given) return reports;
  const InputLooks looks = LookAt(original);
  const bool utf8 = !looks.highBytes || looks.validUtf8;
  // Found in file order: past `keep` of a code, each replaces the latest one held.
  std::map<uint16_t, size_t> kept, latest;
  const auto add = [&](TC code, size_t offset, const std::string& said) {
    Report r;
    r.code = static_cast<uint16_t>(code);
    r.offset = offset;
    r.bytes = said;
    size_t& n = kept[r.code];
    if (passed != nullptr && n > keep) {
      reports[latest[r.code]] = std::move(r);
      ++(*passed)[static_cast<uint16_t>(code)];
      return;
    }
    ++n;
    latest[r.code] = reports.size();
    reports.push_back(std::move(r));
  };
  const LineTable lines(original);
  const std::vector<Paragraph> paragraphs = FindParagraphs(original, lines);
  if (list.styleHeader && (paragraphs.empty() || !paragraphs.front().tagged ||
                           paragraphs.front().tag != stream::kStyleHeaderTag))
    add(TC::kStyleHeaderMissing, 0, "");
  std::set<int> colourNumbers;
  for (const auto& [name, number] : list.colours) colourNumbers.insert(number);
  for (const Paragraph& p : paragraphs) {
    for (const Token& token : Tokenize(original, p)) {
      if (token.kind == Construct::kTag && list.namesStyles && !IsStructure(p.tag)) {
        const std::string name = NameOf(p.tag, utf8);
        if (!list.paragraphStyles.contains(name)) add(TC::kStyleNotInList, p.begin + 1, name);
      }
      if (token.kind != Construct::kCodeGroup) continue;
      for (const CodeLetter& one : token.letters) {
        std::string value;
        for (char c : one.value)
          if (c != ' ' && c != '+') value += c;
        if ((one.letter == 'F' || one.letter == 'f') && list.namesFonts && !value.empty() &&
            value != "255") {
          if (value[0] == '"') {
            const std::string name = NameOf(
                value.substr(1, value.back() == '"' ? value.size() - 2 : std::string::npos), utf8);
            if (!list.fonts.contains(name)) add(TC::kFontNotInList, one.at, "\"" + name + "\"");
          } else {
            const int number = LeadingNumber(value);
            const host::HostFont* font = nullptr;
            for (const host::HostFont& f : host.fonts)
              if (f.number == number) font = &f;
            const std::string name = font != nullptr ? Utf8FromHost(font->name) : "";
            if (font == nullptr || !list.fonts.contains(name))
              add(TC::kFontNotInList, one.at,
                  "number " + value + (font != nullptr ? " (\"" + name + "\")" : ""));
          }
        }
        if ((one.letter == 'C' || one.letter == 'c') && list.namesColours && !value.empty() &&
            value.find(',') == std::string::npos && value != "255" &&
            !colourNumbers.contains(LeadingNumber(value)))
          add(TC::kColourNotInList, one.at, value);
      }
    }
  }
  std::sort(reports.begin(), reports.end(),
            [](const Report& a, const Report& b) { return a.offset < b.offset; });
  OriginalScan scan(OffsetsOf(reports), input.encoding == InputEncoding::kUtf8);  // as check counts
  scan.Feed(original.data(), original.size());
  scan.Finish();
  DescribeImportReports(reports, scan.positions(), input, looks);
  return reports;
}

}  // namespace tagtext::tool
