// The output formats: one table gives each its name (--to NAME), the
// extension a batch names its outputs with, the file names that choose it,
// who writes it and whether it is written a paragraph at a time. The tool's
// own formats are written through one writer interface; tagged text is the
// export's, and every other row is a format pandoc writes from pandoc's
// JSON. docs/tagtext.1 lists them for the user.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cli/model/document_model.h"
#include "cli/model/host_profile.h"
#include "cli/pandoc/style_map.h"
#include "host/reference_host.h"

namespace tagtext::tool {

// What a writer of the tool's own formats is given.
struct WriterSetup {
  const ToolProfile& profile;
  const StyleMap& map;
  std::string title;  // the input's name as a page shows it ("standard input" for -)
};

// The writer of one of the tool's own formats: it takes the paragraphs as
// the import delivers them and appends its text to `out`.
class FormatWriter {
 public:
  virtual ~FormatWriter() = default;
  virtual void Begin(std::string& out) = 0;
  // A paragraph written straight from the stream the module delivered, on
  // the import's own thread; false, with nothing written, when it goes
  // through the model (Paragraph). Only a format whose row says
  // fromStream is asked.
  virtual bool FromStream(const host::DeliveredParagraph& /*paragraph*/, std::string& /*out*/) {
    return false;
  }
  virtual void Paragraph(const ModelParagraph& paragraph, std::string& out) = 0;
  virtual void End(const host::ImportRecord& record, std::string& out) = 0;
  // A warning for the user once the end is written, or "".
  virtual std::string Warning() const { return ""; }
};

using MakeWriter = std::unique_ptr<FormatWriter> (*)(const WriterSetup& setup);

enum class FormatKind : uint8_t {
  kOwn,         // the tool's writer (make)
  kTaggedText,  // the export's tagged text (convert)
  kPandoc,      // pandoc writes it from pandoc's JSON
};

struct OutputFormat {
  std::string_view name;       // as --to names it, and as pandoc is told it
  std::string_view extension;  // {ext} of a batch's output names
  // The file names (lower case) that choose the format when no --to does;
  // the tool's own formats are chosen by --to only.
  std::array<std::string_view, 3> suffixes;
  FormatKind kind;
  MakeWriter make;  // kOwn only
  // Written a paragraph at a time as the import delivers them (pandoc's
  // formats wait for the whole document).
  bool streams;
  // The writer takes the delivered streams themselves where it can
  // (FormatWriter::FromStream), with no model built.
  bool fromStream;
  // What --to's help says after the name of one of the tool's own ("" for
  // nothing).
  std::string_view helpNote;
};

// Every row, the tool's own formats first.
std::span<const OutputFormat> OutputFormats();

// The row of --to `name`, or nullptr for none. "html" is the preview.
const OutputFormat* FindFormat(std::string_view name);

// The row that a file named `path` chooses by its name's end (any case), or
// nullptr for none: ".json" the document model, ".jsonl" its lines,
// ".pandoc.json" pandoc's JSON, ".listing" the listing, ".txt" tagged text,
// and the extensions of pandoc's formats (".html" is pandoc's html; the
// preview is --to html only). convert reads its input side by the same
// names, and a batch names its outputs by the rows' extensions.
const OutputFormat* FormatForPath(const std::string& path);

// Why nothing here writes a file named `path` (--to `to`, when given), or
// "" when something does: a .pdf, a .doc.
std::string_view NoWriterFor(const std::string& path, const std::string& to);

// The extension a batch gives the outputs of --to `name` ("" is tagged
// text); a name without a row is its own extension.
std::string ExtensionFor(const std::string& name);

}  // namespace tagtext::tool
