// The Python package's native part: the tool's own import, export, check
// and writers over bytes, each call a job of its own, run with the GIL
// released so that threads run side by side. Python's side (tagtext/) turns
// the results into its types and raises the errors.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/findings/findings_report.h"
#include "cli/formats/format_table.h"
#include "cli/formats/html_preview.h"
#include "cli/formats/json_text_writer.h"
#include "cli/model/document_json.h"
#include "cli/model/document_model.h"
#include "cli/model/host_profile.h"
#include "cli/run/check.h"
#include "cli/run/digest.h"
#include "cli/run/module_input.h"
#include "cli/run/paragraph_pipeline.h"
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

using Sink = host::ReferenceHost::ParagraphSink;

// Writes all of `bytes` to `fd`; false on a fault.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// One import: its paragraphs as the module delivered them, its record and
// its findings, with the profile it ran under for the writers.
class Document {
 public:
  Document(CallOptions options) : options_(std::move(options)) {}

  // Each paragraph is kept, unless `each` takes it (a conversion that
  // writes as it reads and keeps nothing).
  // Bytes are handed to the module in a file in memory (memfd), read as a
  // file by its path is, so that no file is made on a disk and threads
  // share no folder; where the system has none, through the tool's private
  // temporary file.
  void Import(const std::string& bytes, const std::string& path, const Sink* each = nullptr) {
#ifdef MFD_CLOEXEC
    if (path.empty()) {
      const int fd = ::memfd_create("tagtext-import", MFD_CLOEXEC);
      if (fd >= 0) {
        struct Close {
          int fd;
          ~Close() { ::close(fd); }
        } close{fd};
        if (WriteAll(fd, bytes)) {
          ImportPath("/proc/self/fd/" + std::to_string(fd), each);
          return;
        }
      }
    }
#endif
    Sink keep = [this](host::DeliveredParagraph& d) { paragraphs_.push_back(std::move(d)); };
    tool::ImportOutcome out = tool::ImportBytes(bytes, options_.profile.host, options_.input, path,
                                                each != nullptr ? each : &keep);
    if (!out.ran) throw ToolError{out.error, options_.name};
    record_ = std::move(out.record);
    reports_ = std::move(out.reports);
  }

  // A file by its path, as the tool's import reads it: the module reads the
  // file itself, prepared a piece at a time only where the input options
  // change it.
  void ImportPath(std::string path, const Sink* each = nullptr) {
    if (path == "-") path = "./-";  // a file of that name, not standard input
    tool::ModuleInput input(options_.input);
    std::string error;
    if (!input.Open(path, &error)) throw ToolError{error, options_.name};
    host::ReferenceHost h(options_.profile.host, host::OwnJobs());
    host::FindingCollector collector(h);
    if (each != nullptr) {
      record_ = h.Import(input.path(), *each);
    } else {
      record_ = h.Import(input.path(), [this](host::DeliveredParagraph& d) {
        paragraphs_.push_back(std::move(d));
      });
    }
    if (record_.initResult == 0) throw ToolError{"cannot open the file", options_.name};
    reports_ = input.Place(collector.Take());
  }

  // One of the tool's own formats (`--to`), written as `tagtext import`
  // writes it, into `buffer`; `drain` is called after each paragraph to
  // take what the buffer holds. The writer's warning, or "".
  std::string Write(const std::string& to, const std::string& title, std::string& buffer,
                    const std::function<void()>& drain) const {
    FormatWriting writing(*this, to, title, buffer);
    for (const host::DeliveredParagraph& d : paragraphs_) {
      writing.Paragraph(d);
      drain();
    }
    return writing.End();
  }

  // A writer of one of the tool's own formats over the paragraphs as they
  // come: those of a document, or those of an import that keeps none.
  class FormatWriting {
   public:
    FormatWriting(const Document& document, const std::string& to, const std::string& title,
                  std::string& buffer)
        : document_(document), buffer_(buffer), format_(tool::FindFormat(to)) {
      if (format_ == nullptr || format_->kind != tool::FormatKind::kOwn)
        throw ToolError{"unknown format \"" + to + "\" (listing, json, jsonl or html)", "to"};
      writer_ =
          format_->make(tool::WriterSetup{document.options_.profile, map_, document.Title(title)});
      writer_->Begin(buffer_);
    }
    void Paragraph(const host::DeliveredParagraph& d) {
      if (format_->fromStream && writer_->FromStream(d, buffer_)) return;
      writer_->Paragraph(tool::ParagraphFromImport(d), buffer_);
    }
    std::string End() {
      writer_->End(document_.record_, buffer_);
      return writer_->Warning();
    }

