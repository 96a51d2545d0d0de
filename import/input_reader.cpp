#include "import/input_reader.h"

namespace tagtext {

namespace {

#if defined(TAGTEXT_TEST_HOOKS)
uint32_t readSizeForTesting = 0;
#endif

uint32_t ReadSize() {
#if defined(TAGTEXT_TEST_HOOKS)
  if (readSizeForTesting != 0) return readSizeForTesting;
#endif
  return kImportReadSize;
}

}  // namespace

#if defined(TAGTEXT_TEST_HOOKS)
void SetImportReadSizeForTesting(uint32_t size) {
  // The mark must fit behind a full block.
  readSizeForTesting = size < kImportBufferSize ? size : kImportBufferSize - 1;
}
#endif

void ResetInputReader(ImportJob& job) {
  job.readPosition = 0;
  job.atMark = false;
  job.readSize = ReadSize();
  // Chosen once per job, where the job's reading starts.
  job.vectorLevel = platform::UsableVectorLevel();
  ReadInputBlock(job);
}

void ReadInputBlock(ImportJob& job) {
  uint32_t got = platform::ReadBlock(job.file, job.inputBuffer, job.readSize);
  if (got > job.readSize) got = 0;  // a read that reports more than asked counts as failed
  job.blockStart = job.fileRead;
  job.fileRead += got;
  job.readPosition = 0;
  job.consumedCount = 0;
  job.blockLimit = job.readSize;
  job.dataEnd = job.readSize;
  if (got < job.readSize) {
    job.inputBuffer[got] = kEndOfFileMark;
    job.dataEnd = got;
  }
}

}  // namespace tagtext
