/*
 * Renders findings, already in their JSON form, either as one SARIF log or as single workflow
 * command lines. Both outputs take their text from Message and their severity from Level, so they
 * agree on wording and rank. SarifLog gathers rules and results in one pass and then wraps them in
 * a single run; for its columns it opens the file each finding names. GithubLine works from the
 * finding alone and touches no file.
 */
#include "cli/findings/sarif_log.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>

#include "cli/findings/findings_report.h"

namespace tagtext::tool {
namespace {

std::string Message(const nlohmann::json& finding) {
  std::string text = finding.value("message", "");
  if (finding.contains("option")) text += " (use " + finding["option"].get<std::string>() + ")";
  return text;
}

// Workflow commands: a message escapes %, CR and LF; a property value
// also : and ,.
std::string Escaped(const std::string& text, bool property) {
  // Each input character is looked at once, so the percent signs put in here are not escaped
  // again: "50%" and a line feed become "50%25%0A".
  std::string out;
  for (char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else if (property && c == ':') {
      out += "%3A";
    } else if (property && c == ',') {
      out += "%2C";
    } else {
      out += c;
    }
  }
  return out;
}

// The characters of bytes: Unicode code points where the bytes are UTF-8,
// else one a byte, as a single-byte code page reads them.
uint64_t Characters(const std::string& bytes) {
  uint64_t count = 0;
  for (size_t i = 0; i < bytes.size(); ++count) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    // One bad or cut-off sequence makes the whole string count by bytes, not just the rest of it:
    // E9 20 has a three-byte lead but only two bytes, so the result is 2, while C3 A9 gives 1.
    if (length == 0 || i + length > bytes.size()) return bytes.size();
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return bytes.size();
    i += length;
  }
  return count;
}

// SARIF counts columns in characters; check counts bytes, as editors' error
// lists do. The bytes of the line before the finding are read again from
// its file. Standard input cannot be read again: its findings keep their
// line and byte offset, without a column.
std::optional<uint64_t> CharacterColumn(const nlohmann::json& f) {
  const std::string file = f.value("file", "");
  if (file.empty() || file == "-" || !f.contains("offset") || !f.contains("column"))
    return std::nullopt;
  const auto column = f["column"].get<uint64_t>();
  const auto offset = f["offset"].get<uint64_t>();
  // Columns start at 1, and the line's start, offset - (column - 1), must not fall before the
  // file's. Both subtractions are unsigned and would wrap without this check.
  if (column == 0 || column - 1 > offset) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  // With offset 20 and column 5, the four bytes from offset 16 are read; if they are 61 C3 A9 62
  // they hold three characters, and the column becomes 4. Column 1 reads nothing and stays 1. A
  // file that cannot be opened, or is now too short, fails the read and gives no column.
  std::string before(static_cast<size_t>(column - 1), '\0');
  in.seekg(static_cast<std::streamoff>(offset - (column - 1)));
  if (!in.read(before.data(), static_cast<std::streamsize>(before.size()))) return std::nullopt;
  return Characters(before) + 1;
}

// SARIF's level, and the workflow command, of a finding's severity.
std::string Level(const nlohmann::json& finding) {
  const std::string severity = finding.value("severity", "warning");
  // Any other severity is shown as a warning, so only three values can reach the output.
  return severity == "note" || severity == "error" ? severity : "warning";
}

}  // namespace

std::string FileUri(const std::string& name) {
  if (name == "<stdin>") return "stdin";
  std::string out = name.rfind('/', 0) == 0 ? "file://" : "";
  // The unsigned type matters for bytes from 0x80 up: as a negative char, one would print as more
  // than two hex digits and be cut off in the four-byte buffer.
  for (unsigned char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

nlohmann::json SarifLog(const std::vector<nlohmann::json>& findings, const std::string& version) {
  nlohmann::json rules = nlohmann::json::array(), results = nlohmann::json::array();
  std::map<std::string, size_t> ruleIndex;
  for (const nlohmann::json& f : findings) {
    const std::string code = f.value("code", "");
    if (!ruleIndex.contains(code)) {
      // The index is taken before the push, so it is the position the new rule gets. Later
      // findings with the same code reuse that rule, whose name, help and default level come from
      // the first one.
      ruleIndex[code] = rules.size();
      rules.push_back({{"id", code},
                       {"name", f.value("name", code)},
                       {"shortDescription", {{"text", f.value("name", code)}}},
                       {"help", {{"text", f.value("fix", "")}}},
                       {"defaultConfiguration", {{"level", Level(f)}}}});
    }
    nlohmann::json region = nlohmann::json::object();
    if (f.contains("line")) {
      region = {{"startLine", f["line"]}};
      if (const std::optional<uint64_t> column = CharacterColumn(f))
        region["startColumn"] = *column;
      if (f.contains("offset")) region["byteOffset"] = f["offset"];
    }
    nlohmann::json location = {{"artifactLocation", {{"uri", FileUri(f.value("file", ""))}}}};
    // A finding without a line has no region, and its location then names the file alone.
    if (!region.empty()) location["region"] = region;
    results.push_back({{"ruleId", code},
                       {"ruleIndex", ruleIndex[code]},
                       {"level", Level(f)},
                       {"message", {{"text", Message(f)}}},
                       {"locations", nlohmann::json::array({{{"physicalLocation", location}}})}});
  }
  // columnKind must match the unit Characters counts in. The one-element lists are built with
  // json::array because nlohmann::json otherwise guesses from the braces whether an array or an
  // object is meant.
  return {
      {"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
      {"version", "2.1.0"},
      {"runs",
       nlohmann::json::array(
           {{{"tool", {{"driver", {{"name", "tagtext"}, {"version", version}, {"rules", rules}}}}},
             {"columnKind", "unicodeCodePoints"},
             {"results", results}}})}};
}

std::string GithubLine(const nlohmann::json& f) {
  const std::string level = Level(f);
  // The command for a note is called "notice"; the other levels go by their own names.
  std::string line =
      (level == "note" ? "::notice" : "::" + level) + " file=" + Escaped(f.value("file", ""), true);
  // The column is passed on as the finding gives it, not recounted in characters as SarifLog does.
  if (f.contains("line")) {
    line += ",line=" + std::to_string(f["line"].get<uint64_t>()) +
            ",col=" + std::to_string(f["column"].get<uint64_t>());
  }
  line += ",title=" + Escaped(f.value("code", "") + " " + f.value("name", ""), true);
  return line + "::" + Escaped(Message(f), false);
}

}  // namespace tagtext::tool
