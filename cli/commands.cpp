// The commands of the tagtext tool. Every job runs through the module's six
// entry points with the reference host, so what the tool shows is what a
// host would get.
#include "cli/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/check.h"
#include "cli/document_json.h"
#include "cli/document_model.h"
#include "cli/host_profile.h"
#include "cli/host_text.h"
#include "cli/html_preview.h"
#include "cli/json_layout.h"
#include "cli/pandoc_writer.h"
#include "host/notation.h"
#include "host/reference_host.h"

#ifndef TAGTEXT_VERSION
#define TAGTEXT_VERSION "0"
#endif

namespace tagtext::tool {

namespace {

constexpr int kDone = 0, kFailed = 1, kUsage = 2;

void Complain(const std::string& file, const std::string& what) {
  std::cerr << "tagtext: " << file << ": " << what << "\n";
}

std::string ShownName(const std::string& path) { return path == "-" ? "standard input" : path; }

std::string Errno() { return std::strerror(errno); }

// A temporary file in `dir`, created empty; "" when it cannot be.
std::string MakeTemp(const std::string& dir, const std::string& stem, mode_t mode) {
  std::string pattern = (dir.empty() ? std::string(".") : dir) + "/." + stem + ".tagtext-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return "";
  ::fchmod(fd, mode);
  ::close(fd);
  return name.data();
}

std::string TempDir() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : p.string();
}

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool WriteFd(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFile(const std::string& path, const std::string& bytes, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = "cannot create the file: " + Errno();
    return false;
  }
  bool ok = WriteFd(fd, bytes.data(), bytes.size());
  if (!ok) *error = "cannot write the file: " + Errno();
  if (::close(fd) != 0 && ok) {
    *error = "cannot write the file: " + Errno();
    ok = false;
  }
  return ok;
}

// Where output goes. A regular file (or a new one) is written beside and
// renamed over, so that no half-written file is ever left; a device or pipe
// is written directly; "-" is standard output.
class Output {
 public:
  explicit Output(std::string target) : target_(target), renameTo_(std::move(target)) {}
  ~Output() {
    if (!temp_.empty()) std::remove(temp_.c_str());
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  const std::string& name() const { return target_; }
  std::string shown() const { return target_ == "-" ? "standard output" : target_; }

  // Decides where the bytes go; false with a message.
  bool Prepare(std::string* error) {
    if (target_ == "-") {
      temp_ = MakeTemp(TempDir(), "stdout", 0600);
      if (temp_.empty()) *error = "cannot create a temporary file: " + Errno();
      return !temp_.empty();
    }
    struct stat info {};
    mode_t mode = NewFileMode();
    if (::stat(target_.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) {
        *error = "is a directory";
        return false;
      }
      if (!S_ISREG(info.st_mode)) {
        direct_ = true;  // a device or a pipe: nothing to rename over
        return true;
      }
      mode = info.st_mode & 07777;
      std::error_code ec;
      std::filesystem::path real = std::filesystem::canonical(target_, ec);
      if (!ec) renameTo_ = real.string();  // a symbolic link keeps pointing at the new file
    }
    std::filesystem::path p(renameTo_);
    temp_ = MakeTemp(p.parent_path().string(), p.filename().string(), mode);
    if (temp_.empty()) *error = "cannot create a file beside it: " + Errno();
    return !temp_.empty();
  }

  // The path a writer writes to.
  const std::string& path() const { return direct_ ? target_ : temp_; }

  bool Commit(std::string* error) {
    if (direct_) return true;
    if (target_ == "-") {
      std::string bytes;
      if (!host::ReadWholeFile(temp_, bytes)) {
        *error = "cannot read back the temporary file";
        return false;
      }
      return ToStdout(bytes, error);
    }
    if (std::rename(temp_.c_str(), renameTo_.c_str()) != 0) {
      *error = "cannot rename the new file into place: " + Errno();
      return false;
    }
    temp_.clear();
    return true;
  }

  // Writes bytes made in memory.
  bool Write(const std::string& bytes, std::string* error) {
    if (target_ == "-") return ToStdout(bytes, error);
    return Prepare(error) && WriteFile(path(), bytes, error) && Commit(error);
  }

 private:
  static bool ToStdout(const std::string& bytes, std::string* error) {
    std::fflush(stdout);
    if (!WriteFd(STDOUT_FILENO, bytes.data(), bytes.size())) {
      *error = "cannot write: " + Errno();
      return false;
    }
    return true;
  }

  std::string target_;
  std::string renameTo_;
  std::string temp_;
  bool direct_ = false;
};

// Reads a whole input ("-" is standard input); false with a message.
bool ReadInput(const std::string& name, std::string& bytes, std::string* error) {
  if (name == "-") {
    bytes.clear();
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(STDIN_FILENO, chunk, sizeof chunk)) != 0) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = "cannot read: " + Errno();
        return false;
      }
      bytes.append(chunk, static_cast<size_t>(n));
    }
    return true;
  }
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) {
    *error = Errno();
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    *error = "is a directory";
    return false;
  }
  if (!host::ReadWholeFile(name, bytes)) {
    *error = "cannot read the file: " + Errno();
    return false;
  }
  return true;
}

