// Findings for code-scanning services and CI: a SARIF 2.1.0 log of check's
// findings (one run, a rule for each code found), and GitHub's workflow
// commands, one annotation a finding.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tagtext::tool {

// The log of the findings, as JsonFinding gives them.
nlohmann::json SarifLog(const std::vector<nlohmann::json>& findings, const std::string& version);

// A file name as a URI reference: a relative path stays relative, an
// absolute one is a file: URI; other than letters, digits and -._~/ every
// byte is percent-encoded.
std::string FileUri(const std::string& name);

// `::warning file=F,line=L,col=C,title=TT200 unknown-code-letter::message`,
// its values escaped as the workflow commands read them.
std::string GithubLine(const nlohmann::json& finding);

}  // namespace tagtext::tool
