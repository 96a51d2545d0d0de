/*
 * Turns what the import drops or changes into findings and hands them to the job's sink in file
 * order. Bytes from 128 up wait in the job's held bytes while they may still form one UTF-8
 * sequence; a complete sequence goes out as one finding, a broken one byte by byte. Any other
 * finding first flushes what is held, and the import driver flushes once more when its loop ends.
 */
#include "import/import_findings.h"

namespace tagtext {

namespace {

// Calls the sink untested, so callers check that the channel is on. The bytes may lie in a local
// variable or the held buffer, so the pointer holds only during the call.
void Deliver(ImportJob& job, FindingCode code, uint64_t offset, const uint8_t* bytes,
             uint32_t byteCount, uint64_t count) {
  Finding f{};
  f.code = code;
  f.fileOffset = offset;
  f.count = count;
  f.bytes = bytes;
  f.byteCount = byteCount;
  job.findings.sink(job.findings.context, f);
}

// The length a UTF-8 lead byte announces, 0 for a byte that leads nothing.
uint8_t SequenceLength(uint8_t lead) {
  // C0 and C1 could only begin overlong forms, and F5 and up would exceed U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `next` may follow the bytes held so far in a well-formed sequence
// (no overlong form, no surrogate, nothing above U+10FFFF).
bool Continues(const HeldBytes& held, uint8_t next) {
  if ((next & 0xC0) != 0x80) return false;
  // Only the second byte has narrower limits: E0 9F would begin an overlong form, ED A0 a
  // surrogate.
  if (held.count != 1) return true;
  switch (held.bytes[0]) {
    case 0xE0:
      return next >= 0xA0;
    case 0xED:
      return next < 0xA0;
    case 0xF0:
      return next >= 0x90;
    case 0xF4:
      return next < 0x90;
    default:
      return true;
  }
}

}  // namespace

uint64_t BytesFrom(const ImportJob& job, uint64_t offset) {
  uint64_t size = 0;
  if (!platform::FileSize(job.file, size)) size = job.fileRead;
  return size > offset ? size - offset : 0;
}

void FlushHeldBytes(ImportJob& job) {
  HeldBytes& held = job.heldBytes;
  const uint8_t count = held.count;
  held.count = 0;
  for (uint8_t i = 0; i < count; ++i)
    Deliver(job, FindingCode::kEightBitByte, held.offset + i, &held.bytes[i], 1, 0);
}

void DeliverFinding(ImportJob& job, FindingCode code, uint64_t offset, const uint8_t* bytes,
                    uint32_t byteCount, uint64_t count) {
  ++job.findingCount;
  FlushHeldBytes(job);  // what was held back stands before this
  Deliver(job, code, offset, bytes, byteCount, count);
}

void DeliverPassedOver(ImportJob& job, uint8_t byte, uint64_t offset) {
  ++job.findingCount;  // held back or not
  HeldBytes& held = job.heldBytes;
  if (byte >= 128) {
    // The byte must also directly follow the held ones in the file.
    if (held.count != 0 && offset == held.offset + held.count && Continues(held, byte)) {
      held.bytes[held.count++] = byte;
      if (held.count == held.expected) {
        held.count = 0;
        Deliver(job, FindingCode::kUtf8Sequence, held.offset, held.bytes, held.expected, 0);
      }
      return;
    }
    // The byte that breaks a sequence may lead the next: C3 C3 A9 gives a single C3, then the
    // sequence C3 A9.
    FlushHeldBytes(job);
    if (const uint8_t length = SequenceLength(byte); length != 0) {
      held.offset = offset;
      held.bytes[0] = byte;
      held.count = 1;
      held.expected = length;
      return;
    }
    Deliver(job, FindingCode::kEightBitByte, offset, &byte, 1, 0);
    return;
  }
  const FindingCode code = byte == '\n'   ? FindingCode::kLineFeedWithoutReturn
                           : byte == '\r' ? FindingCode::kLoneCarriageReturn
                                          : FindingCode::kControlByte;
  DeliverFinding(job, code, offset, &byte, 1, 0);
}

}  // namespace tagtext