struct HostOptions {
  InputOptionText input;
  TellOptions tell;
  bool plain = false;
  bool doubledBrackets = false;
  std::string defaultTag;
  bool defaultTagGiven = false;
  std::string profile;
};

void AddHostOptions(CLI::App* app, HostOptions& o) {
  app->add_flag("--plain", o.plain,
                "plain mode: codes are neither read on import nor written on export");
  app->add_flag("--doubled-brackets", o.doubledBrackets,
                "export writes literal < and > doubled (the default but with --host exact)");
  app->add_option("--default-tag", o.defaultTag,
                  "the host's default tag name, whose paragraphs the import skips (none by "
                  "default; \"Body Text\" with --host exact)")
      ->each([&o](const std::string&) { o.defaultTagGiven = true; });
  app->add_option("--host", o.profile,
                  "a JSON host profile, or exact for the host's own behaviour (see "
                  "docs/host-profile.md)");
}

bool BuildProfile(const HostOptions& o, ToolProfile& profile) {
  if (o.profile == "exact") {
    profile = ExactHostProfile();  // the host's own behaviour; a file of that name is ./exact
  } else if (!o.profile.empty()) {
    std::string text, error;
    nlohmann::json j;
    if (!ReadInput(o.profile, text, &error) || !ParseJsonText(text, j, &error) ||
        !ApplyHostProfile(j, profile, &error)) {
      Complain(o.profile, error);
      return false;
    }
  }
  if (o.plain) profile.host.options |= TAGTEXT_OPTION_PLAIN;
  if (o.doubledBrackets) profile.host.options |= TAGTEXT_OPTION_DOUBLED_BRACKETS;
  if (o.defaultTagGiven) {
    std::string bytes, what;
    if (!HostFromUtf8(o.defaultTag, bytes, &what)) {
      Complain("--default-tag", what);
      return false;
    }
    profile.host.defaultTagName = bytes;
  }
  return true;
}

// A whole import job on a file ("-": standard input), after the tool's
// preparation of its bytes; the findings go to standard error.
bool ImportFile(const std::string& name, const HostOptions& o, const ToolProfile& profile,
                host::ImportRecord& record, ImportVerdict& verdict) {
  return ImportAndTell(name, profile.host, ToInputOptions(o.input, o.plain), o.tell, record,
                       verdict);
}

// A whole export job into `output`.
bool ExportTo(Output& output, const std::vector<host::ExportInput>& paragraphs,
              const ToolProfile& profile, const TellOptions& tell, size_t* told = nullptr) {
  std::string error;
  if (!output.Prepare(&error)) {
    Complain(output.shown(), error);
    return false;
  }
  host::ReferenceHost h(profile.host);
  ExportListener listener;
  host::ExportRecord r = h.Export(output.path(), paragraphs);
  size_t findings = listener.Tell(output.shown(), tell);
  if (told != nullptr) *told = findings;
  if (tell.strict && findings > 0) {
    Complain(output.shown(), "--strict: the export has findings; nothing was written");
    return false;
  }
  if (r.initResult == 0) {
    Complain(output.shown(), "cannot create the file");
    return false;
  }
  if (r.statusAtExit == TAGTEXT_STATUS_WRITE_FAILED) {
    Complain(output.shown(), "cannot write the file (is the disk full?)");
    return false;
  }
  if (!output.Commit(&error)) {
    Complain(output.shown(), error);
    return false;
  }
  return true;
}

int ImportCommand(const std::string& in, const std::string& to, const std::string& out,
                  const HostOptions& o) {
  ToolProfile profile;
  if (!BuildProfile(o, profile)) return kFailed;
  host::ImportRecord record;
  ImportVerdict verdict;
  if (!ImportFile(in, o, profile, record, verdict)) return kFailed;
  if (o.tell.strict && verdict.findings > 0) {
    Complain(ShownName(in), "--strict: the import has findings; nothing was written");
    return Conclude(verdict, o.tell, kFailed);
  }
  std::string bytes;
  if (to == "listing") {
    bytes = host::FormatImportListing(record);
  } else {
    Document doc = FromImport(record);
    if (to == "json") {
      bytes = FormatDocumentJson(ToJson(doc, profile.host));
    } else if (to == "html") {
      bytes =
          HtmlPreview(doc, profile,
                      in == "-" ? "standard input" : std::filesystem::path(in).filename().string());
    } else {
      bytes = PandocDocument(doc, profile).dump() + "\n";
    }
  }
  Output output(out);
  std::string error;
  if (!output.Write(bytes, &error)) {
    Complain(output.shown(), error);
    return kFailed;
  }
  return Conclude(verdict, o.tell, kDone);
}

