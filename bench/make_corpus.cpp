// tagtext-corpus SHAPE BYTES SEED TAGGED-FILE [MARKDOWN-FILE]
// Writes a seeded corpus of at least BYTES bytes of tagged text (suffixes K
// and M multiply by 1000 and 1000 * 1000, as the MB of the figures) and, if
// asked, its Markdown twin.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/corpus.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s SHAPE BYTES SEED TAGGED-FILE [MARKDOWN-FILE]\n", argv[0]);
    return 2;
  }
  tagtext::bench::Shape shape;
  if (!tagtext::bench::ParseShape(argv[1], shape)) {
    std::fprintf(stderr, "unknown shape %s (prose formatted tagged tables items long codes)\n",
                 argv[1]);
    return 2;
  }
  char* end = nullptr;
  uint64_t bytes = std::strtoull(argv[2], &end, 10);
  if (*end == 'K') bytes *= 1000;
  if (*end == 'M') bytes *= 1000 * 1000;
  const uint64_t seed = std::strtoull(argv[3], nullptr, 10);
  std::FILE* tagged = std::fopen(argv[4], "wb");
  std::FILE* markdown = argc == 6 ? std::fopen(argv[5], "wb") : nullptr;
  if (tagged == nullptr || (argc == 6 && markdown == nullptr)) {
    std::perror("tagtext-corpus");
    return 1;
  }
  bool ok = tagtext::bench::GenerateCorpus(shape, bytes, seed, tagged, markdown);
  ok = std::fclose(tagged) == 0 && ok;
  if (markdown != nullptr) ok = std::fclose(markdown) == 0 && ok;
  if (!ok) std::fprintf(stderr, "tagtext-corpus: write failed\n");
  return ok ? 0 : 1;
}
