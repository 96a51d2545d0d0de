// Import and export throughput through the six entry points.
//
//   tagtext-bench [benchmark flags] [--out=DIR] CORPUS.txt...
//
// For each corpus file: import/NAME runs whole import jobs on the file (from
// the page cache) with a host that counts and drops the paragraphs, and
// reports MB of tagged text read per second; export/NAME imports the file
// once, keeps the paragraph streams in memory, then runs whole export jobs of
// them into DIR/NAME.out and reports MB of tagged text written per second.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/counting_host.h"
#include "tagtext/filter_api.h"

namespace {

using tagtext::bench::CountingHost;

std::string outputFolder = "/tmp";

uint64_t FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

std::string Stem(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void Import(benchmark::State& state, const std::string& path) {
  CountingHost host;
  const uint64_t bytes = FileSize(path);
  for (auto _ : state) {
    host.paragraphs = 0;
    if (FilterImportInit(path.c_str(), host.services()) != 1) {
      state.SkipWithError("FilterImportInit refused the file");
      break;
    }
    FilterImportData();
    FilterImportExit();
    benchmark::DoNotOptimize(host.paragraphs);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["paragraphs"] = static_cast<double>(host.paragraphs);
  state.counters["status"] = host.statusWord;
}

// The streams of a corpus, imported once and kept for every export run.
const CountingHost& StreamsOf(const std::string& path) {
  static std::map<std::string, std::unique_ptr<CountingHost>> cache;
  std::unique_ptr<CountingHost>& kept = cache[path];
  if (!kept) {
    kept = std::make_unique<CountingHost>(true);
    if (FilterImportInit(path.c_str(), kept->services()) == 1) {
      FilterImportData();
      FilterImportExit();
    }
  }
  return *kept;
}

void Export(benchmark::State& state, const std::string& path) {
  const CountingHost& source = StreamsOf(path);
  if (source.kept.empty()) {
    state.SkipWithError("the import delivered no paragraphs");
    return;
  }
  const std::string target = outputFolder + "/" + Stem(path) + ".out";
  CountingHost host;
  for (auto _ : state) {
    if (FilterExportInit(target.c_str(), host.services()) != 1) {
      state.SkipWithError("FilterExportInit could not create the file");
      break;
    }
    for (const tagtext::bench::KeptParagraph& p : source.kept) {
      FilterExportData(p.labelText.c_str(), p.tagName.c_str(), source.Stream(p), p.tableFlag);
    }
    FilterExportExit();
  }
  const uint64_t written = FileSize(target);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
  state.counters["paragraphs"] = static_cast<double>(source.kept.size());
  state.counters["written"] = static_cast<double>(written);
  state.counters["status"] = host.statusWord;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<std::string> corpora;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--out=", 6) == 0) {
      outputFolder = argv[i] + 6;
    } else {
      corpora.emplace_back(argv[i]);
    }
  }
  if (corpora.empty()) {
    std::fprintf(stderr, "usage: %s [benchmark flags] [--out=DIR] CORPUS.txt...\n", argv[0]);
    return 2;
  }
  for (const std::string& path : corpora) {
    benchmark::RegisterBenchmark(("import/" + Stem(path)).c_str(), Import, path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("export/" + Stem(path)).c_str(), Export, path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
