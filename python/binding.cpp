// The Python package's native part: the tool's own import, export, check
// and writers over bytes, each call a job of its own, run with the GIL
// released so that threads run side by side. Python's side (tagtext/) turns
// the results into its types and raises the errors.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/findings/findings_report.h"
#include "cli/formats/html_preview.h"
#include "cli/formats/json_text_writer.h"
#include "cli/model/document_json.h"
#include "cli/model/document_model.h"
#include "cli/model/host_profile.h"
#include "cli/run/check.h"
#include "cli/run/module_input.h"
#include "cli/support/host_text.h"
#include "cli/support/output.h"
#include "host/finding_collector.h"
#include "host/notation.h"
#include "host/reference_host.h"

namespace py = pybind11;

namespace tagtext::python {
namespace {

using tool::ToolProfile;

// A fault the tool would name: its message and the place it names (a file,
// a JSON path, "" for none). Raised in Python as tagtext.TagtextError.
struct ToolError {
  std::string message;
  std::string place;
};

// nlohmann's JSON as Python's objects, and back.
py::object ToPython(const nlohmann::ordered_json& j) {
  switch (j.type()) {
    case nlohmann::ordered_json::value_t::null:
      return py::none();
    case nlohmann::ordered_json::value_t::boolean:
      return py::bool_(j.get<bool>());
    case nlohmann::ordered_json::value_t::number_integer:
      return py::int_(j.get<int64_t>());
    case nlohmann::ordered_json::value_t::number_unsigned:
      return py::int_(j.get<uint64_t>());
    case nlohmann::ordered_json::value_t::number_float:
      return py::float_(j.get<double>());
    case nlohmann::ordered_json::value_t::string:
      return py::str(j.get_ref<const std::string&>());
    case nlohmann::ordered_json::value_t::array: {
      py::list list;
      for (const auto& e : j) list.append(ToPython(e));
      return list;
    }
    case nlohmann::ordered_json::value_t::object: {
      py::dict dict;
      for (const auto& [key, value] : j.items()) dict[py::str(key)] = ToPython(value);
      return dict;
    }
    default:
      return py::none();
  }
}

// The options every call takes, as Python hands them.
struct CallOptions {
  ToolProfile profile;
  tool::InputOptions input;
  std::string name;  // what findings and errors name
};

CallOptions MakeOptions(const std::string& profileJson, bool exact, bool plain,
                        bool doubledBrackets, const std::string* defaultTag,
                        const std::string& encoding, const std::string& lineEnds,
                        const std::string& eofMark, const std::string& name) {
  CallOptions o;
  o.name = name;
  if (exact) o.profile = tool::ExactHostProfile();
  if (!profileJson.empty()) {
    nlohmann::json j = nlohmann::json::parse(profileJson, nullptr, false);
    std::string error;
    if (j.is_discarded()) throw ToolError{"the host profile is not JSON", "host"};
    if (!tool::ApplyHostProfile(j, o.profile, &error)) throw ToolError{error, "host"};
  }
  if (plain) o.profile.host.options |= TAGTEXT_OPTION_PLAIN;
  if (doubledBrackets) o.profile.host.options |= TAGTEXT_OPTION_DOUBLED_BRACKETS;
  if (defaultTag != nullptr) {
    std::string bytes, what;
    if (!tool::HostFromUtf8(*defaultTag, bytes, &what)) throw ToolError{what, "default_tag"};
    o.profile.host.defaultTagName = bytes;
  }
  tool::InputOptionText text;
  text.encoding = encoding;
  text.lineEnds = lineEnds;
  text.eofMark = eofMark;
  o.input = tool::ToInputOptions(text, plain);
  return o;
}

// One import: its paragraphs as the module delivered them, its record and
// its findings, with the profile it ran under for the writers.
class Document {
 public:
  Document(CallOptions options) : options_(std::move(options)) {}

  void Import(const std::string& bytes, const std::string& path) {
    host::ReferenceHost::ParagraphSink keep = [this](host::DeliveredParagraph& d) {
      paragraphs_.push_back(std::move(d));
    };
    tool::ImportOutcome out =
        tool::ImportBytes(bytes, options_.profile.host, options_.input, path, &keep);
    if (!out.ran) throw ToolError{out.error, options_.name};
    record_ = std::move(out.record);
    reports_ = std::move(out.reports);
  }

  // A file by its path, as the tool's import reads it: the module reads the
  // file itself, prepared a piece at a time only where the input options
  // change it.
  void ImportPath(std::string path) {
    if (path == "-") path = "./-";  // a file of that name, not standard input
    tool::ModuleInput input(options_.input);
    std::string error;
    if (!input.Open(path, &error)) throw ToolError{error, options_.name};
    host::ReferenceHost h(options_.profile.host, host::OwnJobs());
    host::FindingCollector collector(h);
    record_ = h.Import(
        input.path(), [this](host::DeliveredParagraph& d) { paragraphs_.push_back(std::move(d)); });
    if (record_.initResult == 0) throw ToolError{"cannot open the file", options_.name};
    reports_ = input.Place(collector.Take());
  }

