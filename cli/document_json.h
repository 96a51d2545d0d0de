// The document model as JSON (docs/document-model.md). Font names come from
// the host's fonts; a font given by name only is found there.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/document_model.h"
#include "host/reference_host.h"

namespace tagtext::tool {

nlohmann::ordered_json ToJson(const Document& document, const host::HostSettings& host);
// False with a message that names the JSON path of the fault.
bool FromJson(const nlohmann::json& json, const host::HostSettings& host, Document& document,
              std::string* error);
// Parses JSON text; parse faults are given as line and column.
bool ParseJsonText(const std::string& text, nlohmann::json& json, std::string* error);

// A colour record as the model writes it (model, second, third, components).
nlohmann::json ColourToJson(const ColourRecord& colour);
bool ColourFromJson(const nlohmann::json& json, const std::string& path, ColourRecord& colour,
                    std::string* error);

}  // namespace tagtext::tool
