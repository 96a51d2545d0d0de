// Import and export jobs side by side. Each object is one job of its own:
// open, run and close any number of them at once, on any threads, each with
// its own host table. The six entry points are the same calls over one
// default job; this interface is for programs that link the module in (the
// tool, the Python package, tests), and the shared library does not export it.
//
// One job is used by one thread at a time; a moved-from object may only be
// assigned to or destroyed. A host callback that calls back
// into the job that called it finds it running: the call does nothing (Open
// returns false), as an entry point called from a callback does.
#pragma once

#include <cstdint>
#include <memory>

#include "stream/findings.h"
#include "tagtext/host_services.h"

namespace tagtext {
struct ImportJob;
struct ExportJob;
}  // namespace tagtext

namespace tagtext::jobs {

class Import {
 public:
  Import();
  ~Import();  // closes an open job
  Import(const Import&) = delete;
  Import& operator=(const Import&) = delete;
  Import(Import&&) noexcept;
  Import& operator=(Import&&) noexcept;

  // Opens `path` for reading, the host asked for its options. A job still
  // open is closed first. False when the file cannot be opened or either
  // argument is null.
  bool Open(const char* path, HostServices* host);
  bool IsOpen() const;
  // Reads the whole file, handing each paragraph to the host.
  void Run();
  void Close();
  // Where this job's findings go; it stays set for the jobs this object
  // opens later. Null: none are reported.
  void SetFindingSink(FindingSink sink, void* context);

 private:
  std::unique_ptr<ImportJob> job_;
  bool running_ = false;
};

class Export {
 public:
  Export();
  ~Export();  // closes an open job: every written byte reaches the file
  Export(const Export&) = delete;
  Export& operator=(const Export&) = delete;
  Export(Export&&) noexcept;
  Export& operator=(Export&&) noexcept;

  // Creates `path`, the host asked for its options. A job still open is
  // closed first. False when the file cannot be created or either argument
  // is null.
  bool Open(const char* path, HostServices* host);
  bool IsOpen() const;
  // Writes one paragraph; the stream ends with its end-of-paragraph code
  // (see FilterExportData). Null texts are empty.
  void Paragraph(const char* labelText, const char* tagName, const uint8_t* stream,
                 uint32_t tableFlags);
  void Close();
  void SetFindingSink(FindingSink sink, void* context);

 private:
  std::unique_ptr<ExportJob> job_;
  bool running_ = false;
};

}  // namespace tagtext::jobs
