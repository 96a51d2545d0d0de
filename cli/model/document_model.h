// The document model: paragraph streams as a tree of content elements.
// Every byte of a stream has exactly one place in the tree, so stream ->
// model -> stream gives the same bytes, for any bytes at all; what the
// readable kinds cannot carry goes into raw elements. The JSON form is in
// cli/model/document_json.h, its text layout in cli/model/json_layout.h, host texts in
// cli/support/host_text.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/reference_host.h"
#include "stream/stream.h"
#include "stream/vocabulary.h"

namespace tagtext::tool {

// The byte a tag name starts with when the paragraph came with a marker
// rather than a name: the host's default tag, or the style header.
inline constexpr char kDefaultTagMarkerByte = static_cast<char>(stream::kDefaultTagMarker);
inline constexpr char kHeaderMarkerByte = static_cast<char>(stream::kHeaderMarker);
// True for a tag name that starts with one of the two markers.
inline bool StartsWithTagMarker(std::string_view tag) {
  return !tag.empty() && (tag[0] == kDefaultTagMarkerByte || tag[0] == kHeaderMarkerByte);
}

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

// Items nested deeper than this are kept as raw frame heads and flat
// content: a stream may hold thousands of item begins, and the model's
// readers and writers recurse once per level.
constexpr int kMaxItemDepth = 200;

// Streams and the model.
std::vector<Element> ParseContent(const uint8_t* bytes, size_t length, bool* terminated);
std::vector<uint8_t> EncodeContent(const std::vector<Element>& content, bool terminated = true);
// Whether an attribute record is shown as the formatting it carries, set in
// `state`; a record that is not is kept as raw bytes.
bool ReadableRecord(const uint8_t* record, stream::AttributeState& state);
// The bytes `content` encodes to.
size_t EncodedSize(const std::vector<Element>& content);
// The padding the importer writes after an item's counted content, and the
// item letter the import reads (0 for codes past the table).
using stream::ItemLetter;
using stream::ItemPadding;

// The first words of a paragraph's text (UTF-8), to name it where a number
// alone would not find it: up to six words and 40 bytes, "..." when cut.
std::string FirstWords(const ModelParagraph& paragraph);

// Import records and export input, a paragraph at a time and whole.
ModelParagraph ParagraphFromImport(const host::DeliveredParagraph& paragraph);
host::ExportInput ExportInputFor(const ModelParagraph& paragraph);
Document FromImport(const host::ImportRecord& record);
std::vector<host::ExportInput> ToExportInput(const Document& document);

// Names of the things the model shows.
const char* CodeName(uint8_t code);                // nullptr for bytes without a name
using stream::TableTagName;                        // nullptr unless exactly one table-tag bit
int CodeByName(const std::string& name);           // -1 for a name CodeName never gives
uint32_t TableTagByName(const std::string& name);  // 0 for an unknown name
int ItemCodeByLetter(char letter);                 // -1 for a letter of no item

}  // namespace tagtext::tool