   private:
    const Document& document_;
    std::string& buffer_;
    const tool::OutputFormat* format_;
    tool::StyleMap map_;
    std::unique_ptr<tool::FormatWriter> writer_;
  };

  // The page's title: the one given, else the input's file name, as the
  // tool's preview names it.
  std::string Title(const std::string& title) const {
    return title.empty() ? std::filesystem::path(options_.name).filename().string() : title;
  }
  const CallOptions& options() const { return options_; }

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
  // The JSON document (one part) or JSON Lines, in parts that joined in
  // order are the text one writer gives.
  std::vector<std::string> Json(bool lines) const {
    if (lines) return Lines();
    std::vector<std::string> one;
    one.push_back(JsonFrom(0, paragraphs_.size(), false));
    return one;
  }

  // JSON Lines in parts on threads of their own, as each line stands alone.
  std::vector<std::string> Lines() const {
    const size_t n = paragraphs_.size();
    const size_t parts = std::min<size_t>(8, std::max<size_t>(1, n / 4096));
    std::vector<std::string> written(parts);
    if (parts == 1) {
      written[0] = JsonFrom(0, n, true);
      return written;
    }
    std::vector<std::thread> threads;
    for (size_t k = 0; k < parts; ++k)
      threads.emplace_back(
          [&, k] { written[k] = JsonFrom(n * k / parts, n * (k + 1) / parts, true, k == 0); });
    for (std::thread& t : threads) t.join();
    return written;
  }

  std::string JsonFrom(size_t from, size_t to, bool lines, bool head = true) const {
    tool::JsonTextWriter writer(options_.profile.host);
    std::string out;
    // Room for the text at once, as its size follows the streams': pages
    // reserved and never written cost nothing, and the part is not copied
    // as it grows.
    size_t streams = 0;
    for (size_t i = from; i < to; ++i) streams += paragraphs_[i].stream.size();
    out.reserve(streams * 4 + 4096);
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
    writer.Begin(Title(title), out);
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
  size_t delivered() const { return record_.delivered; }
  const std::vector<host::DeliveredParagraph>& paragraphs() const { return paragraphs_; }

 private:
  CallOptions options_;
  std::vector<host::DeliveredParagraph> paragraphs_;
  host::ImportRecord record_;
  std::vector<tool::Report> reports_;
};

// Whether the text is ASCII alone: every byte below 0x80.
bool Ascii(const std::string& text) {
  unsigned char seen = 0;
  for (char c : text) seen |= static_cast<unsigned char>(c);
  return seen < 0x80;
}

// UTF-8 text in parts as one Python str. Text of ASCII alone (the JSON
// writers' usual output) is copied part by part straight into a new str,
// with the GIL released, as a str of ASCII holds the bytes as they are;
// other text is joined and decoded, the plain way, which the tests hold
// the first to.
py::str TextOf(const std::vector<std::string>& parts) {
  size_t total = 0;
  bool ascii = TAGTEXT_FAST_PATHS != 0;
  for (const std::string& part : parts) {
    total += part.size();
    ascii = ascii && Ascii(part);
  }
  if (!ascii) {
    std::string joined;
    joined.reserve(total);
    for (const std::string& part : parts) joined += part;
    return py::str(joined);
  }
  PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(total), 127);
  if (text == nullptr) throw py::error_already_set();
  {
    py::gil_scoped_release free;
    auto* at = static_cast<char*>(PyUnicode_DATA(text));
    for (const std::string& part : parts) {
      std::memcpy(at, part.data(), part.size());
      at += part.size();
    }
  }
  return py::reinterpret_steal<py::str>(text);
}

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

