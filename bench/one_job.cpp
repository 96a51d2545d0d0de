// tagtext-one-job import CORPUS.txt
// tagtext-one-job export CORPUS.txt OUT.txt
// Runs exactly one job through the entry points, for counting its
// instructions under callgrind: import reads the file with the counting host;
// export first imports the file into memory (not counted: bench/run toggles
// collection on the export entry points only) and then writes it back once.
// Prints the bytes of tagged text read, respectively written.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "bench/counting_host.h"
#include "tagtext/filter_api.h"

namespace {

long long FileSize(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

int Import(const char* path, tagtext::bench::CountingHost& host) {
  if (FilterImportInit(path, host.services()) != 1) {
    std::fprintf(stderr, "FilterImportInit refused %s\n", path);
    return 1;
  }
  FilterImportData();
  FilterImportExit();
  return 0;
}

int Export(const tagtext::bench::CountingHost& source, const char* target) {
  tagtext::bench::CountingHost host;
  if (FilterExportInit(target, host.services()) != 1) {
    std::fprintf(stderr, "FilterExportInit could not create %s\n", target);
    return 1;
  }
  for (const tagtext::bench::KeptParagraph& p : source.kept) {
    FilterExportData(p.labelText.c_str(), p.tagName.c_str(), source.Stream(p), p.tableFlag);
  }
  FilterExportExit();
  return host.statusWord == 8 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool import = argc == 3 && std::strcmp(argv[1], "import") == 0;
  const bool exportJob = argc == 4 && std::strcmp(argv[1], "export") == 0;
  if (!import && !exportJob) {
    std::fprintf(stderr, "usage: %s import CORPUS.txt | export CORPUS.txt OUT.txt\n", argv[0]);
    return 2;
  }
  tagtext::bench::CountingHost source(exportJob);
  if (Import(argv[2], source) != 0) return 1;
  if (import) {
    std::printf("%lld\n", FileSize(argv[2]));
    return 0;
  }
  if (Export(source, argv[3]) != 0) return 1;
  std::printf("%lld\n", FileSize(argv[3]));
  return 0;
}
