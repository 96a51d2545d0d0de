// What the language server says a construct does, for a hover: each letter
// and value of a code group, an item's kind, a tag's style, in the words of
// the format's description, with the host profile's fonts and colours.
#pragma once

#include <string>

#include "cli/model/host_profile.h"
#include "cli/support/text_places.h"

namespace tagtext::tool::lsp {

struct MeaningContext {
  const ToolProfile& profile;
  bool styleHeader = false;  // the document starts with the style header
};

// Markdown; "" when there is nothing to say.
std::string Meaning(const Token& token, const std::string& text, const Paragraph* paragraph,
                    const MeaningContext& context);

// One line each, for completion: what an item letter is.
std::string ItemSummary(char letter);

// The host's font of `name` (host bytes) or of `number`; nullptr for none.
const host::HostFont* FontNamed(const host::HostSettings& host, const std::string& name);
const host::HostFont* FontNumbered(const host::HostSettings& host, int number);
// "model 5, components 0,0,255,0": a colour record as the profile gives it.
std::string ColourText(const ColourRecord& record);

}  // namespace tagtext::tool::lsp
