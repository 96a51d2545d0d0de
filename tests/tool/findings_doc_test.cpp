// docs/findings.md: every code has a section, and the example of each gives
// its code (at the place the section names).
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "cli/findings/loss_report.h"
#include "cli/model/document_json.h"
#include "cli/model/document_model.h"
#include "cli/model/host_profile.h"
#include "cli/run/check.h"
#include "cli/run/style_check.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

// `\{N*text}`: text repeated N times; `\}` is a brace within the text.
std::string Expand(const std::string& s) {
  // Text outside a repeat is copied as it stands. `\{3*ab}` gives "ababab": the count is what lies
  // between `\{` and the star, the text what lies between the star and the first bare `}`. Repeats
  // do not nest.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 2, "\\{") == 0) {
      size_t star = s.find('*', i), end = star + 1;
      std::string text;
      for (; end < s.size() && s[end] != '}'; ++end) {
        // Stepping over the backslash here keeps the loop's condition from seeing the escaped
        // brace, which would end the text early.
        if (s.compare(end, 2, "\\}") == 0) ++end;
        text += s[end];
      }
      size_t n = std::stoul(s.substr(i + 2, star - i - 2));
      for (size_t k = 0; k < n; ++k) out += text;
      // i now stands on the closing brace, and the loop's own ++i moves past it.
      i = end;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A C string literal's content: \n \r \t \\ \" \xHH.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash that ends the string has nothing to escape and stays as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else if (c == 't')
      out += '\t';
    else if (c == 'x') {
      // Exactly two hex digits are taken, where C would take as many as follow: `\xE9b` is the
      // byte 0xE9 and then "b". The skip leaves i on the second digit.
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  return out;
}

// One section of the page. The code is its digits alone, as text; a key the section does not give
// leaves its field empty, and the tests choose by that.
struct Section {
  std::string code, name, example, document, at, options;
};

// Reads line by line: a heading opens a section, and lines indented by four spaces fill the latest
// one. A page that cannot be opened gives no sections, which the test shows as every code lacking
// its own.
std::vector<Section> Sections() {
  std::ifstream in(std::string(TAGTEXT_SOURCE_DIR) + "/docs/findings.md");
  std::vector<Section> sections;
  std::string line;
  // "## TT105 utf-8-sequence" gives the code "105" and the name "utf-8-sequence".
  const std::regex heading("^## TT([0-9]+) (.*)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, heading)) {
      sections.push_back({m[1].str(), m[2].str(), "", "", "", ""});
    } else if (!sections.empty() && line.rfind("    ", 0) == 0) {
      Section& s = sections.back();
      std::string body = line.substr(4);
      // The key must start right after the indent and be followed by a colon and a blank. Null
      // means another key or plain text; the caller owns a string that is returned.
      auto value = [&](const char* key) -> std::string* {
        std::string k = std::string(key) + ": ";
        return body.rfind(k, 0) == 0 ? new std::string(body.substr(k.size())) : nullptr;
      };
      for (auto [key, field] :
           {std::pair{"example", &s.example}, std::pair{"document", &s.document},
            std::pair{"at", &s.at}, std::pair{"options", &s.options}}) {
        // Takes over the string from value(). A key given twice in a section keeps its last value.
        std::unique_ptr<std::string> v(value(key));
        if (v) *field = *v;
      }
    }
  }
  return sections;
}

