// The export job: Init creates the file and writes the header paragraph,
// each paragraph gets its table tag line or paragraph tag and its label
// item before the walker writes its content, and Exit writes out the rest.
// The status word learns the job's status after every paragraph.
#include "export/export_job.h"

#include "export/output_writer.h"
#include "export/stream_walker.h"

namespace tagtext {

namespace {

void ReportStatus(ExportJob& job) {
  if (job.options.statusWord != nullptr) *job.options.statusWord = job.jobStatus;
}

void BuildTagLine(ExportJob& job, const char* tagName) {
  job.tagName[0] = '\0';
  if (tagName[0] == '\0' || platform::CompareStrings(tagName, stream::kDefaultTagName) == 0) return;
  char name[kTagNameLimit + 1];
  platform::CopyString(name, tagName, sizeof name);  // a longer name is cut to 255
  platform::CopyString(job.tagName, "@", kTagLineCapacity);
  platform::AppendString(job.tagName, name, kTagLineCapacity);
  platform::AppendString(job.tagName, " = ", kTagLineCapacity);
}

}  // namespace

bool OpenExportJob(ExportJob& job, const char* path, HostServices* host) {
  job.host = host;
  LoadJobOptions(*host, job.options);
  job.jobStatus = job.options.statusWord != nullptr ? *job.options.statusWord : 0;
  job.file = platform::CreateForWriting(path);
  if (job.file == platform::kNoFile) return false;
  job.outputBuffer = static_cast<uint8_t*>(platform::AllocateBuffer(kOutputBufferSize));
  if (job.outputBuffer ==
      nullptr) {  // no buffer, no job: Init fails as for a file it cannot create
    platform::CloseFile(job.file);
    job.file = platform::kNoFile;
    return false;
  }
  ResetOutput(job);
  if (!job.options.plainMode) {
    WriteTagLine(job, stream::kStyleHeaderTag);  // and an empty paragraph
    PutLineEndBytes(job);
    PutLineEndBytes(job);
    job.columnCount = 0;
  }
  return true;
}

bool IsExportJobOpen(const ExportJob& job) { return job.file != platform::kNoFile; }

void ExportParagraph(ExportJob& job, const char* labelText, const char* tagName,
                     const uint8_t* stream, uint32_t tableFlags) {
  job.tableFlags = tableFlags;
  platform::CopyString(job.labelText, labelText, kLabelCapacity);
  BuildTagLine(job, tagName);
  job.lastOutputByte = 0;
  WriteParagraph(job, job.tagName, job.labelText, job.tableFlags, stream);
}

void WriteParagraph(ExportJob& job, const char* tagLine, const char* labelText, uint32_t tableFlags,
                    const uint8_t* stream) {
  if (!job.options.plainMode) {
    if (!WriteTableTagLine(job, tableFlags) && tagLine[0] != '\0') WriteOutputString(job, tagLine);
    if (labelText[0] != '\0') {
      PutOutputByte(job, '<');
      PutOutputByte(job, '$');
      PutOutputByte(job, 'T');
      // The import reads the label raw up to its ">", so its bytes go out raw too.
      WriteRawHostText(job, labelText);
      PutOutputByte(job, '>');
    }
  }
  WalkParagraphStream(job, stream);
  ReportStatus(job);
}

void CloseExportJob(ExportJob& job) {
  if (job.file == platform::kNoFile) return;
  FlushOutput(job);
  ReportStatus(job);
  platform::FreeBuffer(job.outputBuffer);
  job.outputBuffer = nullptr;
  platform::CloseFile(job.file);
  job.file = platform::kNoFile;
}

}  // namespace tagtext
