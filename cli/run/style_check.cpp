#include "cli/run/style_check.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "cli/support/host_text.h"
#include "cli/support/text_places.h"
#include "stream/vocabulary.h"

namespace tagtext::tool {
namespace {

using TC = ToolFindingCode;

// False stands for an absent key and for a bad one; the caller tells them apart by whether error
// was set, so it must be empty beforehand. An empty list gives true, which switches the check on
// with no name allowed.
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
  // In A<@66>C the code at 1 closes at 5, character 66 is added, and k = close lets the loop go on
  // at C.
  std::string out;
  for (size_t k = 0; k < written.size(); ++k) {
    if (written.compare(k, 2, "<@") == 0) {
      const size_t close = written.find('>', k);
      // At least one digit is asked for, since all_of is true of an empty range: <@> stays as
      // written, as does a number outside 32 to 254.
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

// Tags that are not paragraph styles, so Look does not hold them against the list.
bool IsStructure(const std::string& tag) {
  if (tag == stream::kStyleHeaderTag) return true;
  return std::any_of(std::begin(stream::kTableTags), std::end(stream::kTableTags),
                     [&](const stream::TableTag& table) { return tag == table.name; });
}

}  // namespace

// Writes into list as it goes: when a later key is refused, names taken before it stay in. The
// given flag is set last, and the checks do nothing without it.
bool ApplyStyleList(const nlohmann::json& json, StyleList& list, std::string* error) {
  if (!json.is_object()) {
    *error = "a style list is a JSON object";
    return false;
  }
  for (const auto& [key, value] : json.items()) {
    // A misspelt key is refused here; otherwise its check would silently stay off. $schema is let
    // through and not read.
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
  // Emptied so that style names do not end up among the fonts.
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
      // The type is tested first because get<int> throws on a string.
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

namespace {

// The style list's findings in a text given a stretch at a time, each a run
// of whole paragraphs at `base` in the file, in file order. Past `keep` of
// a code (with `passed`), each finding replaces the latest one held.
class StyleFinder {
 public:
  StyleFinder(const StyleList& list, const host::HostSettings& host, bool utf8, size_t keep,
              std::map<uint16_t, uint64_t>* passed)
      : list_(list), host_(host), utf8_(utf8), keep_(keep), passed_(passed) {
    // The text gives colours by number, so the names are dropped here; two names for one number
    // make one entry.
    for (const auto& [name, number] : list.colours) colourNumbers_.insert(number);
  }

  // Stretches must come in file order and be cut between paragraphs: places found here are within
  // text and get base added.
  void Stretch(const std::string& text, uint64_t base) {
    const LineTable lines(text);
    const std::vector<Paragraph> paragraphs = FindParagraphs(text, lines);
    // Settled by the first paragraph found; a stretch without paragraphs leaves the question open
    // for the next.
    if (!headerLooked_ && !paragraphs.empty()) {
      headerLooked_ = true;
      if (list_.styleHeader &&
          (!paragraphs.front().tagged || paragraphs.front().tag != stream::kStyleHeaderTag))
        Add(TC::kStyleHeaderMissing, 0, "");
    }
    for (const Paragraph& p : paragraphs)
      for (const Token& token : Tokenize(text, p)) Look(p, token, base);
  }

  // The findings, in file order.
  std::vector<Report> Finish() {
    // Still open here when the text had not a single paragraph.
    if (!headerLooked_ && list_.styleHeader) Add(TC::kStyleHeaderMissing, 0, "");
    headerLooked_ = true;
    // Needed because Add may put a late finding into an earlier slot. The indices in latest_ no
    // longer hold afterwards, and the reports are moved out, so the finder takes no more
    // stretches.
    std::sort(reports_.begin(), reports_.end(),
              [](const Report& a, const Report& b) { return a.offset < b.offset; });
    return std::move(reports_);
  }

 private:
  void Look(const Paragraph& p, const Token& token, uint64_t base) {
    if (token.kind == Construct::kTag && list_.namesStyles && !IsStructure(p.tag)) {
      const std::string name = NameOf(p.tag, utf8_);
      if (!list_.paragraphStyles.contains(name)) Add(TC::kStyleNotInList, base + p.begin + 1, name);
    }
    if (token.kind != Construct::kCodeGroup) return;
    for (const CodeLetter& one : token.letters) {
      std::string value;
      for (char c : one.value)
        if (c != ' ' && c != '+') value += c;
      // Either case of the letter counts. An empty value and 255 are passed over.
      if ((one.letter == 'F' || one.letter == 'f') && list_.namesFonts && !value.empty() &&
          value != "255") {
        if (value[0] == '"') {
          const std::string name = NameOf(
              value.substr(1, value.back() == '"' ? value.size() - 2 : std::string::npos), utf8_);
          if (!list_.fonts.contains(name))
            Add(TC::kFontNotInList, base + one.at, "\"" + name + "\"");
        } else {
          // The list holds names, so the number goes through the host's fonts first. A number the
          // host lacks is reported bare; 12 for a host font Body that is not listed gives: number
          // 12 ("Body").
          const int number = LeadingNumber(value);
          const host::HostFont* font = nullptr;
          for (const host::HostFont& f : host_.fonts)
            if (f.number == number) font = &f;
          const std::string name = font != nullptr ? Utf8FromHost(font->name) : "";
          if (font == nullptr || !list_.fonts.contains(name))
            Add(TC::kFontNotInList, base + one.at,
                "number " + value + (font != nullptr ? " (\"" + name + "\")" : ""));
        }
      }
      // A value with a comma is not looked up. With 3 and 5 listed, 3 passes and 7 is reported.
      if ((one.letter == 'C' || one.letter == 'c') && list_.namesColours && !value.empty() &&
          value.find(',') == std::string::npos && value != "255" &&
          !colourNumbers_.contains(LeadingNumber(value)))
        Add(TC::kColourNotInList, base + one.at, value);
    }
  }

  void Add(TC code, uint64_t offset, const std::string& said) {
    Report r;
    r.code = static_cast<uint16_t>(code);
    r.offset = offset;
    r.bytes = said;
    // With keep_ 2 and five findings of one code, the first three are appended, then the fourth
    // and fifth in turn take the third's slot: one, two and five remain, and passed_ counts 2.
    // Without passed_ nothing is replaced.
    size_t& n = kept_[r.code];
    if (passed_ != nullptr && n > keep_) {
      reports_[latest_[r.code]] = std::move(r);
      ++(*passed_)[static_cast<uint16_t>(code)];
      return;
    }
    ++n;
    // The index the push below will fill, so it is taken before the vector grows.
    latest_[r.code] = reports_.size();
    reports_.push_back(std::move(r));
  }

  const StyleList& list_;
  const host::HostSettings& host_;
  const bool utf8_;
  const size_t keep_;
  std::map<uint16_t, uint64_t>* passed_;
  std::set<int> colourNumbers_;
  std::vector<Report> reports_;
  std::map<uint16_t, size_t> kept_, latest_;
  bool headerLooked_ = false;
};

// Reads the file at `path` a piece at a time; false when it cannot be read.
template <class Take>
bool ReadInPieces(const std::string& path, size_t piece, Take take) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // A piece of 0 would read nothing and never reach the end of the file.
  std::vector<char> buffer(std::max<size_t>(piece, 1));
  while (in) {
    // A last read that falls short fails the stream, yet its bytes count, hence gcount before the
    // loop tests again.
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) take(buffer.data(), static_cast<size_t>(in.gcount()));
  }
  // Tells the end of the file from a read error.
  return in.eof();
}

}  // namespace

std::vector<Report> CheckStyles(const std::string& original, const StyleList& list,
                                const host::HostSettings& host, const InputOptions& input,
                                size_t keep, std::map<uint16_t, uint64_t>* passed) {
  if (!list.given) return {};
  const InputLooks looks = LookAt(original);
  StyleFinder finder(list, host, !looks.highBytes || looks.validUtf8, keep, passed);
  finder.Stretch(original, 0);
  std::vector<Report> reports = finder.Finish();
  OriginalScan scan(OffsetsOf(reports), input.encoding == InputEncoding::kUtf8);  // as check counts
  scan.Feed(original.data(), original.size());
  scan.Finish();
  DescribeImportReports(reports, scan.positions(), input, looks);
  return reports;
}

// Reads the file three times, for the encoding, the findings and their positions, so it must not
// change meanwhile. One stretch is held in memory, which without blank lines grows to the whole
// file.
bool CheckStylesInFile(const std::string& path, const StyleList& list,
                       const host::HostSettings& host, const InputOptions& input,
                       std::vector<Report>& reports, size_t keep,
                       std::map<uint16_t, uint64_t>* passed, size_t piece) {
  reports.clear();
  if (!list.given) return true;
  OriginalScan look({}, false);  // whether the names read as UTF-8, over the whole file
  if (!ReadInPieces(path, piece, [&](const char* p, size_t n) { look.Feed(p, n); })) return false;
  look.Finish();
  const InputLooks looks = look.looks();
  StyleFinder finder(list, host, !looks.highBytes || looks.validUtf8, keep, passed);
  // A stretch ends after the last blank line whose line end is whole (the
  // byte after it read): the paragraphs before it are whole.
  std::string stretch;
  uint64_t base = 0;
  size_t from = 1;                      // where the search for a blank line goes on
  const auto blankAt = [&](size_t s) {  // a line that starts at s and is empty
    const char before = stretch[s - 1], at = stretch[s];
    // The line feed of a CR LF pair starts no line, so a single line end is not taken for a blank
    // line.
    const bool lineStart = before == '\n' || (before == '\r' && at != '\n');
    return lineStart && (at == '\r' || at == '\n');
  };
  if (!ReadInPieces(path, piece, [&](const char* p, size_t n) {
        stretch.append(p, n);
        size_t cut = 0;
        // Goes on to the last blank line. With a LF LF b c held, from = 2 is blank and cut becomes
        // 3, leaving b c; with b alone, 2 + 2 < 4 fails and it waits for more. While no cut is
        // found, from keeps its place between pieces, so bytes are not searched twice.
        for (; from + 2 < stretch.size(); ++from)
          if (blankAt(from))
            cut = from + (stretch[from] == '\r' && stretch[from + 1] == '\n' ? 2 : 1);
        if (cut == 0) return;
        finder.Stretch(stretch.substr(0, cut), base);
        base += cut;
        stretch.erase(0, cut);
        from = 1;
      }))
    return false;
  // What follows the last cut, or the whole file if there was none.
  finder.Stretch(stretch, base);
  reports = finder.Finish();
  OriginalScan scan(OffsetsOf(reports), input.encoding == InputEncoding::kUtf8);  // as check counts
  if (!ReadInPieces(path, piece, [&](const char* p, size_t n) { scan.Feed(p, n); })) return false;
  scan.Finish();
  DescribeImportReports(reports, scan.positions(), input, looks);
  return true;
}

}  // namespace tagtext::tool
