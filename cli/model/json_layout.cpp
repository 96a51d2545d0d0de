// The JSON document as text, laid out for people and for line tools: a
// paragraph's fields on one line, one content element per line.
#include "cli/model/json_layout.h"

namespace tagtext::tool {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

// One content element per line; an item too long for one line opens its
// content lists on lines of their own.
void WriteContent(const ojson& list, const std::string& indent, std::string& out);

void WriteElement(const ojson& e, const std::string& indent, std::string& out) {
  // The strict handler makes dump throw on text that is not valid UTF-8 instead of replacing or
  // dropping bytes.
  std::string flat = e.dump(-1, ' ', false, json::error_handler_t::strict);
  // The limit counts bytes, indent included: with an indent of 8, an item of 102 bytes stays on
  // one line and one of 103 is opened. Other kinds stay on one line at any length.
  if (flat.size() + indent.size() <= 110 || e.value("kind", "") != "item") {
    out += indent + flat;
    return;
  }
  out += indent + "{";
  bool first = true;
  for (auto it = e.begin(); it != e.end(); ++it) {
    out += first ? "" : ", ";
    first = false;
    out += ojson(it.key()).dump() + ": ";
    if (it.value().is_array()) {
      // Recurses through WriteElement, two columns deeper for each nested item.
      WriteContent(it.value(), indent + "  ", out);
    } else {
      out += it.value().dump();
    }
  }
  out += "}";
}

void WriteContent(const ojson& list, const std::string& indent, std::string& out) {
  if (list.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (size_t i = 0; i < list.size(); ++i) {
    WriteElement(list[i], indent, out);
    out += i + 1 < list.size() ? ",\n" : "\n";
  }
  // The closing bracket stands two columns left of the elements, so `indent` must hold at least
  // two spaces.
  out += indent.substr(0, indent.size() - 2) + "]";
}

}  // namespace

void JsonDocumentText::Paragraph(const ojson& p, std::string& out) {
  // The separator goes before each paragraph, so the writer needs no knowledge of which is last.
  // The count is never reset: each document needs its own object.
  out += count_++ == 0 ? "\n    {" : ",\n    {";
  bool first = true;
  for (auto f = p.begin(); f != p.end(); ++f) {
    out += first ? "" : ", ";
    first = false;
    out += ojson(f.key()).dump() + ": ";
    if (f.key() == "content" && f.value().is_array()) {
      WriteContent(f.value(), "        ", out);
    } else {
      out += f.value().dump();
    }
  }
  out += "}";
}

// Without paragraphs the bracket closes on the line where Begin opened it.
void JsonDocumentText::End(std::string& out) const { out += count_ == 0 ? "]\n}\n" : "\n  ]\n}\n"; }

std::string FormatDocumentJson(const ojson& document) {
  std::string out = "{\n";
  for (auto it = document.begin(); it != document.end(); ++it) {
    if (it != document.begin()) out += ",\n";
    out += "  " + ojson(it.key()).dump() + ": ";
    if (it.key() != "paragraphs" || !it.value().is_array()) {
      out += it.value().dump();
      continue;
    }
    out += "[";
    JsonDocumentText text;
    for (const ojson& p : it.value()) text.Paragraph(p, out);
    out += text.count() == 0 ? "]" : "\n  ]";
  }
  return out + "\n}\n";
}

// Every header field ends in a comma because the paragraphs list always follows. The header must
// not hold a "paragraphs" key itself, or the key would appear twice.
void JsonDocumentText::Begin(const ojson& header, std::string& out) {
  out += "{\n";
  for (auto it = header.begin(); it != header.end(); ++it)
    out += "  " + ojson(it.key()).dump() + ": " + it.value().dump() + ",\n";
  out += "  \"paragraphs\": [";
}

}  // namespace tagtext::tool
