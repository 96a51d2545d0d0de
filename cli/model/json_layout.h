// The JSON document as text: a paragraph's fields on one line, one content
// element per line, so that diffs and line tools see one change a line.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tagtext::tool {

std::string FormatDocumentJson(const nlohmann::ordered_json& document);

// The same text written as the paragraphs arrive: Begin with the document's
// header fields, each paragraph, End.
class JsonDocumentText {
 public:
  static void Begin(const nlohmann::ordered_json& header, std::string& out);
  void Paragraph(const nlohmann::ordered_json& paragraph, std::string& out);
  void End(std::string& out) const;
  size_t count() const { return count_; }

 private:
  size_t count_ = 0;
};

}  // namespace tagtext::tool
