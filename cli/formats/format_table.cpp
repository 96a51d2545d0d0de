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

constexpr bool kJsonFromStream = TAGTEXT_FAST_PATHS != 0;

// A format pandoc writes: its name, {ext} and the file names that choose it.
constexpr OutputFormat Pandoc(std::string_view name, std::string_view extension,
                              std::array<std::string_view, 3> suffixes = {}) {
  return {name, extension, suffixes, FormatKind::kPandoc, nullptr, false, false};
}

// "html" stands twice: --to html is the preview (the first row found by
// name), a file named .html is pandoc's html.
constexpr std::array kFormats = {
    OutputFormat{"listing", "listing", {}, FormatKind::kOwn, MakeListingWriter, true, true},
    OutputFormat{"json", "json", {}, FormatKind::kOwn, MakeJsonWriter, true, kJsonFromStream},
    OutputFormat{
        "jsonl", "jsonl", {}, FormatKind::kOwn, MakeJsonLinesWriter, true, kJsonFromStream},
    OutputFormat{"html", "html", {}, FormatKind::kOwn, MakeHtmlWriter, true, false},
    OutputFormat{"pandoc", "pandoc.json", {}, FormatKind::kOwn, MakePandocJsonWriter, true, false},
    OutputFormat{"tagtext", "txt", {}, FormatKind::kTaggedText, nullptr, true, false},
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

const OutputFormat* FormatForPath(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (ext.empty()) return nullptr;
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const OutputFormat& f : kFormats)
    if (std::find(f.suffixes.begin(), f.suffixes.end(), ext) != f.suffixes.end()) return &f;
  return nullptr;
}

std::string ExtensionFor(const std::string& name) {
  const OutputFormat* f = FindFormat(name.empty() ? "tagtext" : name);
  return f != nullptr ? std::string(f->extension) : name;
}

}  // namespace tagtext::tool
