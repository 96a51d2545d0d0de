// tagtext-peak-memory CORPUS.txt
// Runs one import job with the counting host and prints the process's peak
// resident set in KB, then the paragraphs and stream bytes received.
#include <sys/resource.h>

#include <cstdio>

#include "bench/counting_host.h"
#include "tagtext/filter_api.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS.txt\n", argv[0]);
    return 2;
  }
  tagtext::bench::CountingHost host;
  if (FilterImportInit(argv[1], host.services()) != 1) {
    std::fprintf(stderr, "FilterImportInit refused %s\n", argv[1]);
    return 1;
  }
  FilterImportData();
  FilterImportExit();
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld %llu %llu\n", usage.ru_maxrss, static_cast<unsigned long long>(host.paragraphs),
              static_cast<unsigned long long>(host.streamBytes));
  return 0;
}