// Where an export writes the bytes that are handed back: a file in memory
// (memfd), so that no file is made on a disk and threads share no folder
// whose entries they would wait on; a private temporary file where the
// system has none.
class ExportTarget {
 public:
  ExportTarget() {
#ifdef MFD_CLOEXEC
    fd_ = ::memfd_create("tagtext-export", MFD_CLOEXEC);
    if (fd_ >= 0) {
      path_ = "/proc/self/fd/" + std::to_string(fd_);
      return;
    }
#endif
    path_ = tool::MakeTemporary(tool::TemporaryFolder(), "export", 0600);
    if (path_.empty())
      throw ToolError{std::string("cannot make a temporary file: ") + std::strerror(errno), ""};
  }
  ~ExportTarget() {
    if (fd_ >= 0) {
      ::close(fd_);
    } else {
      tool::RemoveTemporary(path_);
    }
  }
  ExportTarget(const ExportTarget&) = delete;
  ExportTarget& operator=(const ExportTarget&) = delete;

  const std::string& path() const { return path_; }
  // What the export wrote.
  bool Read(std::string& out) const {
    if (fd_ < 0) return host::ReadWholeFile(path_, out);
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return false;
    out.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < out.size()) {
      ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_ = -1;
  std::string path_;
};

void WriteExport(const std::vector<host::ExportInput>& inputs, const CallOptions& options,
                 std::string& written, std::vector<std::string>& findings) {
  ExportTarget target;
  host::ReferenceHost h(options.profile.host, host::OwnJobs());
  host::FindingCollector collector(h);
  host::ExportRecord record = h.Export(target.path(), inputs);
  bool read = record.initResult != 0 && target.Read(written);
  if (record.initResult == 0 || !read) throw ToolError{"cannot create the file", target.path()};
  if ((record.statusAtExit & TAGTEXT_STATUS_WRITE_FAILED) != 0)
    throw ToolError{"cannot write the export's bytes (is memory or the disk full?)", options.name};
  for (const tool::Report& r : tool::ExportReports(collector.Take()))
    findings.push_back(tool::JsonFinding(options.name, r).dump());
}

// A file the writers write as the tool writes its outputs: whole or not at
// all (a fault leaves an old file as it was), written on a thread of its
// own while the next part is made.
class FileOutput {
 public:
  explicit FileOutput(const std::string& path) : output_(path == "-" ? "./-" : path) {
    std::string error;
    if (!output_.Prepare(tool::Output::Writer::kTool, &error) || !output_.Open(&error))
      throw ToolError{error, output_.shown()};
    output_.WriteInBackground();
  }
  std::string& buffer() { return output_.buffer(); }
  void Drain() { output_.Drain(); }
  void Commit() {
    std::string error;
    if (!output_.Finish(&error) || !output_.Commit(&error)) throw ToolError{error, output_.shown()};
  }

