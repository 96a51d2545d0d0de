// The store run at the job's vector level (platform/cpu_features.h): the
// widest that this processor runs, or less in a test build.
#include "import/fast/fast_scan.h"
#include "import/fast/sse2.h"
#include "import/fast/store_run_steps.h"
#include "import/inline_codes.h"

namespace tagtext {

static_assert([] {
  for (int c = 0; c < 256; ++c)
    if (IsRunStart(static_cast<uint8_t>(c)) !=
        (store_run::kRunClasses.of[c] == store_run::kRunCopy || c == ' '))
      return false;
  return true;
}());

namespace {

bool StoreOneRun(ImportJob& job) {
  using platform::VectorLevel;
#if TAGTEXT_X86_VECTORS
  if (job.vectorLevel >= VectorLevel::kAvx2) return StoreRunAvx2(job);
  if (job.vectorLevel >= VectorLevel::kSse2) return StoreRunSse2(job);
#endif
  return StoreRunScalar(job);
}

// Whether the run stopped at the "<" of a code group that the main loop
// would hand to InterpretInlineCode: the letter after it is in the block
// (reading it brings no block in) and opens no other reader ("<<", a
// character code, a special item).
bool AtCodeGroup(const ImportJob& job) {
  if (job.current != '<' || job.options.plainMode || job.byteCount >= kParagraphBound ||
      job.readPosition >= job.dataEnd || job.consumedCount + 1 >= job.blockLimit)
    return false;
  const uint8_t letter = job.inputBuffer[job.readPosition];
  return letter != '<' && letter != '$' && letter != '@' && (letter < '0' || letter > '9');
}

}  // namespace

// Runs and the code groups between them, until a byte that the main loop
// examines: a group right after a run is read here, as the main loop reads
// it, and the character after its ">" starts the next run, so that text
// with formatting every few words stays in this loop.
bool StoreRun(ImportJob& job) {
  for (;;) {
    const bool readOn = StoreOneRun(job);
    if (readOn || !AtCodeGroup(job)) return readOn;
    NextChar(job);  // the letter
    const bool used = InterpretInlineCode(job);
    // The main loop's steps: the bound before the next read, then the read.
    if (!used || job.byteCount >= kParagraphBound) return used;
    if (!IsRunStart(NextChar(job))) return false;
  }
}

}  // namespace tagtext
