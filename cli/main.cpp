// tagtext: reads tagged-text files through the filter module, as a host would.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/notation.h"
#include "host/reference_host.h"

namespace {

int Usage() {
  std::fputs("usage: tagtext import FILE\n", stderr);
  return 2;
}

// Runs the whole import before printing anything. A zero initResult is reported on stderr with
// exit code 1, leaving stdout empty.
int Import(const std::string& path) {
  tagtext::host::ReferenceHost h;
  tagtext::host::ImportRecord r = h.Import(path);
  if (r.initResult == 0) {
    std::fprintf(stderr, "tagtext: %s: cannot open the file\n", path.c_str());
    return 1;
  }
  std::fputs(tagtext::host::FormatImportListing(r).c_str(), stdout);
  return 0;
}

}  // namespace

// The count is tested first, so argv[1] and argv[2] exist when read. Wrong usage exits with 2.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "import") == 0) return Import(argv[2]);
  return Usage();
}
