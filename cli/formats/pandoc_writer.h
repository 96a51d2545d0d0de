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
  // wants one): the metadata's pagetitle.
  void SetPageTitle(const std::string& utf8);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What pandoc's writer `to` cannot carry of paragraph `p` (the
// `paragraph`th of the tagged text, from 1), added to `losses` at its
// place: pandoc's Markdown and its JSON carry every span the way out
// writes; HTML carries them but turns footnotes into links; every other
// writer (docx, ODT, ...) drops the spans' classes and attributes, so tabs,
// labels, items, codes, fonts, sizes and colours.
void WayOutLosses(const std::string& to, const ToolProfile& profile, const StyleMap& map,
                  const ModelParagraph& p, size_t paragraph, std::vector<Loss>& losses);

}  // namespace tagtext::tool
