// What the three fuzz targets share: host answers chosen by a leading byte,
// the checks every imported stream must pass, and the comparison of a
// paragraph imported twice around an export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/reference_host.h"

namespace tagtext::fuzz {

// Host answers picked by the bits of one byte:
//   1 plain mode            2 doubled angle brackets   4 tag char-set class 0
//   8 the dash is "-"      16 straight ASCII quotes    32 no fonts
//  64 default tag "Heading" 128 flags word starts all ones
host::HostSettings ImportSettings(uint8_t choice);

// A path of this process's own, so that parallel fuzz jobs never share one:
// in TMPDIR, else /dev/shm, else /tmp.
std::string ScratchFile(const char* stem);

// The invariants of a stream the importer delivered: ends with 25, at most
// 65,535 bytes, every record whole, every item frame closed where a reader
// finds its end (unless `mayBeCut`: the paragraph that reached the bound),
// no structural byte where text stands. "" when it holds, else the fault.
std::string CheckImportedStream(const std::vector<uint8_t>& stream, bool mayBeCut);

// Every delivered paragraph, the status and the flags word of one import.
std::string CheckImport(const host::ImportRecord& record, const host::HostSettings& settings);

// The first import against the import of its export: "" when they agree
// wherever the round trip keeps what it carries.
std::string CompareRoundTrip(const host::ImportRecord& first, const host::ImportRecord& second,
                             const host::HostSettings& settings);

// A copy of the bytes that ends right before a page the process may not
// touch, in one mapping made once per process and reused by every call (a
// mapping per call cost most of a run): a read past the last byte faults.
// Under AddressSanitizer the rest of the mapping is poisoned, so a read
// before the first byte is caught too. Valid until the next call; at most
// 64 KB and a little more.
const uint8_t* PlaceBeforeGuardPage(const std::vector<uint8_t>& bytes);

// Prints the message with the input and aborts, so that libFuzzer keeps the
// input as a finding.
[[noreturn]] void Fail(const std::string& message, const uint8_t* data, size_t size);

}  // namespace tagtext::fuzz
