// The import's findings: each site that drops, cuts or changes what the file
// says reports it here with the byte offset in the file. Without a sink a
// site costs one test of the job's channel; the work is out of line.
#pragma once

#include <cstdint>

#include "import/import_job.h"

namespace tagtext {

// The file offset of the current character. The mark of a short read stands
// right after the file's last byte. Valid once a character has been read.
inline uint64_t CurrentOffset(const ImportJob& job) {
  return job.blockStart + job.readPosition - (job.atMark ? 0u : 1u);
}

// The offset of the current character when a sink wants it, else 0: what a
// site keeps for a finding it may report later.
inline uint64_t OffsetIfReporting(const ImportJob& job) {
  return job.findings.on() ? CurrentOffset(job) : 0;
}

// The bytes of the file from `offset` on; for a file of unknown size (a
// pipe, a device), those read so far.
uint64_t BytesFrom(const ImportJob& job, uint64_t offset);

void DeliverFinding(ImportJob& job, FindingCode code, uint64_t offset, const uint8_t* bytes,
                    uint32_t byteCount, uint64_t count);
void DeliverPassedOver(ImportJob& job, uint8_t byte, uint64_t offset);
// Reports what is still held back; due before the job ends.
void FlushHeldBytes(ImportJob& job);

inline void Report(ImportJob& job, FindingCode code, uint64_t offset,
                   const uint8_t* bytes = nullptr, uint32_t byteCount = 0, uint64_t count = 0) {
  if (job.findings.on()) [[unlikely]]
    DeliverFinding(job, code, offset, bytes, byteCount, count);
}

// A byte the scanner passes over: a line feed without its carriage return,
// a lone carriage return, a control byte or a byte 128-255. Bytes that form
// one UTF-8 sequence are reported once, as the sequence.
inline void ReportPassedOver(ImportJob& job, uint8_t byte, uint64_t offset) {
  if (job.findings.on()) [[unlikely]]
    DeliverPassedOver(job, byte, offset);
}

}  // namespace tagtext
