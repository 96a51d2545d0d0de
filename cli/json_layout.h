// The JSON document as text: a paragraph's fields on one line, one content
// element per line, so that diffs and line tools see one change a line.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tagtext::tool {

std::string FormatDocumentJson(const nlohmann::ordered_json& document);

}  // namespace tagtext::tool