int ExportCommand(const std::string& in, const std::string& out, const HostOptions& o) {
  ToolProfile profile;
  if (!BuildProfile(o, profile)) return kFailed;
  std::string text, error;
  nlohmann::json j;
  Document doc;
  if (!ReadInput(in, text, &error) || !ParseJsonText(text, j, &error) ||
      !FromJson(j, profile.host, doc, &error)) {
    Complain(ShownName(in), error);
    return kFailed;
  }
  Output output(out);
  return ExportTo(output, ToExportInput(doc), profile, o.tell) ? kDone : kFailed;
}

int ConvertCommand(const std::string& in, const std::string& out, const HostOptions& o) {
  ToolProfile profile;
  if (!BuildProfile(o, profile)) return kFailed;
  host::ImportRecord record;
  ImportVerdict verdict;
  if (!ImportFile(in, o, profile, record, verdict)) return kFailed;
  if (o.tell.strict && verdict.findings > 0) {
    Complain(ShownName(in), "--strict: the import has findings; nothing was written");
    return Conclude(verdict, o.tell, kFailed);
  }
  Output output(out);
  if (!ExportTo(output, ToExportInput(FromImport(record)), profile, o.tell)) return kFailed;
  return Conclude(verdict, o.tell, kDone);
}

size_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

std::string Notation(const host::DeliveredParagraph& p) {
  return p.textPut ? host::FormatStream(p.stream) : std::string("(no text)");
}

