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

namespace {

// The run is said: its first bytes, and its length when more than one.
void FlushRun(ImportJob& job) {
  PassedRun& run = job.passedRun;
  if (run.count == 0) return;
  const uint64_t count = run.count;
  run.count = 0;
  Deliver(job, run.code, run.offset, run.bytes, run.shown, count > 1 ? count : 0);
}

// A byte of `code` passed over: it joins the run when it follows the run's
// last byte and is of the same kind; otherwise the run is said and a new one
// begins.
void JoinRun(ImportJob& job, FindingCode code, uint8_t byte, uint64_t offset) {
  PassedRun& run = job.passedRun;
  if (run.count != 0 && (run.code != code || offset != run.offset + run.count)) FlushRun(job);
  if (run.count == 0) {
    run.code = code;
    run.offset = offset;
    run.shown = 0;
  }
  if (run.shown < PassedRun::kShown) run.bytes[run.shown++] = byte;
  ++run.count;
}

// Held-back bytes that no sequence took: 8-bit bytes of their own.
void ReleaseHeldBytes(ImportJob& job) {
  HeldBytes& held = job.heldBytes;
  const uint8_t count = held.count;
  held.count = 0;
  for (uint8_t i = 0; i < count; ++i)
    JoinRun(job, FindingCode::kEightBitByte, held.bytes[i], held.offset + i);
}

}  // namespace

void FlushHeldBytes(ImportJob& job) {
  ReleaseHeldBytes(job);
  FlushRun(job);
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
    if (held.count != 0 && offset == held.offset + held.count && Continues(held, byte)) {
      held.bytes[held.count++] = byte;
      if (held.count == held.expected) {
        held.count = 0;
        FlushRun(job);
        Deliver(job, FindingCode::kUtf8Sequence, held.offset, held.bytes, held.expected, 0);
      }
      return;
    }
    ReleaseHeldBytes(job);
    if (const uint8_t length = SequenceLength(byte); length != 0) {
      held.offset = offset;
      held.bytes[0] = byte;
      held.count = 1;
      held.expected = length;
      return;
    }
    JoinRun(job, FindingCode::kEightBitByte, byte, offset);
    return;
  }
  // A line end stands on a line of its own: each is said where it is.
  if (byte == '\n' || byte == '\r') {
    const FindingCode code =
        byte == '\n' ? FindingCode::kLineFeedWithoutReturn : FindingCode::kLoneCarriageReturn;
    DeliverFinding(job, code, offset, &byte, 1, 0);
    return;
  }
  ReleaseHeldBytes(job);
  JoinRun(job, FindingCode::kControlByte, byte, offset);
}

}  // namespace tagtext
