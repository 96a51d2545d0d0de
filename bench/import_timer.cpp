// tagtext-import-timer CORPUS.txt RUNS
// Whole import jobs through the entry points with the counting host, timed
// by a steady clock inside the process (so a loader's start-up, Wine's
// included, is not counted), RUNS of them after one not counted; prints the
// median MB/s (10^6 bytes of tagged text a second). Built for Linux and for
// the 32-bit Windows DLL alike, so that bench/run can set the two side by
// side on the same file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/counting_host.h"
#include "tagtext/filter_api.h"

int main(int argc, char** argv) {
  const int runs = argc == 3 ? std::atoi(argv[2]) : 0;
  if (runs < 1) {
    std::fprintf(stderr, "usage: %s CORPUS.txt RUNS\n", argv[0]);
    return 2;
  }
  std::vector<double> seconds;
  unsigned long long bytes = 0;
  for (int i = 0; i <= runs; ++i) {
    tagtext::bench::CountingHost host;
    const auto start = std::chrono::steady_clock::now();
    if (FilterImportInit(argv[1], host.services()) != 1) {
      std::fprintf(stderr, "FilterImportInit refused %s\n", argv[1]);
      return 1;
    }
    FilterImportData();
    FilterImportExit();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (i > 0) seconds.push_back(took.count());  // the first run warms the page cache
    bytes = host.streamBytes;
  }
  std::sort(seconds.begin(), seconds.end());
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return 1;
  const long size = std::ftell(file);
  std::fclose(file);
  std::printf("%.1f\n", static_cast<double>(size) / 1e6 / seconds[seconds.size() / 2]);
  return bytes > 0 ? 0 : 1;
}