 private:
  tool::Output output_;
};

// A document written to a file by its path, with the GIL released.
std::string WriteToPath(const Document& document, const std::string& to, const std::string& title,
                        const std::string& path) {
  py::gil_scoped_release free;
  FileOutput output(path);
  std::string warning = document.Write(to, title, output.buffer(), [&] { output.Drain(); });
  output.Commit();
  return warning;
}

// A document written to a Python file object (anything with write()), a
// part of a quarter of a megabyte at a time; the GIL is taken only to hand
// each part over.
std::string WriteToFile(const Document& document, const std::string& to, const std::string& title,
                        const py::object& file) {
  constexpr size_t kPart = 1 << 18;
  py::object write = file.attr("write");
  std::string buffer, warning;
  auto hand = [&] {
    py::gil_scoped_acquire held;
    write(py::memoryview::from_memory(buffer.data(), static_cast<py::ssize_t>(buffer.size())));
    buffer.clear();
  };
  {
    py::gil_scoped_release free;
    warning = document.Write(to, title, buffer, [&] {
      if (buffer.size() >= kPart) hand();
    });
    if (!buffer.empty()) hand();
  }
  return warning;
}

// Tagged text converted to one of the tool's own formats in a file, as
// `tagtext import --to FORMAT -o PATH` does: each paragraph written as the
// import delivers it, on a second thread, and none kept, so memory stays
// flat whatever the file's size. The findings, the writer's warning and
// the paragraphs delivered.
std::tuple<std::vector<std::string>, std::string, size_t> ConvertToPath(const py::object& data,
                                                                        bool isPath,
                                                                        const std::string& to,
                                                                        const std::string& path,
                                                                        CallOptions options) {
  Document document(std::move(options));
  std::string bytes, source;
  if (isPath) {
    source = py::str(data);
  } else {
    bytes = py::bytes(data);
  }
  std::string warning;
  {
    py::gil_scoped_release free;
    FileOutput output(path);
    Document::FormatWriting writing(document, to, "", output.buffer());
    tool::Pipeline<host::DeliveredParagraph> written([&](host::DeliveredParagraph& d) {
      writing.Paragraph(d);
      output.Drain();
    });
    Sink each = [&](host::DeliveredParagraph& d) { written.Put(d, d.stream.size()); };
    if (isPath) {
      document.ImportPath(source, &each);
    } else {
      document.Import(bytes, "", &each);
    }
    written.Finish();
    warning = writing.End();
    output.Commit();
  }
  return {document.Findings(), warning, document.delivered()};
}

// One file of convert_many: what its record says, made with no Python
// object so that the whole call runs with the GIL released.
struct ManyResult {
  std::string status = "ok";          // "ok", "failed" (the input's fault), "error" (the run's)
  std::string error;                  // the fault, as TagtextError words it, or ""
  std::vector<std::string> findings;  // the import's, then the export's, as JSON
  size_t paragraphs = 0;
  uint64_t bytes = 0;
  std::string inputSha256, outputSha256;  // "" where there is none
  double seconds = 0;
  uint64_t peakBytes = 0;
};

// The process's resident high-water mark in bytes (VmHWM): the threads of
// one call share the process, so a file's record holds the peak so far.
uint64_t PeakResident() {
  std::FILE* f = std::fopen("/proc/self/status", "re");
  if (f == nullptr) return 0;
  char line[256];
  uint64_t kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtoull(line + 6, nullptr, 10);
  std::fclose(f);
  return kb * 1024;
}

// A fault of the output, not of the input: running again may succeed.
struct RunFault : ToolError {};

// Tagged text to tagged text as `tagtext convert IN OUT` does: each
// paragraph the import delivers is exported before the next is read, and
// the output is put in place whole or not at all. Faults are thrown with
// their place: the output's for a fault of the run, the input's else.
void ConvertTaggedFile(const std::string& in, const std::string& out, const CallOptions& options,
                       ManyResult& result) {
  std::string error;
  if (tool::WritesOverInput(in, out)) throw ToolError{"the output would write over the input", in};
  const std::filesystem::path folder = std::filesystem::path(out).parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Another thread may make the same folder at the same time.
    if (ec && !std::filesystem::is_directory(folder))
      throw RunFault{{"cannot make the folder: " + ec.message(), out}};
  }
  tool::ModuleInput input(options.input);
  if (!input.Open(in, &error)) throw ToolError{error, in};
  tool::Output output(out);
  if (!output.Prepare(tool::Output::Writer::kModule, &error)) throw RunFault{{error, out}};
  host::ReferenceHost reader(options.profile.host, host::OwnJobs());
  host::FindingCollector read(reader);
  host::ReferenceHost writer(options.profile.host, host::OwnJobs());
  host::FindingCollector written(writer);
  const bool began = writer.BeginExport(output.path());
  std::string refused;
  size_t count = 0;
  host::ImportRecord record = reader.Import(input.path(), [&](host::DeliveredParagraph& d) {
    if (!began || !refused.empty()) return;
    ++count;
    host::ExportInput e;
    if (!TAGTEXT_FAST_PATHS || !tool::ExportInputFromImport(d, e)) {
      tool::ModelParagraph p = tool::ParagraphFromImport(d);
      if (!tool::CheckExportable(p, "paragraph " + std::to_string(count), &refused)) return;
      e = tool::ExportInputFor(p);
    }
    writer.ExportParagraph(e);
  });
  host::ExportRecord exported = writer.EndExport();
  if (record.initResult == 0) throw ToolError{"cannot open the file", in};
  if (!began || exported.initResult == 0) throw RunFault{{"cannot create the file", out}};
  if (!refused.empty()) throw ToolError{refused, in};
  if ((exported.statusAtExit & TAGTEXT_STATUS_WRITE_FAILED) != 0)
    throw RunFault{{"cannot write the export's bytes (is memory or the disk full?)", out}};
  if (!output.Finish(&error) || !output.Commit(&error)) throw RunFault{{error, out}};
  for (const tool::Report& r : input.Place(read.Take()))
    result.findings.push_back(tool::JsonFinding(in, r).dump());
  for (const tool::Report& r : tool::ExportReports(written.Take()))
    result.findings.push_back(tool::JsonFinding(in, r).dump());
  result.paragraphs = record.delivered;
}

