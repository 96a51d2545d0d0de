// The export job: Init creates the file and writes the header paragraph,
// each paragraph gets its table tag line or paragraph tag and its label
// item before the walker writes its content, and Exit writes out the rest.
// The status word learns the job's status after every paragraph.
#include "export/export_job.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "export/attribute_codes.h"
#include "export/output_writer.h"
#include "export/stream_walker.h"

namespace tagtext {

namespace {

void ReportStatus(ExportJob& job) {
  if (job.options.statusWord != nullptr) *job.options.statusWord = job.jobStatus;
}

// Names that the import does not take for an ordinary tag: the style header
// (skipped), a table tag (a table flag instead of the tag), and the host's
// own default tag name (skipped).
bool IsReservedTagName(const ExportJob& job, const char* name) {
  if (platform::CompareStrings(name, stream::kStyleHeaderTag) == 0) return true;
  if (job.options.defaultTagName[0] != '\0' &&
      platform::CompareStrings(name, job.options.defaultTagName) == 0)
    return true;
  return std::any_of(std::begin(stream::kTableTags), std::end(stream::kTableTags),
                     [&](const stream::TableTag& table) {
                       return platform::CompareStrings(name, table.name) == 0;
                     });
}

// The name keeps the bytes the tag line can say (the others are reported),
// cut to 255.
void BuildTagLine(ExportJob& job, const char* tagName) {
  job.tagName[0] = '\0';
  if (tagName[0] == '\0') return;
  if (job.options.plainMode) return;  // plain mode writes no tag: nothing of it to report
  if (platform::CompareStrings(tagName, stream::kDefaultTagName) == 0) {
    // "Body Text" keeps to having no tag line, so that files read as hosts and
    // earlier files expect; where this host's import would not give it back
    // as its default tag, that is said.
    if (platform::CompareStrings(job.options.defaultTagName, stream::kDefaultTagName) != 0)
      ReportExportFinding(job, FindingCode::kDefaultTagNotWritten, ExportPlace::kTagName, 0, 0,
                          reinterpret_cast<const uint8_t*>(tagName),
                          static_cast<uint32_t>(std::strlen(tagName)));
    return;
  }
  char name[kTagNameLimit + 1];
  KeepSayableText(job, tagName, HostTextPlace::kTagName, ExportPlace::kTagName, name, sizeof name,
                  FindingCode::kExportTagNameCut);
  if (IsReservedTagName(job, name))
    ReportExportFinding(job, FindingCode::kReservedTagName, ExportPlace::kTagName, 0, 0,
                        reinterpret_cast<const uint8_t*>(name),
                        static_cast<uint32_t>(std::strlen(name)));
  platform::CopyString(job.tagName, "@", kTagLineCapacity);
  platform::AppendString(job.tagName, name, kTagLineCapacity);
  platform::AppendString(job.tagName, " = ", kTagLineCapacity);
}

// The paragraph's tag line: "@", the name in the form the import reads
// back, " = ".
void WriteParagraphTagLine(ExportJob& job, const char* tagLine) {
  const size_t length = std::strlen(tagLine);
  char name[kTagNameLimit + 1];
  platform::CopyString(name, tagLine + 1, length - 3);
  PutOutputByte(job, '@');
  WriteHostText(job, name, HostTextPlace::kTagName, ExportPlace::kTagName, 0);
  WriteOutputString(job, " = ");
}

// The tag the import will read for this paragraph, as far as the table
// state goes: a table tag line, or the paragraph's own tag.
void FollowTable(ExportJob& job, const char* tagLine, uint32_t tableFlags) {
  const uint32_t table = tableFlags & stream::kTableFlags;
  bool begins = table == stream::kTableBegin, ends = table == stream::kTableEnd;
  if (table == 0 && tagLine[0] != '\0') {
    begins = std::strcmp(tagLine, "@Z_TBL_BEG = ") == 0;
    ends = std::strcmp(tagLine, "@Z_TBL_END = ") == 0;
  }
  if (begins) job.insideTable = true;
  if (ends) job.insideTable = false;
}

}  // namespace

bool OpenExportJob(ExportJob& job, const char* path, HostServices* host) {
  job.host = host;
  job.paragraphCount = 0;
  job.insideTable = false;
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
#if TAGTEXT_FAST_PATHS
  ClearCodeCache(job);
#endif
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
  ++job.paragraphCount;
  job.tableFlags = tableFlags;
  // Plain mode writes no label; otherwise the label keeps the bytes its item
  // can say (the others are reported), cut to 2,000.
  if (job.options.plainMode) {
    platform::CopyString(job.labelText, labelText, kLabelCapacity);
  } else {
    KeepSayableText(
        job, labelText, job.insideTable ? HostTextPlace::kLabelAsItem : HostTextPlace::kLabel,
        ExportPlace::kLabel, job.labelText, kLabelCapacity, FindingCode::kExportLabelCut);
  }
  BuildTagLine(job, tagName);
  job.lastOutputByte = 0;
  WriteParagraph(job, job.tagName, job.labelText, job.tableFlags, stream);
}

void WriteParagraph(ExportJob& job, const char* tagLine, const char* labelText, uint32_t tableFlags,
                    const uint8_t* stream) {
  if (!job.options.plainMode) {
    if (!WriteTableTagLine(job, tableFlags) && tagLine[0] != '\0')
      WriteParagraphTagLine(job, tagLine);
    if (labelText[0] != '\0') {
      PutOutputByte(job, '<');
      PutOutputByte(job, '$');
      PutOutputByte(job, 'T');
      // Outside a table the import reads the label raw up to its ">"; inside
      // one, as the content of an ordinary T item.
      if (job.insideTable) {
        ReportExportFinding(job, FindingCode::kLabelReadAsItem, ExportPlace::kLabel, 0, 0,
                            reinterpret_cast<const uint8_t*>(labelText),
                            static_cast<uint32_t>(std::strlen(labelText)));
        WriteHostText(job, labelText, HostTextPlace::kLabelAsItem, ExportPlace::kLabel, 0);
      } else {
        WriteHostText(job, labelText, HostTextPlace::kLabel, ExportPlace::kLabel, 0);
      }
      PutOutputByte(job, '>');
    }
  }
  job.contentStart = job.flushedBytes + job.outputFill;
  WalkParagraphStream(job, stream);
  if (!job.options.plainMode) FollowTable(job, tagLine, tableFlags);
  ReportStatus(job);
}

void ReportExportFinding(ExportJob& job, FindingCode code, ExportPlace place, uint32_t streamOffset,
                         uint32_t textOffset, const uint8_t* bytes, uint32_t byteCount,
                         uint64_t count) {
  if (!job.findings.on()) return;
  Finding f{code};
  f.paragraph = job.paragraphCount > 0 ? job.paragraphCount - 1 : 0;
  f.streamOffset = streamOffset;
  f.place = place;
  f.textOffset = place == ExportPlace::kStream ? streamOffset : textOffset;
  f.bytes = bytes;
  f.byteCount = byteCount;
  f.count = count;
  job.findings.sink(job.findings.context, f);
}

void CloseExportJob(ExportJob& job) {
  if (job.file == platform::kNoFile) return;
  FlushOutput(job);
  platform::FreeBuffer(job.outputBuffer);
  job.outputBuffer = nullptr;
  // A close that fails may have lost the last bytes written: the file is
  // as good as a failed write, and the status says so.
  if (!platform::CloseFile(job.file)) job.jobStatus = TAGTEXT_STATUS_WRITE_FAILED;
  job.file = platform::kNoFile;
  ReportStatus(job);
}

}  // namespace tagtext
