// The host profile: a JSON file that sets what the reference host answers
// the module (default tag, quotes and dash, char-set classes, fonts, colour
// palette, object and reference texts, job options), plus which tags the
// tool's writers treat as headings. Every key given replaces that part of
// the reference host's defaults; keys left out keep them.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "host/reference_host.h"

namespace tagtext::tool {

struct ToolProfile {
  host::HostSettings host;
  std::map<std::string, int> headings = {{"Heading", 1}};  // tag name (host bytes) -> level 1-6
  // The tag whose first paragraph is the document's title for the pandoc
  // writer (its metadata title); "" marks none.
  std::string titleTag = "Title";
};

// False with a message that names the JSON path of the fault.
bool ApplyHostProfile(const nlohmann::json& json, ToolProfile& profile, std::string* error);

// The reference host's defaults, as a profile document.
nlohmann::json DefaultProfileJson();

}  // namespace tagtext::tool
