// The attribute code writer: turns the whole formatting an attribute record
// carries into one inline code that lists only what changed since the codes
// already written in the paragraph.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "export/export_job.h"
#include "platform/bits.h"
#include "platform/fast_paths.h"

namespace tagtext {

// Sets the wanted state from the record at `position`; returns the position
// 36 bytes further on.
size_t ReadAttributeRecord(ExportJob& job, size_t position);
void WriteAttributeCode(ExportJob& job);
void WriteStyleLetters(ExportJob& job);
void WriteColourCode(ExportJob& job, const ColourRecord& colour);
// The F code's quoted name, as the host gives it for the font.
void WriteFontName(ExportJob& job, int32_t fontId);

#if TAGTEXT_FAST_PATHS
// The code's text for the pair (last written, wanted), from the job's cache
// or written into it; nullptr for a code too long to keep. The two states
// must differ. A named font is not in the text: the host is asked for it
// every time (WriteCodeWithFont).
const CodeCacheEntry* LookUpCode(ExportJob& job);
// The same for the record at `record` as the wanted state, which is decoded
// into job.wanted only when the entry is filled; `lastKey` is the packed
// last-written state (an entry's afterKey), or nullptr to pack it here. An
// entry of length 0: the two states write nothing.
const CodeCacheEntry* LookUpRecordCode(ExportJob& job, const uint8_t* record,
                                       const uint64_t* lastKey);
void WriteCodeWithFont(ExportJob& job, const CodeCacheEntry& entry);

// The key's parts, for the lookup below that the cursor walk inlines.
namespace code_keys {

// The wanted state's half of the key straight from the record's bytes, as
// DecodeRecord would read them and PackState pack them.
inline void PackRecord(const uint8_t* r, uint64_t* key) {
  using platform::LoadLittle64;
  key[0] = LoadLittle64(r + 4);
  key[1] = LoadLittle64(r + 12);
  key[2] = (LoadLittle64(r + 20) & 0xFFFFFFFFull) | static_cast<uint64_t>(r[1]) << 32;
  key[3] = LoadLittle64(r + 28) & 0x00FFFFFFFFFFFFFFull;  // the byte after the third value: none
}

// The set of a key: the words folded in pairs, last-written against wanted
// turned by half a word so that the pair (a, b) and the pair (b, a) part.
inline uint32_t KeySet(const uint64_t* key) {
  const uint64_t x = (key[0] ^ std::rotl(key[4], 32)) * 0x9E3779B97F4A7C15ull;
  const uint64_t y = (key[1] ^ std::rotl(key[5], 32)) * 0xBF58476D1CE4E5B9ull;
  const uint64_t z = (key[2] ^ key[3] ^ std::rotl(key[6] ^ key[7], 32)) * 0x94D049BB133111EBull;
  uint64_t h = x ^ y ^ z;
  h ^= h >> 31;  // a product's low bits see only the low bits of its factor: fold the high ones in
  h *= 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h >> 57) % (kCodeCacheEntries / 2) * 2;
}

// The two keys alike: their eight words compared two at a time (the
// compiler's vector words, SSE2 on x86; plain words where there are none).
inline bool SameKey(const uint64_t* a, const uint64_t* b) {
  using Pair = uint64_t __attribute__((vector_size(16)));
  Pair differ = {0, 0};
  for (int i = 0; i < 8; i += 2) {
    Pair u;
    Pair v;
    std::memcpy(&u, a + i, sizeof u);
    std::memcpy(&v, b + i, sizeof v);
    differ |= u ^ v;
  }
  return (differ[0] | differ[1]) == 0;
}

}  // namespace code_keys

// LookUpRecordCode for a `lastKey` the caller holds, the entry found where
// it is cached (the walk's per-record step), else LookUpRecordCode itself.
inline const CodeCacheEntry* FindRecordCode(ExportJob& job, const uint8_t* record,
                                            const uint64_t* lastKey) {
  uint64_t key[8];
  std::memcpy(key, lastKey, 4 * sizeof key[0]);
  code_keys::PackRecord(record, key + 4);
  const uint32_t set = code_keys::KeySet(key);
  CodeCacheEntry* e = &job.codeCache[set];
  if (e->used && code_keys::SameKey(e->key, key)) {
    job.codeCache[set].recent = true;
    return e;
  }
  ++e;
  if (e->used && code_keys::SameKey(e->key, key)) {
    job.codeCache[set].recent = false;
    return e;
  }
  return LookUpRecordCode(job, record, lastKey);
}
void ClearCodeCache(ExportJob& job);
#endif

}  // namespace tagtext
