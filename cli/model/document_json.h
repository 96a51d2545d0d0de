// The document model as JSON (docs/document-model.md). Font names come from
// the host's fonts; a font given by name only is found there.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "cli/model/document_model.h"
#include "host/reference_host.h"

namespace tagtext::tool {

nlohmann::ordered_json ToJson(const Document& document, const host::HostSettings& host);
// False with a message that names the JSON path of the fault.
bool FromJson(const nlohmann::json& json, const host::HostSettings& host, Document& document,
              std::string* error);

// One paragraph, for writers and readers that take a paragraph at a time;
// `path` is the paragraph's JSON path in messages.
nlohmann::ordered_json ParagraphToJson(const ModelParagraph& paragraph,
                                       const host::HostSettings& host);
bool ParagraphFromJson(const nlohmann::json& json, const std::string& path,
                       const host::HostSettings& host, ModelParagraph& paragraph,
                       std::string* error);
// False (with a message naming the element under `path`) when the export
// would end the paragraph before its end: an end-of-paragraph code stands
// in its content, as a raw byte, a code element or inside an item. The
// model keeps such a stream; only a file cannot.
bool CheckExportable(const ModelParagraph& paragraph, const std::string& path, std::string* error);
// The same on the paragraph's content already encoded (EncodeContent(content, false)).
bool CheckExportable(const ModelParagraph& paragraph, const std::vector<uint8_t>& content,
                     const std::string& path, std::string* error);
// Where the export will take a paragraph's stream to end: the first
// end-of-paragraph code met stepping over records, item heads and the
// object reference an item may begin with, as the module's export steps;
// the size for none. ExportEndPlain is the byte-by-byte walk, ExportEnd
// the same answer with the fast paths.
size_t ExportEnd(const std::vector<uint8_t>& stream);
size_t ExportEndPlain(const std::vector<uint8_t>& stream);
// The export input of an imported paragraph made straight from its stream,
// moved out of `d`: the bytes of ExportInputFor(ParagraphFromImport(d)), as
// the model keeps every stream whole, without the model paragraph between.
// False, with `d` as it was, where CheckExportable would refuse the
// paragraph (whose message names the element).
bool ExportInputFromImport(host::DeliveredParagraph& d, host::ExportInput& e);
// {"format": "tagtext-document", "version": 1}: a document without its paragraphs.
nlohmann::ordered_json DocumentHeaderJson();

// The letters the model writes for the style bits 1 to 512, and for the
// inherit mask's bits 1 to 32 (each group by its first letter).
inline constexpr char kStyleLetters[] = "IUV^XSO=LA";
inline constexpr char kInheritLetters[] = "IUOXAV";

// The component layout of a colour model, as the listing shows it.
enum class ColourComponents { kTwoWords, kWordTwoBytes, kByteSignedSignedByte, kFourBytes };
inline ColourComponents ColourComponentsOf(uint16_t model) {
  switch (model) {
    case 1:
    case 8:
      return ColourComponents::kTwoWords;
    case 6:
    case 7:
      return ColourComponents::kWordTwoBytes;
    case 12:
      return ColourComponents::kByteSignedSignedByte;
    default:
      return ColourComponents::kFourBytes;
  }
}

// A colour record as the model writes it (model, second, third, components).
nlohmann::json ColourToJson(const ColourRecord& colour);
bool ColourFromJson(const nlohmann::json& json, const std::string& path, ColourRecord& colour,
                    std::string* error);

}  // namespace tagtext::tool