  size_t size() const { return paragraphs_.size(); }
  std::string ParagraphJson(size_t i) const {
    return tool::ParagraphToJson(tool::ParagraphFromImport(paragraphs_.at(i)),
                                 options_.profile.host)
        .dump();
  }
  py::object Paragraph(size_t i) const {
    if (i >= paragraphs_.size()) throw py::index_error("paragraph index out of range");
    return ToPython(
        tool::ParagraphToJson(tool::ParagraphFromImport(paragraphs_[i]), options_.profile.host));
  }

  // The writers, as `tagtext import --to FORMAT` writes.
  std::string Json(bool lines) const {
    if (lines) return Lines();
    return JsonFrom(0, paragraphs_.size(), false);
  }

  // JSON Lines in parts on threads of their own, as each line stands alone;
  // the parts joined in order are the lines one writer gives.
  std::string Lines() const {
    const size_t n = paragraphs_.size();
    const size_t parts = std::min<size_t>(8, std::max<size_t>(1, n / 4096));
    if (parts == 1) return JsonFrom(0, n, true);
    std::vector<std::string> written(parts);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < parts; ++k)
      threads.emplace_back(
          [&, k] { written[k] = JsonFrom(n * k / parts, n * (k + 1) / parts, true, k == 0); });
    for (std::thread& t : threads) t.join();
    size_t total = 0;
    for (const std::string& w : written) total += w.size();
    std::string out;
    out.reserve(total);
    for (const std::string& w : written) out += w;
    return out;
  }

  std::string JsonFrom(size_t from, size_t to, bool lines, bool head = true) const {
    tool::JsonTextWriter writer(options_.profile.host);
    std::string out;
    if (lines) {
      if (head) writer.LinesHeader(out);
    } else {
      writer.Begin(out);
    }
    for (size_t i = from; i < to; ++i) {
      const host::DeliveredParagraph& d = paragraphs_[i];
      if (TAGTEXT_FAST_PATHS && writer.FromStream(d, lines, out)) continue;
      tool::ModelParagraph p = tool::ParagraphFromImport(d);
      if (lines) {
        writer.Line(p, out);
      } else {
        writer.Paragraph(p, out);
      }
    }
    if (!lines) writer.End(out);
    return out;
  }
  std::string Html(const std::string& title) const {
    tool::HtmlWriter writer(options_.profile);
    std::string out;
    writer.Begin(title.empty() ? std::filesystem::path(options_.name).filename().string() : title,
                 out);
    for (const host::DeliveredParagraph& d : paragraphs_)
      writer.Paragraph(tool::ParagraphFromImport(d), out);
    writer.End(out);
    return out;
  }
  std::string Listing() const {
    std::string out;
    size_t number = 0;
    for (const host::DeliveredParagraph& d : paragraphs_)
      host::AppendListingParagraph(++number, d, out);
    out += host::FormatListingEnd(record_);
    return out;
  }
  std::vector<std::string> Findings() const {
    std::vector<std::string> out;
    for (const tool::Report& r : reports_)
      out.push_back(tool::JsonFinding(options_.name, r).dump());
    return out;
  }
  uint32_t status() const { return record_.status; }
  const std::vector<host::DeliveredParagraph>& paragraphs() const { return paragraphs_; }

 private:
  CallOptions options_;
  std::vector<host::DeliveredParagraph> paragraphs_;
  host::ImportRecord record_;
  std::vector<tool::Report> reports_;
};

std::unique_ptr<Document> ImportText(const py::object& data, bool isPath, CallOptions options) {
  auto document = std::make_unique<Document>(std::move(options));
  std::string bytes, path;
  if (isPath) {
    path = py::str(data);
    py::gil_scoped_release free;
    document->ImportPath(path);
  } else {
    bytes = py::bytes(data);  // a copy, so that the GIL may go
    py::gil_scoped_release free;
    document->Import(bytes, "");
  }
  return document;
}

void WriteExport(const std::vector<host::ExportInput>& inputs, const CallOptions& options,
                 std::string& written, std::vector<std::string>& findings);

// Export: the model paragraphs (a JSON array of the model's paragraph
// objects, or a whole model document) written as tagged text, as
// `tagtext export` writes them. The bytes, and the export's findings.
std::pair<py::bytes, std::vector<std::string>> ExportText(const std::string& json,
                                                          CallOptions options) {
  std::string written;
  std::vector<std::string> findings;
  {
    py::gil_scoped_release free;
    nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded()) throw ToolError{"the paragraphs are not JSON", options.name};
    const nlohmann::json* list = &j;
    std::string base;  // a JSON pointer, as the tool names a place in a document
    if (j.is_object() && j.contains("paragraphs")) {
      list = &j["paragraphs"];
      base = "/paragraphs";
    }
    if (!list->is_array()) throw ToolError{"expected a list of paragraphs", options.name};
    std::vector<host::ExportInput> inputs;
    for (size_t i = 0; i < list->size(); ++i) {
      std::string where = base + "/" + std::to_string(i);
      tool::ModelParagraph p;
      std::string error;
      if (!tool::ParagraphFromJson((*list)[i], where, options.profile.host, p, &error) ||
          !tool::CheckExportable(p, where, &error))
        throw ToolError{error, options.name};
      inputs.push_back(tool::ExportInputFor(p));
    }
    WriteExport(inputs, options, written, findings);
  }
  return {py::bytes(written), findings};
}

