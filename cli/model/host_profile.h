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

// The tool's own defaults lose nothing: a document exported and imported
// with them comes back whole. They differ from the host's in three places:
// - no default tag name: the import skips no paragraph for its tag (the
//   name held is one no file can spell, since a tag name never holds a
//   control byte);
// - char-set class 0 for every tag and for the text fonts: straight quotes
//   and double hyphens stay as written, where class 1 would make them the
//   host's typographic characters, which a straight quote of a document
//   would then not come back as;
// - export doubles literal "<" and ">", which the import reads back as one.
// The host's exact behaviour is the profile "exact" (--host exact).
host::HostSettings LosslessHostSettings();
inline constexpr char kNoDefaultTag[] = "\x1F";

struct ToolProfile {
  host::HostSettings host = LosslessHostSettings();
  std::map<std::string, int> headings = {{"Heading", 1}};  // tag name (host bytes) -> level 1-6
  // The tag whose first paragraph is the document's title for the pandoc
  // writer (its metadata title); "" marks none.
  std::string titleTag = "Title";
};

// False with a message that names the JSON path of the fault.
bool ApplyHostProfile(const nlohmann::json& json, ToolProfile& profile, std::string* error);

// The tool's defaults, as a profile document.
nlohmann::json DefaultProfileJson();

// The host's exact behaviour: the reference host's defaults.
ToolProfile ExactHostProfile();

}  // namespace tagtext::tool
