// The import driver: one FilterImportData call imports the whole file, one
// paragraph per pass, and decides for each whether the host gets it.
#include "import/import_job.h"

#include <cstring>

#include "import/import_findings.h"
#include "import/inline_codes.h"
#include "import/input_reader.h"
#include "import/scanner.h"

namespace tagtext {

namespace {

void ReleaseJob(ImportJob& job) {
  platform::FreeBuffer(job.inputBuffer);
  platform::FreeBuffer(job.paragraphBuffer);
  job.inputBuffer = nullptr;
  job.paragraphBuffer = nullptr;
  if (job.file != platform::kNoFile) platform::CloseFile(job.file);
  job.file = platform::kNoFile;
}

void Deliver(ImportJob& job) {
  HostServices& host = *job.host;
  uint32_t tableFlag = TableTagFlag(job);
  if (tableFlag != 0)
    job.tagName[0] = '\0';
  else if (job.tagName[0] == '\0' && job.insideTable)
    std::memcpy(job.tagName, stream::kTableTextTag, sizeof stream::kTableTextTag);
  intptr_t paragraph = host.NewParagraph(host.hostContext, job.tagName, job.labelText);
  if (tableFlag != 0) host.SetParagraphTableFlags(paragraph, tableFlag);
  host.PutParagraphText(paragraph, job.paragraphBuffer, job.paragraphLength, 0);
}

}  // namespace

bool OpenImportJob(ImportJob& job, const char* path, HostServices* host) {
  job.host = host;
  job.fileRead = 0;
  job.heldBytes = {};
  job.passedRun = {};
  job.file = platform::OpenForReading(path);
  if (job.file == platform::kNoFile) return false;
  job.inputBuffer = static_cast<uint8_t*>(platform::AllocateBuffer(kImportBufferSize));
  job.paragraphBuffer = static_cast<uint8_t*>(platform::AllocateBuffer(kImportBufferSize));
  if (job.inputBuffer == nullptr || job.paragraphBuffer == nullptr) {
    // No memory: nothing stays taken and the file is closed, so Init reports
    // failure and a later Exit finds nothing to do.
    ReleaseJob(job);
    return false;
  }
  // Zeroed once: the code-group key loads up to 16 bytes from the read
  // position, within the buffer but past the data at a block's end.
  std::memset(job.inputBuffer, 0, kImportBufferSize);
  return true;
}

bool IsImportJobOpen(const ImportJob& job) { return job.file != platform::kNoFile; }

void RunImportJob(ImportJob& job) {
  HostServices& host = *job.host;
  LoadJobOptions(host, job.options);
  job.defaultTagNameLength =
      static_cast<uint32_t>(strnlen(job.options.defaultTagName, sizeof job.options.defaultTagName));
  job.styleHeaderSeen = false;
  job.insideTable = false;
  job.jobStatus = TAGTEXT_STATUS_DONE;
  job.nothingDelivered = true;
  job.importFlags = job.options.flagsWord != nullptr ? *job.options.flagsWord & 0xFFFEu : 0;
  job.endOfFile = false;
  job.lastByte = 0;  // the byte "before" the first character is never one of an earlier file
  job.findingCount = 0;
  ClearCodeGroupCache(job);
  ResetInputReader(job);
  while (!job.endOfFile) {
    job.tagName[0] = '\0';
    job.labelText[0] = '\0';
    job.byteCount = 0;
    ScanParagraph(job);
    job.itemFlags = host.ReportItemFlags(job.itemFlags);

    const uint8_t tag = static_cast<uint8_t>(job.tagName[0]);
    const bool atEnd = job.endOfFile;
    const bool onlyEndCode = job.paragraphLength < 2;
    if (tag == kDefaultTagMarker) job.importFlags |= 1;
    const bool skipped = (atEnd && onlyEndCode && tag == 0) || tag == kDefaultTagMarker ||
                         tag == kHeaderMarker ||
                         (tag == 0 && (job.importFlags & 1) != 0 && onlyEndCode);
    // Every import hands the host at least one paragraph: the last one is
    // rescued at the end of the file, and also when a cut ends the import.
    const bool last = atEnd || job.jobStatus != TAGTEXT_STATUS_DONE;
    if (!skipped || (last && job.nothingDelivered)) {
      Deliver(job);
      if (!skipped) job.nothingDelivered = false;
    } else if (!onlyEndCode && (tag == kDefaultTagMarker || tag == kHeaderMarker)) {
      // A skipped paragraph that held nothing loses nothing and is not said.
      Report(job,
             tag == kDefaultTagMarker ? FindingCode::kDefaultTagSkipped
                                      : FindingCode::kStyleHeaderSkipped,
             job.paragraphOffset, nullptr, 0, job.paragraphLength - 1);
    }
    if (job.jobStatus != TAGTEXT_STATUS_DONE) break;
  }
  if (job.findings.on()) FlushHeldBytes(job);
  if (job.options.statusWord != nullptr) *job.options.statusWord = job.jobStatus;
  if (job.options.flagsWord != nullptr) *job.options.flagsWord = job.importFlags;
}

void CloseImportJob(ImportJob& job) { ReleaseJob(job); }

}  // namespace tagtext
