// The document as pandoc's JSON AST (pandoc-types 1.22, the pandoc that
// Debian ships), so that pandoc can write it in every format it knows.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/findings/loss_report.h"
#include "cli/model/document_model.h"
#include "cli/model/host_profile.h"
#include "cli/pandoc/style_map.h"

namespace tagtext::tool {

// What a pandoc writer keeps of the spans and headings' attributes that
// the way out writes for what pandoc has no element of (tabs, labels,
// items, codes, fonts, sizes, colours, heading tags).
enum class Carrier {
  kEverything,       // pandoc's JSON and Markdown: classes and attributes
  kHtml,             // HTML and EPUB: the same, but footnotes become links
  kCharacterStyles,  // docx: a span's custom-style alone, as a character style
  kOpenDocument,     // ODT: nothing of them, but a tab as ODT's own (raw opendocument)
  kNothing,          // every other writer (LaTeX, RTF, ...)
};
// The carrier of pandoc's writer `to` (a format value, "+ext" allowed).
Carrier CarrierOf(const std::string& to);

nlohmann::json PandocDocument(const Document& document, const ToolProfile& profile,
                              const StyleMap& map = StyleMap());

// The same document written as the paragraphs arrive: Begin, a Paragraph
// call for each, End. Paragraphs outside tables are written at once; a
// table is held until it closes, and one longer than 4 MB of paragraphs is
// written in parts (splitTables counts them). The paragraphs that make one
// block (a list, a block quote, a run of one tag) are held until it ends,
// to the same bound.
class PandocWriter {
 public:
  explicit PandocWriter(const ToolProfile& profile, const StyleMap& map = StyleMap());
  ~PandocWriter();
  static void Begin(std::string& out);
  void Paragraph(const ModelParagraph& paragraph, std::string& out);
  void End(std::string& out);
  size_t splitTables() const;
  // The page title when no paragraph of the title tag came (pandoc's HTML
  // wants one): the metadata's pagetitle, or with `asTitle` its title (the
  // only one EPUB's writer reads).
  void SetPageTitle(const std::string& utf8, bool asTitle = false);
  // What the writer the document is for keeps (by default, everything): for
  // kCharacterStyles, each span also goes as its character style
  // (cli/pandoc/span_styles.h) and an untagged paragraph as "Body Text".
  void SetCarrier(Carrier carrier);
  // Whether a paragraph of the title tag came (so far).
  bool titled() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What pandoc's writer `to` cannot carry of paragraph `p` (the
// `paragraph`th of the tagged text, from 1), added to `losses` at its
// place: pandoc's Markdown and its JSON carry every span and heading tag
// the way out writes; HTML carries them but turns footnotes into links;
// docx carries the spans as character styles (but for one whose name
// would be too long) and loses heading tags; every other writer (ODT, ...)
// drops the spans' classes and attributes, so tabs, labels, items, codes,
// fonts, sizes and colours, and heading tags.
void WayOutLosses(const std::string& to, const ToolProfile& profile, const StyleMap& map,
                  const ModelParagraph& p, size_t paragraph, std::vector<Loss>& losses);

// The document's own loss, once it is written: an EPUB without a paragraph
// of the title tag is titled `title` (the file's name), which comes back as
// a title paragraph.
void WayOutTitleLoss(const std::string& to, const PandocWriter& writer, const std::string& title,
                     const std::string& titleTag, std::vector<Loss>& losses);

}  // namespace tagtext::tool
