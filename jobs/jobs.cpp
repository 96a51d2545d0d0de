/*
 * Forwards the calls of two movable owner classes, one for import and one for export, to free
 * functions that work on a heap-allocated job struct. Open, Run, Paragraph and Close first take a
 * guard on the object's own flag and do nothing if an outer call holds it. The job struct outlives
 * Close, so one object can open file after file.
 */
#include "jobs/jobs.h"

#include "export/export_job.h"
#include "import/import_job.h"

namespace tagtext::jobs {

namespace {

// Marks a job as running for the length of one call; a call that finds it
// running already comes from one of the job's own host callbacks.
class Running {
 public:
  // entered_ takes the flag's old value before the body sets it. An outer call finds false, enters
  // and clears the flag on exit; a nested call finds true, so its destructor leaves the flag set
  // for the outer call.
  explicit Running(bool& flag) : flag_(flag), entered_(!flag) { flag_ = true; }
  ~Running() {
    if (entered_) flag_ = false;
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  bool entered() const { return entered_; }

 private:
  bool& flag_;
  bool entered_;
};

}  // namespace

Import::Import() : job_(std::make_unique<ImportJob>()) {}
Import::~Import() {
  // job_ is null after a move.
  if (job_) CloseImportJob(*job_);
}
// Defaulted here because unique_ptr needs the complete job type, which the header only declares.
Import::Import(Import&&) noexcept = default;
Import& Import::operator=(Import&& other) noexcept {
  if (this != &other) {
    if (job_) CloseImportJob(*job_);
    job_ = std::move(other.job_);
    running_ = other.running_;
  }
  return *this;
}

bool Import::Open(const char* path, HostServices* host) {
  Running call(running_);
  if (!call.entered()) return false;
  // Closing comes before the argument check, so a call with a null path still ends the previous
  // job.
  CloseImportJob(*job_);
  if (path == nullptr || host == nullptr) return false;
  return OpenImportJob(*job_, path, host);
}

bool Import::IsOpen() const { return IsImportJobOpen(*job_); }

void Import::Run() {
  Running call(running_);
  if (call.entered() && IsImportJobOpen(*job_)) RunImportJob(*job_);
}

void Import::Close() {
  Running call(running_);
  if (call.entered()) CloseImportJob(*job_);
}

void Import::SetFindingSink(FindingSink sink, void* context) { job_->findings = {sink, context}; }

Export::Export() : job_(std::make_unique<ExportJob>()) {}
Export::~Export() {
  if (job_) CloseExportJob(*job_);
}
Export::Export(Export&&) noexcept = default;
Export& Export::operator=(Export&& other) noexcept {
  if (this != &other) {
    // The assignment below destroys the old job struct, so its file is closed first.
    if (job_) CloseExportJob(*job_);
    job_ = std::move(other.job_);
    running_ = other.running_;
  }
  return *this;
}

bool Export::Open(const char* path, HostServices* host) {
  Running call(running_);
  if (!call.entered()) return false;
  CloseExportJob(*job_);
  if (path == nullptr || host == nullptr) return false;
  return OpenExportJob(*job_, path, host);
}

bool Export::IsOpen() const { return IsExportJobOpen(*job_); }

void Export::Paragraph(const char* labelText, const char* tagName, const uint8_t* stream,
                       uint32_t tableFlags) {
  Running call(running_);
  // Without an open job or a stream the paragraph is dropped and the caller gets no sign of it.
  if (call.entered() && IsExportJobOpen(*job_) && stream != nullptr)
    ExportParagraph(*job_, labelText != nullptr ? labelText : "", tagName != nullptr ? tagName : "",
                    stream, tableFlags);
}

void Export::Close() {
  Running call(running_);
  if (call.entered()) CloseExportJob(*job_);
}

void Export::SetFindingSink(FindingSink sink, void* context) { job_->findings = {sink, context}; }

}  // namespace tagtext::jobs