int RoundTripCommand(const std::string& in, const HostOptions& o) {
  constexpr int kSame = 0, kDifferent = 1, kTrouble = 2;
  ToolProfile profile;
  if (!BuildProfile(o, profile)) return kTrouble;
  host::ImportRecord first;
  ImportVerdict verdict;
  TellOptions tell = o.tell;
  tell.strict = false;  // every finding makes the round trip differ
  HostOptions lenient = o;
  lenient.tell = tell;
  if (!ImportFile(in, lenient, profile, first, verdict)) return kTrouble;
  if (verdict.unread) {
    std::cout << ShownName(in)
              << ": not compared: the import did not read the file to its end, so what was not "
                 "read cannot be said to survive\n";
    return kExitUnread;
  }
  std::string exported = MakeTemp(TempDir(), "roundtrip", 0600);
  if (exported.empty()) {
    Complain(ShownName(in), "cannot make a temporary file: " + Errno());
    return kTrouble;
  }
  struct Remove {
    const std::string& path;
    ~Remove() { std::remove(path.c_str()); }
  } removeExported{exported};
  Output output(exported);
  size_t exportFindings = 0;
  if (!ExportTo(output, ToExportInput(FromImport(first)), profile, tell, &exportFindings))
    return kTrouble;
  host::ReferenceHost h(profile.host);
  host::ImportRecord again = h.Import(exported);
  if (again.initResult == 0) {
    Complain(ShownName(in), "cannot read back the exported file");
    return kTrouble;
  }
  const std::string shown = ShownName(in);
  const auto& a = first.paragraphs;
  const auto& b = again.paragraphs;
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    std::string number = std::to_string(i + 1);
    if (i >= b.size()) {
      std::cout << shown << ": paragraph " << number << " did not survive: it did not come back\n"
                << "  before: " << Notation(a[i]) << "\n";
      return kDifferent;
    }
    if (i >= a.size()) {
      std::cout << shown << ": paragraph " << number
                << " did not survive: it came back and was not there before\n"
                << "  after:  " << Notation(b[i]) << "\n";
      return kDifferent;
    }
    std::string what;
    if (a[i].tagName != b[i].tagName) {
      what = "its tag name differs: " + host::QuoteText(a[i].tagName) + " became " +
             host::QuoteText(b[i].tagName);
    } else if (a[i].labelText != b[i].labelText) {
      what = "its label differs: " + host::QuoteText(a[i].labelText) + " became " +
             host::QuoteText(b[i].labelText);
    } else if (a[i].tableFlag != b[i].tableFlag) {
      what = "its table flag differs: " + std::to_string(a[i].tableFlag) + " became " +
             std::to_string(b[i].tableFlag);
    } else if (a[i].stream != b[i].stream || a[i].textPut != b[i].textPut) {
      what =
          "its stream differs at byte " + std::to_string(FirstDifference(a[i].stream, b[i].stream));
    } else {
      continue;
    }
    std::cout << shown << ": paragraph " << number << " did not survive: " << what << "\n"
              << "  before: " << Notation(a[i]) << "\n"
              << "  after:  " << Notation(b[i]) << "\n";
    return kDifferent;
  }
  if (verdict.findings + exportFindings > 0) {
    // Text that never arrived cannot be said to survive.
    std::cout << shown << ": the " << a.size() << " paragraph" << (a.size() == 1 ? "" : "s")
              << " read came back the same, but the file did not survive whole: "
              << verdict.findings + exportFindings << " finding"
              << (verdict.findings + exportFindings == 1 ? "" : "s")
              << " (on standard error; tagtext check lists them)\n";
    return kDifferent;
  }
  std::cout << shown << ": every paragraph survived (" << a.size() << " paragraph"
            << (a.size() == 1 ? "" : "s") << ")\n";
  return kSame;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
  CLI::App app{
      "Reads and writes tagged-text files through the tagtext filter module, as a host would.",
      "tagtext"};
  app.set_version_flag("--version", "tagtext " TAGTEXT_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit codes: 0 done, 1 failure (or a finding under --strict), 2 usage errors, 3 the import "
      "did not read the file to its end (roundtrip: 0 same, 1 different, 2 trouble, 3 not read "
      "to the end).");

  HostOptions hostOptions;
  std::string in, out = "-", to = "listing";

  CheckCommand check;
  CLI::App* checkCommand = app.add_subcommand(
      "check",
      "import each file and list every place where the import drops, cuts or changes "
      "what it says, as FILE:LINE:COLUMN: warning: message [CODE] (docs/findings.md)");
  checkCommand->add_option("FILE", check.files, "the tagged-text files, or - for standard input")
      ->required();
  checkCommand
      ->add_option("--format", check.format, "text (the default) or json (one object a line)")
      ->check(CLI::IsMember({"text", "json"}));
  checkCommand->add_flag("--strict", check.strict, "exit 1 when there is any finding");
  checkCommand->add_option("--max", check.max, "list at most N findings")
      ->check(CLI::NonNegativeNumber);
  checkCommand->add_flag(
      "--all", check.all,
      "list every place (otherwise a code's places after its third are counted)");
  AddInputOptions(checkCommand, hostOptions.input);
  AddHostOptions(checkCommand, hostOptions);

  CLI::App* import =
      app.add_subcommand("import", "import a tagged-text file and show or convert what it holds");
  import->add_option("FILE", in, "the tagged-text file, or - for standard input")->required();
  import->add_option("--to", to, "listing (the default), json, html or pandoc")
      ->check(CLI::IsMember({"listing", "json", "html", "pandoc"}));
  import->add_option("-o,--output", out, "where to write (- for standard output, the default)");
  AddHostOptions(import, hostOptions);
  AddInputOptions(import, hostOptions.input);
  AddTellOptions(import, hostOptions.tell);

  CLI::App* exportCommand =
      app.add_subcommand("export", "write a tagged-text file from a JSON document");
  exportCommand->add_option("DOC", in, "the JSON document, or - for standard input")->required();
  exportCommand->add_option("-o,--output", out,
                            "where to write (- for standard output, the default)");
  AddHostOptions(exportCommand, hostOptions);
  AddTellOptions(exportCommand, hostOptions.tell);

  std::string convertOut;
  CLI::App* convert = app.add_subcommand("convert", "import IN and export its paragraphs to OUT");
  convert->add_option("IN", in, "the tagged-text file, or - for standard input")->required();
  convert->add_option("OUT", convertOut, "the tagged-text file to write, or - for standard output")
      ->required();
  AddHostOptions(convert, hostOptions);
  AddInputOptions(convert, hostOptions.input);
  AddTellOptions(convert, hostOptions.tell);

  CLI::App* roundtrip = app.add_subcommand("roundtrip",
                                           "import, export and import again; say whether every "
                                           "paragraph survived (0 same, 1 different, 2 trouble)");
  roundtrip->add_option("FILE", in, "the tagged-text file, or - for standard input")->required();
  AddHostOptions(roundtrip, hostOptions);
  AddInputOptions(roundtrip, hostOptions.input);
  AddTellOptions(roundtrip, hostOptions.tell);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::cerr << "tagtext: " << e.what() << "\n"
              << "Run 'tagtext --help' for the commands.\n";
    return kUsage;
  }
  if (checkCommand->parsed()) {
    ToolProfile profile;
    if (!BuildProfile(hostOptions, profile)) return kFailed;
    return RunCheck(check, profile.host, ToInputOptions(hostOptions.input, hostOptions.plain));
  }
  if (import->parsed()) return ImportCommand(in, to, out, hostOptions);
  if (exportCommand->parsed()) return ExportCommand(in, out, hostOptions);
  if (convert->parsed()) return ConvertCommand(in, convertOut, hostOptions);
  return RoundTripCommand(in, hostOptions);
}

}  // namespace tagtext::tool
