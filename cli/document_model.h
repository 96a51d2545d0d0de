// The document model: paragraph streams as a tree of content elements, and
// that tree as JSON. Every byte of a stream has exactly one place in the
// tree, so stream -> model -> JSON -> model -> stream gives the same bytes,
// for any bytes at all; what the readable kinds cannot carry goes into raw
// elements.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "host/reference_host.h"
#include "stream/stream.h"

namespace tagtext::tool {

struct Element;

struct Item {
  uint8_t code = 0;
  std::vector<Element> content;  // the counted content (or all of it, with an explicit length)
  // Set when itemLength is not one more than the bytes of `content`: a
  // frame whose counted end falls inside an element or lies past its item end.
  std::optional<uint16_t> length;
  std::optional<uint32_t>
      padding;                 // zero bytes after `content`; unset: as the importer writes them
  std::vector<Element> after;  // between the padding and the item end
  bool open = false;           // no item end: a cut paragraph left the frame open
};

struct Element {
  enum class Kind { kText, kCode, kFormat, kItem, kObject, kRaw };
  Kind kind = Kind::kText;
  std::string bytes;               // kText: characters 32-255; kRaw: any bytes
  uint8_t code = 0;                // kCode: the stream code
  stream::AttributeState state{};  // kFormat
  uint32_t handle = 0;             // kObject
  std::vector<Item> item;          // kItem: exactly one
};

struct ModelParagraph {
  std::string tag;  // as the module passes it, marker byte included
  std::string label;
  uint32_t tableFlags = 0;
  std::vector<Element> content;  // the stream without its final end-of-paragraph code
  bool terminated = true;        // false: the stream did not end with the end-of-paragraph code
};

struct Document {
  std::vector<ModelParagraph> paragraphs;
};

// Streams and the model.
std::vector<Element> ParseContent(const uint8_t* bytes, size_t length, bool* terminated);
std::vector<uint8_t> EncodeContent(const std::vector<Element>& content, bool terminated = true);
// The padding the importer writes after an item's counted content, and the
// item letter the import reads (0 for codes past the table).
using stream::ItemLetter;
using stream::ItemPadding;

// Import records and export input.
Document FromImport(const host::ImportRecord& record);
std::vector<host::ExportInput> ToExportInput(const Document& document);

// Text: the host's Windows-1252 and UTF-8. Bytes 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D, which have no character there, become U+0081 and so on.
std::string Utf8FromHost(const std::string& bytes);
// False when a character has no host byte (or the text is not UTF-8).
bool HostFromUtf8(const std::string& text, std::string& bytes, std::string* what);

// JSON. Font names come from the host's fonts; a font given by name only is
// found there.
nlohmann::ordered_json ToJson(const Document& document, const host::HostSettings& host);
// The document as text: a paragraph's fields on one line, one content
// element per line.
std::string FormatDocumentJson(const nlohmann::ordered_json& document);
// False with a message that names the JSON path of the fault.
bool FromJson(const nlohmann::json& json, const host::HostSettings& host, Document& document,
              std::string* error);
// Parses JSON text; parse faults are given as line and column.
bool ParseJsonText(const std::string& text, nlohmann::json& json, std::string* error);

// A colour record as the model writes it (model, second, third, components).
nlohmann::json ColourToJson(const ColourRecord& colour);
bool ColourFromJson(const nlohmann::json& json, const std::string& path, ColourRecord& colour,
                    std::string* error);

// Names of the things the model shows.
const char* CodeName(uint8_t code);  // nullptr for bytes without a name
using stream::TableTagName;          // nullptr unless exactly one table-tag bit

}  // namespace tagtext::tool
