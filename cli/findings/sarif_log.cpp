#include "cli/findings/sarif_log.h"

#include <cstdio>
#include <map>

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

// SARIF's level, and the workflow command, of a finding's severity.
std::string Level(const nlohmann::json& finding) {
  const std::string severity = finding.value("severity", "warning");
  return severity == "note" || severity == "error" ? severity : "warning";
}

}  // namespace

std::string FileUri(const std::string& name) {
  if (name == "<stdin>") return "stdin";
  std::string out = name.rfind('/', 0) == 0 ? "file://" : "";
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
      ruleIndex[code] = rules.size();
      rules.push_back({{"id", code},
                       {"name", f.value("name", code)},
                       {"shortDescription", {{"text", f.value("name", code)}}},
                       {"help", {{"text", f.value("fix", "")}}},
                       {"defaultConfiguration", {{"level", Level(f)}}}});
    }
    nlohmann::json region = nlohmann::json::object();
    if (f.contains("line")) {
      region = {{"startLine", f["line"]}, {"startColumn", f["column"]}};
      if (f.contains("offset")) region["byteOffset"] = f["offset"];
    }
    nlohmann::json location = {{"artifactLocation", {{"uri", FileUri(f.value("file", ""))}}}};
    if (!region.empty()) location["region"] = region;
    results.push_back({{"ruleId", code},
                       {"ruleIndex", ruleIndex[code]},
                       {"level", Level(f)},
                       {"message", {{"text", Message(f)}}},
                       {"locations", nlohmann::json::array({{{"physicalLocation", location}}})}});
  }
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
  std::string line =
      (level == "note" ? "::notice" : "::" + level) + " file=" + Escaped(f.value("file", ""), true);
  if (f.contains("line")) {
    line += ",line=" + std::to_string(f["line"].get<uint64_t>()) +
            ",col=" + std::to_string(f["column"].get<uint64_t>());
  }
  line += ",title=" + Escaped(f.value("code", "") + " " + f.value("name", ""), true);
  return line + "::" + Escaped(Message(f), false);
}

}  // namespace tagtext::tool
