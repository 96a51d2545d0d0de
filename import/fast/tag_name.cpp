// The tag name's fast path, beside ReadParagraphTag's character-by-character
// loop (import/scanner.cpp), its plain twin.
#include <cstring>

#include "import/byte_classes.h"
#include "import/fast/fast_scan.h"
#include "platform/fast_paths.h"

namespace tagtext {

namespace {

// The bytes that end a run of ordinary characters in a tag name.
constexpr ByteTable nameRunStops = [] {
  ByteTable t = kCharacterClass;
  t.on[uint8_t{'='}] = true;
  return t;
}();

}  // namespace

// The fast path of the tag name: job.current, an ordinary character, and the
// ordinary characters after it, taken from the input buffer at once instead
// of one NextChar each. It takes only what the byte-by-byte loop would take
// the same way: no more than the counter allows, no read that would bring
// the next block in, never the end-of-file mark. The reader's counters and
// job.current are left as after the last of those NextChar calls.
void TakeNameRun(ImportJob& job, char* name, uint32_t& length, uint32_t& counter) {
  const uint8_t* const in = job.inputBuffer;
  const uint32_t start = job.readPosition;
  const uint32_t room =
      job.consumedCount + 1 < job.blockLimit ? job.blockLimit - job.consumedCount - 1 : 0;
  uint32_t end = start + room < job.dataEnd ? start + room : job.dataEnd;
  // After job.current, the loop reads a further character only while the
  // counter is at most the limit.
  const uint32_t allowed = kTagNameLimit - counter;  // counter <= kTagNameLimit here
  if (end - start > allowed) end = start + allowed;
  uint32_t pos = start;
  while (pos < end && !nameRunStops.on[in[pos]]) ++pos;
  const uint32_t taken = pos - start;
  // job.current and the run behind it, as far as the name has room.
  uint32_t space = kTagNameSize - 1 - length;
  if (space > 0) {
    name[length++] = static_cast<char>(job.current);
    --space;
  }
  const uint32_t copied = taken < space ? taken : space;
  std::memcpy(name + length, in + start, copied);
  length += copied;
  counter += 1 + taken;
  CountFastPathBytes(taken);
  if (taken > 0) {
    job.readPosition = pos;
    job.consumedCount += taken;
    job.current = in[pos - 1];
    if (job.byteCount != 0) job.lastByte = job.paragraphBuffer[job.byteCount - 1];
  }
}

}  // namespace tagtext