ManyResult ConvertOneOfMany(const std::string& in, const std::string& out,
                            const CallOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  ManyResult result;
  try {
    ConvertTaggedFile(in, out, options, result);
    result.outputSha256 = tool::Sha256OfFile(out);
  } catch (const RunFault& e) {
    // A fault of the output (its folder, a full disk) is one of the run:
    // another run may well succeed.
    result.status = "error";
    result.error = e.place + ": " + e.message;
    result.findings.clear();
  } catch (const ToolError& e) {
    result.status = "failed";  // the input's: it would fail again
    result.error = e.place + ": " + e.message;
    result.findings.clear();
  } catch (const std::exception& e) {
    result.status = "error";  // out of memory, or another fault of the run
    result.error = in + ": " + e.what();
    result.findings.clear();
  }
  std::error_code ec;
  if (std::filesystem::is_regular_file(in, ec)) {
    const uintmax_t size = std::filesystem::file_size(in, ec);
    result.bytes = ec ? 0 : static_cast<uint64_t>(size);
  }
  result.inputSha256 = tool::Sha256OfFile(in);
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.peakBytes = PeakResident();
  return result;
}

// Many files converted on `threads` threads of this module, the GIL let go
// once for the whole call: each thread takes the next file not yet taken,
// and each file's result goes to its own place, in the order given.
std::vector<ManyResult> ConvertMany(const std::vector<std::pair<std::string, std::string>>& files,
                                    size_t threads, const CallOptions& options) {
  std::vector<ManyResult> results(files.size());
  py::gil_scoped_release free;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < files.size(); i = next++)
      results[i] = ConvertOneOfMany(files[i].first, files[i].second, options);
  };
  threads = std::max<size_t>(1, std::min(threads, files.size()));
  std::vector<std::thread> pool;
  for (size_t k = 1; k < threads; ++k) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return results;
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
             std::vector<std::string> parts;
             {
               py::gil_scoped_release free;
               parts = d.Json(false);
             }
             return TextOf(parts);
           })
      .def("to_jsonl",
           [](const Document& d) {
             std::vector<std::string> parts;
             {
               py::gil_scoped_release free;
               parts = d.Json(true);
             }
             return TextOf(parts);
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
      .def("write_path", &WriteToPath, py::arg("to"), py::arg("title"), py::arg("path"))
      .def("write_file", &WriteToFile, py::arg("to"), py::arg("title"), py::arg("file"))
      .def("findings", &Document::Findings)
      .def_property_readonly("status", &Document::status);

  m.def("import_text", &ImportText, py::arg("data"), py::arg("is_path"), py::arg("options"));
  m.def("convert_to_path", &ConvertToPath, py::arg("data"), py::arg("is_path"), py::arg("to"),
        py::arg("path"), py::arg("options"));
  m.def("export_text", &ExportText, py::arg("json"), py::arg("options"));
  py::class_<ManyResult>(m, "ManyResult")
      .def_readonly("status", &ManyResult::status)
      .def_readonly("error", &ManyResult::error)
      .def_readonly("findings", &ManyResult::findings)
      .def_readonly("paragraphs", &ManyResult::paragraphs)
      .def_readonly("bytes", &ManyResult::bytes)
      .def_readonly("input_sha256", &ManyResult::inputSha256)
      .def_readonly("output_sha256", &ManyResult::outputSha256)
      .def_readonly("seconds", &ManyResult::seconds)
      .def_readonly("peak_bytes", &ManyResult::peakBytes);
  m.def("convert_many", &ConvertMany, py::arg("files"), py::arg("threads"), py::arg("options"));
  m.def("export_document", &ExportDocument, py::arg("document"), py::arg("options"));
}
