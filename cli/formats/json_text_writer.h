// The document model's JSON text written straight from the model into the
// output buffer, a paragraph at a time, with no JSON value in between. The
// bytes are those of the value writer (ParagraphToJson in
// cli/model/document_json.h) laid out by cli/model/json_layout.h, which stays as the
// plain twin that the tests hold this writer to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cli/model/document_model.h"
#include "host/reference_host.h"

namespace tagtext::tool {

class JsonTextStage;

class JsonTextWriter {
 public:
  explicit JsonTextWriter(const host::HostSettings& host);

  // The document: its header fields, each paragraph as it arrives, the end.
  static void Begin(std::string& out);
  void Paragraph(const ModelParagraph& paragraph, std::string& out);
  void End(std::string& out) const;
  size_t count() const { return count_; }

  // JSON Lines: the header on a line of its own, then a paragraph a line.
  static void LinesHeader(std::string& out);
  void Line(const ModelParagraph& paragraph, std::string& out);

  // The paragraph as Paragraph (`lines`: as Line) writes its model, written
  // straight from the stream the module delivered, with no model built.
  // False, with nothing written, for a stream that holds an item frame:
  // that one goes through the model.
  bool FromStream(const host::DeliveredParagraph& paragraph, bool lines, std::string& out);

 private:
  class StreamContent;

  void ParagraphFields(const ModelParagraph& paragraph, bool spaced, JsonTextStage& out) const;
  static void HeadFields(std::string_view tag, const std::string& label, uint32_t tableFlags,
                         bool spaced, JsonTextStage& out);
  void CompactContent(const std::vector<Element>& content, JsonTextStage& out) const;
  void CompactElement(const Element& element, JsonTextStage& out) const;
  void ItemFields(const Item& item, const size_t* indent, JsonTextStage& out) const;
  void Format(const stream::AttributeState& state, JsonTextStage& out) const;
  void LaidOutContent(const std::vector<Element>& content, size_t indent, JsonTextStage& out) const;
  void LaidOutElement(const Element& element, size_t indent, JsonTextStage& out) const;

  // Each host font's field, `,"font":{...}`, by id: the first font of an
  // id wins, as the value writer's search finds it.
  std::unordered_map<int32_t, std::string> fonts_;
  size_t count_ = 0;
  std::string raw_;  // FromStream's raw bytes waiting, kept for the next paragraph
};

}  // namespace tagtext::tool
