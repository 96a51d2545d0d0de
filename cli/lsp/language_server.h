// `tagtext lsp`: a language server for tagged text over standard input and
// output (JSON-RPC with Content-Length headers). It holds the open documents
// and answers for them: the module's findings as diagnostics (the places,
// codes and messages of `check`), hover, the paragraphs as document symbols,
// completion of tags, fonts, colours and item letters, and quick fixes for
// the findings that have a mechanical one.
#pragma once

#include <iosfwd>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/findings/findings_report.h"
#include "cli/model/host_profile.h"
#include "cli/run/style_check.h"
#include "cli/support/input_text.h"

namespace tagtext::tool::lsp {

struct ServerSettings {
  ToolProfile profile;
  InputOptions input;
  StyleList styles;  // checked and offered when given
};

class LanguageServer {
 public:
  explicit LanguageServer(ServerSettings settings) : settings_(std::move(settings)) {}

  // One message in, the messages to send back (a response, notifications).
  std::vector<nlohmann::json> Handle(const nlohmann::json& message);
  bool exited() const { return exited_; }
  // 0 after a shutdown request, 1 for an exit without one.
  int exitCode() const { return shutdown_ ? 0 : 1; }

 private:
  struct Document {
    std::string text;  // UTF-8, as the editor holds it
    std::vector<Report> reports;
    std::string error;  // the import could not be run
  };

  nlohmann::json Dispatch(const std::string& method, const nlohmann::json& params,
                          std::vector<nlohmann::json>& out);
  void Check(const std::string& uri, std::vector<nlohmann::json>& out);
  static nlohmann::json Diagnostics(const Document& document);
  nlohmann::json Hover(const Document& document, const nlohmann::json& params) const;
  nlohmann::json Symbols(const Document& document) const;
  nlohmann::json Completion(const Document& document, const nlohmann::json& params) const;
  static nlohmann::json CodeActions(const std::string& uri, const Document& document,
                                    const nlohmann::json& params);

  ServerSettings settings_;
  std::map<std::string, Document> documents_;
  bool initialized_ = false;
  bool shutdown_ = false;
  bool exited_ = false;
};

// Reads messages from `in` and writes the answers to `out` until the client
// says exit or `in` ends; gives the exit code.
int RunLanguageServer(std::istream& in, std::ostream& out, const ServerSettings& settings);

}  // namespace tagtext::tool::lsp
