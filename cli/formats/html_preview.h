// The HTML preview: one self-contained page (no scripts, no external
// resources) that shows the document as a reader would see it. Every piece
// of file content is escaped; tag names reach class names only through a
// character whitelist, font names reach CSS only as letters, digits and blanks.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cli/model/document_model.h"
#include "cli/model/host_profile.h"
#include "cli/pandoc/style_map.h"
#include "host/reference_host.h"

namespace tagtext::tool {

// Tags become the structure the style map gives them, as the pandoc bridge
// reads them: its heading tags and the profile's heading and title tags as
// headings, its block quote tag as a block quote, its code block tag as code.
std::string HtmlPreview(const Document& document, const ToolProfile& profile,
                        const std::string& title, const StyleMap& map = StyleMap());

// The same page written as the paragraphs arrive; nothing is held, tables
// included.
class HtmlWriter {
 public:
  explicit HtmlWriter(const ToolProfile& profile, const StyleMap& map = StyleMap());
  ~HtmlWriter();
  static void Begin(const std::string& title, std::string& out);
  void Paragraph(const ModelParagraph& paragraph, std::string& out);
  // The paragraph as Paragraph writes its model, written straight from the
  // stream the module delivered. False, with nothing written, for a stream
  // that holds an item frame: that one goes through the model (Paragraph).
  bool FromStream(const host::DeliveredParagraph& paragraph, std::string& out);
  void End(std::string& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Text as HTML character data or attribute value: & < > " ' escaped, and
// characters that HTML does not allow as text shown as U+FFFD.
std::string EscapeHtml(const std::string& utf8);
// Host text as HTML, appended: what EscapeHtml makes of its UTF-8, in one
// pass over the host bytes.
void AppendHtmlFromHost(std::string_view hostBytes, std::string& out);
// A tag name as a class name: "tag-" and the name with every character
// outside A-Z a-z 0-9 - _ as "_".
std::string TagClass(const std::string& hostTag);

}  // namespace tagtext::tool