// A document's own paragraphs exported as they came from the import, each
// stream handed on whole where the export takes it so (as convert does),
// else through the model, whose check words the fault.
std::pair<py::bytes, std::vector<std::string>> ExportDocument(const Document& document,
                                                              CallOptions options) {
  std::string written;
  std::vector<std::string> findings;
  {
    py::gil_scoped_release free;
    std::vector<host::ExportInput> inputs;
    inputs.reserve(document.paragraphs().size());
    for (size_t i = 0; i < document.paragraphs().size(); ++i) {
      host::DeliveredParagraph d = document.paragraphs()[i];
      host::ExportInput e;
      if (!TAGTEXT_FAST_PATHS || !tool::ExportInputFromImport(d, e)) {
        tool::ModelParagraph p = tool::ParagraphFromImport(d);
        std::string error, where = "paragraph " + std::to_string(i + 1);
        if (!tool::CheckExportable(p, where, &error)) throw ToolError{error, options.name};
        e = tool::ExportInputFor(p);
      }
      inputs.push_back(std::move(e));
    }
    WriteExport(inputs, options, written, findings);
  }
  return {py::bytes(written), findings};
}

void WriteExport(const std::vector<host::ExportInput>& inputs, const CallOptions& options,
                 std::string& written, std::vector<std::string>& findings) {
  std::string path = tool::MakeTemporary(tool::TemporaryFolder(), "export", 0600);
  if (path.empty())
    throw ToolError{std::string("cannot make a temporary file: ") + std::strerror(errno), ""};
  host::ReferenceHost h(options.profile.host, host::OwnJobs());
  host::FindingCollector collector(h);
  host::ExportRecord record = h.Export(path, inputs);
  bool read = host::ReadWholeFile(path, written);
  tool::RemoveTemporary(path);
  if (record.initResult == 0 || !read) throw ToolError{"cannot create the file", path};
  if ((record.statusAtExit & TAGTEXT_STATUS_WRITE_FAILED) != 0)
    throw ToolError{"cannot write the file (is the disk full?)", path};
  for (const tool::Report& r : tool::ExportReports(collector.Take()))
    findings.push_back(tool::JsonFinding(options.name, r).dump());
}

}  // namespace
}  // namespace tagtext::python

PYBIND11_MODULE(_tagtext, m) {
  using namespace tagtext::python;
  m.doc() = "The native part of tagtext: the tool's import, export and writers.";
  m.attr("version") = TAGTEXT_VERSION;
  static py::object errorType = py::module_::import("tagtext._errors").attr("TagtextError");
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const ToolError& e) {
      PyErr_SetObject(errorType.ptr(), py::make_tuple(e.message, e.place).ptr());
    }
  });

  py::class_<CallOptions>(m, "Options");
  m.def(
      "options",
      [](const std::string& profile, bool exact, bool plain, bool doubled,
         std::optional<std::string> defaultTag, const std::string& encoding,
         const std::string& lineEnds, const std::string& eofMark, const std::string& name) {
        return MakeOptions(profile, exact, plain, doubled, defaultTag ? &*defaultTag : nullptr,
                           encoding, lineEnds, eofMark, name);
      },
      py::arg("profile"), py::arg("exact"), py::arg("plain"), py::arg("doubled_brackets"),
      py::arg("default_tag"), py::arg("encoding"), py::arg("line_ends"), py::arg("eof_mark"),
      py::arg("name"));

  py::class_<Document>(m, "Document")
      .def("__len__", &Document::size)
      .def("paragraph", &Document::Paragraph)
      .def("paragraph_json", &Document::ParagraphJson)
      .def("to_json",
           [](const Document& d) {
             std::string out;
             {
               py::gil_scoped_release free;
               out = d.Json(false);
             }
             return py::str(out);
           })
      .def("to_jsonl",
           [](const Document& d) {
             std::string out;
             {
               py::gil_scoped_release free;
               out = d.Json(true);
             }
             return py::str(out);
           })
      .def("to_html",
           [](const Document& d, const std::string& title) {
             std::string out;
             {
               py::gil_scoped_release free;
               out = d.Html(title);
             }
             return py::str(out);
           })
      .def("listing",
           [](const Document& d) {
             std::string out;
             {
               py::gil_scoped_release free;
               out = d.Listing();
             }
             return py::str(out);
           })
      .def("findings", &Document::Findings)
      .def_property_readonly("status", &Document::status);

  m.def("import_text", &ImportText, py::arg("data"), py::arg("is_path"), py::arg("options"));
  m.def("export_text", &ExportText, py::arg("json"), py::arg("options"));
  m.def("export_document", &ExportDocument, py::arg("document"), py::arg("options"));
}
