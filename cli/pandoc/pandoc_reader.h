// The way in from pandoc: pandoc's JSON AST (pandoc-types 1.22, as Debian's
// pandoc writes it with "-t json") becomes the document model, which the
// module's export then writes as tagged text. Headings, custom styles, div
// classes, lists, block quotes and code blocks become tag names through the
// style map; inline structure becomes formatting, items and stream codes.
// What tagged text cannot carry is reported as a loss with its place, never
// dropped silently. docs/pandoc.md gives the whole mapping.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/findings/loss_report.h"
#include "cli/model/document_model.h"
#include "cli/model/host_profile.h"
#include "cli/pandoc/style_map.h"
#include "cli/support/host_text.h"
#include "tagtext/paragraph_stream.h"

namespace tagtext::tool {

// True for pandoc's JSON (an object with "pandoc-api-version").
bool IsPandocJson(const nlohmann::json& json);

// False with a message that names the JSON path of the fault when the AST
// is not pandoc's (or of an API version this reader does not know).
bool DocumentFromPandoc(const nlohmann::json& ast, const StyleMap& map, const ToolProfile& profile,
                        Document& document, std::vector<Loss>& losses, std::string* error);

// The same, handing the paragraphs to `paragraph` as each top-level block
// is read, so that only one block's paragraphs are held at a time.
bool ReadPandoc(const nlohmann::json& ast, const StyleMap& map, const ToolProfile& profile,
                const std::function<void(const ModelParagraph&)>& paragraph,
                std::vector<Loss>& losses, std::string* error);

// The items this bridge gives a meaning: "F" holds a footnote, "X" an
// index entry (its term).
inline constexpr uint8_t kFootnoteItem = TAGTEXT_ITEM_F;
inline constexpr uint8_t kIndexItem = TAGTEXT_ITEM_X;

}  // namespace tagtext::tool
