// The style map: which tag names and which formatting pandoc's structure
// becomes in tagged text (headings, block quotes, lists, custom styles and
// div classes, the code font), and which structure the tags become again on
// the way out. The default map turns a plain Markdown or docx file into
// sensible tagged text without a map of one's own; a map file replaces the
// parts it names and keeps the rest. Tag names here are UTF-8.
#pragma once

#include <array>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tagtext::tool {

// Formatting that a character style (a Span's custom-style) stands for.
struct MappedFormat {
  bool bold = false, italic = false, underline = false, strikeout = false, superscript = false,
       subscript = false, smallCaps = false;
  std::string font;            // "" keeps the font
  std::optional<double> size;  // in points
  std::string colour;          // "#rrggbb", "" keeps the colour
};

struct StyleMap {
  std::string paragraph;  // a paragraph without a style; "" is untagged (the host's default)
  std::array<std::string, 6> headings = {"Heading 1", "Heading 2", "Heading 3",
                                         "Heading 4", "Heading 5", "Heading 6"};
  std::string blockQuote = "Block Text";
  std::string codeBlock = "Source Code";
  std::vector<std::string> bulletList = {"List Bullet", "List Bullet 2", "List Bullet 3"};
  std::vector<std::string> orderedList = {"List Number", "List Number 2", "List Number 3"};
  std::string listContinue = "List Continue";  // the later blocks of a list item
  std::string definitionTerm = "Definition Term";
  std::string definition = "Definition";
  std::string caption = "Table Caption";
  std::string bullet = "\u2022";  // the marker text of a bullet item, followed by a tab
  std::string codeFont = "Courier";
  // custom-style of a Div (a paragraph style) or a Div's class -> tag name;
  // a style or class not listed becomes the tag of its own name.
  std::map<std::string, std::string> styles;
  // custom-style of a Span (a character style) -> formatting; a character
  // style not listed is reported and its text kept unformatted.
  std::map<std::string, MappedFormat> characterStyles;

  // The tag a list of `depth` (from 0) uses: the deepest listed for deeper lists.
  const std::string& ListTag(bool ordered, size_t depth) const;
  // The heading level 1-6 a tag stands for, or 0.
  int HeadingLevel(const std::string& tag) const;
};

// False with a message that names the JSON path of the fault.
bool ApplyStyleMap(const nlohmann::json& json, StyleMap& map, std::string* error);

// The default map as a style map document.
nlohmann::json DefaultStyleMapJson();

}  // namespace tagtext::tool
