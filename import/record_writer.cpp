/*
 * Encodes the job's current formatting into the paragraph buffer.
 */
#include "import/record_writer.h"

namespace tagtext {

// A null slot leaves the paragraph unchanged.
void AppendAttributeRecord(ImportJob& job) {
  if (uint8_t* const slot = TakeRecordSlot(job)) stream::EncodeRecord(job.state, slot);
}

}  // namespace tagtext
