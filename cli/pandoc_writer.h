// The document as pandoc's JSON AST (pandoc-types 1.22, the pandoc that
// Debian ships), so that pandoc can write it in every format it knows.
#pragma once

#include <nlohmann/json.hpp>

#include "cli/document_model.h"
#include "cli/host_profile.h"
#include "cli/style_map.h"

namespace tagtext::tool {

nlohmann::json PandocDocument(const Document& document, const ToolProfile& profile,
                              const StyleMap& map = StyleMap());

}  // namespace tagtext::tool
