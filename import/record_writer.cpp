#include "import/record_writer.h"

namespace tagtext {

void AppendAttributeRecord(ImportJob& job) {
  // Some items hold no records, nor does the content of an item opened
  // while ten were open (its formatting is put back when it closes).
  if (stream::HasTrait(job.openItemCode, stream::kHoldsNoRecords) || job.hiddenDepth != 0) return;
  // Two records never stand side by side. Only a record that really was the
  // last thing written is overwritten: a text byte 24 (a host quote, a raw
  // parameter) is no record end.
  if (job.byteCount >= stream::kRecordSize && job.lastRecordEnd == job.byteCount)
    job.byteCount -= stream::kRecordSize;
  stream::EncodeRecord(job.state, job.paragraphBuffer + job.byteCount);
  job.byteCount += stream::kRecordSize;
  job.lastRecordEnd = job.byteCount;
}

}  // namespace tagtext
