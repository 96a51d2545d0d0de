// The importer's record writer: one 36-byte attribute record for the
// current formatting, overwriting a record written just before it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

#include "import/import_job.h"

namespace tagtext {

void AppendAttributeRecord(ImportJob& job);

// Where the next attribute record goes, the write position moved past it;
// null where no record is held. The caller fills the 36 bytes.
inline uint8_t* TakeRecordSlot(ImportJob& job) {
  // Some items hold no records, nor does the content of an item opened
  // while ten were open (its formatting is put back when it closes).
  if (stream::HasTrait(job.openItemCode, stream::kHoldsNoRecords) || job.hiddenDepth != 0)
    return nullptr;
  // Two records never stand side by side. Only a record that really was the
  // last thing written is overwritten: a text byte 24 (a host quote, a raw
  // parameter) is no record end.
  if (job.byteCount >= stream::kRecordSize && job.lastRecordEnd == job.byteCount)
    job.byteCount -= stream::kRecordSize;
  uint8_t* const slot = job.paragraphBuffer + job.byteCount;
  job.byteCount += stream::kRecordSize;
  job.lastRecordEnd = job.byteCount;
  return slot;
}

// The attribute record of a state, as stream::EncodeRecord writes it. On a
// little-endian machine the state's fields from fontId to percentValue lie
// in memory as they lie in the record, so one copy and six bytes make it.
inline void WriteRecordOfState(const stream::AttributeState& state, uint8_t* record) {
  if constexpr (std::endian::native == std::endian::little &&
                sizeof(stream::AttributeState) == 36 &&
                offsetof(stream::AttributeState, fontId) == 4 &&
                offsetof(stream::AttributeState, colour) == 20 &&
                offsetof(stream::AttributeState, jValue) == 32 &&
                offsetof(stream::AttributeState, percentValue) == 33) {
    std::memcpy(record, &state, stream::kRecordSize);
    record[0] = stream::kRecord;
    record[1] = state.inheritMask;
    record[2] = record[3] = 0;
    record[34] = static_cast<uint8_t>(state.colour.thirdValue);
    record[35] = stream::kRecord;
  } else {
    stream::EncodeRecord(state, record);
  }
}

}  // namespace tagtext
