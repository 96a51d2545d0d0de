// The listing: each delivered paragraph in the stream notation, numbered,
// and what the import's end said.
#include "cli/formats/format_table.h"
#include "host/notation.h"

namespace tagtext::tool {

namespace {

class ListingWriter : public FormatWriter {
 public:
  void Begin(std::string& /*out*/) override {}
  bool FromStream(const host::DeliveredParagraph& paragraph, std::string& out) override {
    host::AppendListingParagraph(++count_, paragraph, out);
    return true;
  }
  // Never called: the listing is written from the streams alone, and its
  // FromStream takes every one.
  void Paragraph(const ModelParagraph& /*paragraph*/, std::string& /*out*/) override {}
  void End(const host::ImportRecord& record, std::string& out) override {
    out += host::FormatListingEnd(record);
  }

 private:
  size_t count_ = 0;
};

}  // namespace

std::unique_ptr<FormatWriter> MakeListingWriter(const WriterSetup& /*setup*/) {
  return std::make_unique<ListingWriter>();
}

}  // namespace tagtext::tool
