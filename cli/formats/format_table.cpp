#include "cli/formats/format_table.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tagtext::tool {

// The writers of the tool's own formats, each defined in its writer's file.
std::unique_ptr<FormatWriter> MakeListingWriter(const WriterSetup& setup);
std::unique_ptr<FormatWriter> MakeJsonWriter(const WriterSetup& setup);
std::unique_ptr<FormatWriter> MakeJsonLinesWriter(const WriterSetup& setup);
std::unique_ptr<FormatWriter> MakeHtmlWriter(const WriterSetup& setup);
std::unique_ptr<FormatWriter> MakePandocJsonWriter(const WriterSetup& setup);

namespace {

// The writers that take the delivered streams (JSON, JSON Lines, HTML), with
// the fast paths; without them everything goes through the model.
constexpr bool kJsonFromStream = TAGTEXT_FAST_PATHS != 0;

// A format pandoc writes: its name, {ext} and the file names that choose it.
constexpr OutputFormat Pandoc(std::string_view name, std::string_view extension,
                              std::array<std::string_view, 3> suffixes = {}) {
  return {name, extension, suffixes, FormatKind::kPandoc, nullptr, false, false, ""};
}

// "html" stands twice: --to html is the preview (the first row found by
// name), a file named .html is pandoc's html.
constexpr std::array kFormats = {
    OutputFormat{"listing",
                 "listing",
                 {".listing"},
                 FormatKind::kOwn,
                 MakeListingWriter,
                 true,
                 true,
                 "(the default)"},
    OutputFormat{
        "json", "json", {".json"}, FormatKind::kOwn, MakeJsonWriter, true, kJsonFromStream, ""},
    OutputFormat{"jsonl",
                 "jsonl",
                 {".jsonl"},
                 FormatKind::kOwn,
                 MakeJsonLinesWriter,
                 true,
                 kJsonFromStream,
                 ""},
    OutputFormat{"html",
                 "html",
                 {},
                 FormatKind::kOwn,
                 MakeHtmlWriter,
                 true,
                 kJsonFromStream,
                 "(the preview)"},
    OutputFormat{"pandoc",
                 "pandoc.json",
                 {".pandoc.json"},
                 FormatKind::kOwn,
                 MakePandocJsonWriter,
                 true,
                 false,
                 "(pandoc\'s JSON)"},
    OutputFormat{"tagtext", "txt", {".txt"}, FormatKind::kTaggedText, nullptr, true, false, ""},
    Pandoc("markdown", "md", {".md", ".markdown"}),
    Pandoc("gfm", "md"),
    Pandoc("commonmark", "md"),
    Pandoc("html5", "html"),
    Pandoc("html", "html", {".html", ".htm", ".xhtml"}),
    Pandoc("latex", "tex", {".tex", ".latex"}),
    Pandoc("plain", "txt"),
    Pandoc("docbook", "xml", {".xml", ".dbk"}),
    Pandoc("docx", "docx", {".docx"}),
    Pandoc("odt", "odt", {".odt"}),
    Pandoc("rtf", "rtf", {".rtf"}),
    Pandoc("epub", "epub", {".epub"}),
    Pandoc("org", "org", {".org"}),
    Pandoc("rst", "rst", {".rst"}),
    Pandoc("textile", "textile", {".textile"}),
    Pandoc("fb2", "fb2", {".fb2"}),
    Pandoc("ipynb", "ipynb", {".ipynb"}),
    Pandoc("opml", "opml", {".opml"}),
    Pandoc("mediawiki", "mediawiki", {".wiki"}),
    Pandoc("muse", "muse", {".muse"}),
    Pandoc("asciidoc", "asciidoc", {".adoc"}),
    Pandoc("pptx", "pptx", {".pptx"}),
    Pandoc("icml", "icml", {".icml"}),
    Pandoc("texinfo", "texinfo", {".texi"}),
    Pandoc("ms", "ms", {".ms"}),
    Pandoc("man", "man", {".1"}),
    Pandoc("t2t", "t2t", {".txt2tags"}),
};

}  // namespace

std::span<const OutputFormat> OutputFormats() { return kFormats; }

const OutputFormat* FindFormat(std::string_view name) {
  for (const OutputFormat& f : kFormats)
    if (f.name == name) return &f;
  return nullptr;
}

namespace {

// The file's name in lower case.
std::string LowerName(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool EndsWith(const std::string& name, std::string_view suffix) {
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Names a user would expect a document of, which nothing here writes.
struct Unwritten {
  std::string_view suffix, name, why;
};
constexpr Unwritten kUnwritten[] = {
    {".pdf", "pdf",
     "pandoc makes a PDF only through a PDF engine (LaTeX), which tagtext does not run; write "
     ".docx, .odt, .html or .tex and make the PDF from that"},
    {".doc", "doc", "pandoc writes no .doc (Word's old format); write .docx"},
};

}  // namespace

const OutputFormat* FormatForPath(const std::string& path) {
  const std::string name = LowerName(path);
  // The longest suffix wins: "a.pandoc.json" is pandoc's JSON, "a.json" the model.
  const OutputFormat* best = nullptr;
  size_t length = 0;
  for (const OutputFormat& f : kFormats)
    for (std::string_view suffix : f.suffixes)
      if (!suffix.empty() && suffix.size() > length && EndsWith(name, suffix)) {
        best = &f;
        length = suffix.size();
      }
  return best;
}

std::string_view NoWriterFor(const std::string& path, const std::string& to) {
  const std::string name = LowerName(path);
  for (const Unwritten& u : kUnwritten)
    if (to.empty() ? EndsWith(name, u.suffix) : to.substr(0, to.find_first_of("+-")) == u.name)
      return u.why;
  return {};
}

std::string ExtensionFor(const std::string& name) {
  const OutputFormat* f = FindFormat(name.empty() ? "tagtext" : name);
  return f != nullptr ? std::string(f->extension) : name;
}

}  // namespace tagtext::tool