TEST(FindingsDoc, EveryCodeHasASectionWhoseExampleGivesIt) {
  std::vector<Section> sections = Sections();
  // Each code's section once, headed by its number and its name.
  std::map<std::string, std::vector<std::string>> documented;
  // Names are gathered in a list, so that a section written twice shows as two names and fails
  // below; a missing one shows as an empty list.
  for (const Section& s : sections) documented[s.code].push_back(s.name);
  for (const auto& c : tool::AllCodes())
    EXPECT_EQ(documented[std::to_string(c.number)], std::vector<std::string>{c.name})
        << "TT" << c.number << " in docs/findings.md";
  for (const Section& s : sections) {
    // A new profile for each section, so that no section's options reach the next.
    tool::ToolProfile profile;
    // This replaces the whole profile, so it has to come before the keys and settings that are
    // applied on top.
    if (s.options.find("exact") != std::string::npos) profile = tool::ExactHostProfile();
    // A host profile's keys, as JSON after the words.
    // A style list, as JSON after "styles".
    tool::StyleList styles;
    // Tested before the search for a brace, since a style list's JSON may hold braces too and
    // would be taken for a profile. The JSON runs to the end of the options, as parse accepts
    // nothing after it.
    if (s.options.rfind("styles ", 0) == 0) {
      std::string error;
      ASSERT_TRUE(tool::ApplyStyleList(nlohmann::json::parse(s.options.substr(7)), styles, &error))
          << s.code << ": " << error;
    } else if (size_t json = s.options.find('{'); json != std::string::npos) {
      std::string error;
      ASSERT_TRUE(
          tool::ApplyHostProfile(nlohmann::json::parse(s.options.substr(json)), profile, &error))
          << s.code << ": " << error;
    }
    // A host's own settings (the reference host's notation), for what a
    // profile refuses to give.
    if (size_t words = s.options.find("host: "); words != std::string::npos) {
      std::string error;
      // The settings are all that follows "host: ", whose length is the 6.
      ASSERT_TRUE(host::ParseHostSettings(s.options.substr(words + 6), profile.host, &error))
          << s.code << ": " << error;
    }
    const host::HostSettings& host = profile.host;
    tool::InputOptions input;
    // Words are looked for anywhere in the options; with both present, "auto" wins because it is
    // set last.
    if (s.options.find("utf-8") != std::string::npos) input.encoding = tool::InputEncoding::kUtf8;
    if (s.options.find("auto") != std::string::npos) input.encoding = tool::InputEncoding::kAuto;
    std::string places;
    bool found = false;
    if (!s.example.empty()) {
      // The first and last characters are the quotes around the example, dropped below. A failed
      // ASSERT ends the whole test, so later sections go unchecked.
      ASSERT_GE(s.example.size(), 2u) << s.code;
      // Expand has to run first: Unescape would turn `\{` into a plain brace and the repeat would
      // be lost. Escapes within a repeated text are copied raw and decoded afterwards.
      std::string bytes = Unescape(Expand(s.example.substr(1, s.example.size() - 2)));
      std::vector<tool::Report> reports = tool::CheckBytes(bytes, host, input);
      for (const tool::Report& r : tool::CheckStyles(bytes, styles, host, input))
        reports.push_back(r);
      for (const tool::Report& r : reports) {
        std::string place = std::to_string(r.line) + ":" + std::to_string(r.column);
        places += place + " TT" + std::to_string(r.code) + "\n";
        found = found || (std::to_string(r.code) == s.code && (s.at.empty() || s.at == place));
      }
    } else {
      ASSERT_FALSE(s.document.empty()) << "TT" << s.code << " has no example";
      tool::Document doc;
      std::string error;
      // A document is only expanded, not unescaped: JSON decodes its own escapes.
      ASSERT_TRUE(tool::FromJson(nlohmann::json::parse(Expand(s.document)), host, doc, &error))
          << s.code << ": " << error;
      std::string path = testing::ScratchPath("findings-doc");
      std::vector<tool::RawFinding> raw;
      {
        host::ReferenceHost h(host);
        // The collector has to be there before the export starts; its findings are moved out to
        // raw, which outlives this block.
        tool::FindingCollector collector;
        h.Export(path, tool::ToExportInput(doc));
        raw = collector.Take();
      }
      std::remove(path.c_str());
      // Findings of an export are matched by their code alone.
      for (const tool::RawFinding& f : raw) {
        places += "TT" + std::to_string(f.code) + "\n";
        found = found || std::to_string(f.code) == s.code;
      }
    }
    EXPECT_TRUE(found) << "TT" << s.code << (s.at.empty() ? "" : " at " + s.at) << " not given:\n"
                       << places;
  }
}

// docs/pandoc.md's table of losses names every loss of the table once,
// and no other.
TEST(FindingsDoc, ThePandocPageListsEveryLoss) {
  std::ifstream in(std::string(TAGTEXT_SOURCE_DIR) + "/docs/pandoc.md");
  std::string line;
  // Skips to the table's heading. If it never comes, the stream is left failed, which the next
  // check reports.
  while (std::getline(in, line) && line != "| code | what |") {
  }
  ASSERT_TRUE(in) << "docs/pandoc.md has no table of losses";
  std::map<std::string, int> listed;
  const std::regex name("`([a-z0-9-]+)`");
  while (std::getline(in, line) && line.rfind('|', 0) == 0) {
    // Only the first cell counts, so a name quoted in the description is not taken for a listed
    // loss. The row of dashes under the heading holds no name and adds nothing.
    const std::string first = line.substr(0, line.find('|', 1));
    for (std::sregex_iterator m(first.begin(), first.end(), name), end; m != end; ++m)
      ++listed[(*m)[1].str()];
  }
  // Comparing counts in both directions catches a loss left out, one listed twice and one the tool
  // does not know.
  std::map<std::string, int> losses;
  for (const tool::LossInfo& l : tool::AllLosses()) ++losses[l.name];
  EXPECT_EQ(listed, losses);
}

}  // namespace
}  // namespace tagtext
