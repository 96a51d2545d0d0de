// The peer: md4c rendering Markdown to HTML into a sink that only counts.
//
//   tagtext-bench-md4c [benchmark flags] CORPUS.md...
//
// Each run reads the file (from the page cache) and renders it, so that the
// figure is comparable with an import, which reads its file too.
#include <benchmark/benchmark.h>
#include <md4c-html.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void CountOutput(const MD_CHAR*, MD_SIZE size, void* userdata) {
  *static_cast<uint64_t*>(userdata) += size;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes.clear();
  char block[65536];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, n);
  std::fclose(file);
  return true;
}

void Render(benchmark::State& state, const std::string& path) {
  std::string text;
  uint64_t html = 0;
  for (auto _ : state) {
    if (!ReadFile(path, text)) {
      state.SkipWithError("cannot read the file");
      break;
    }
    html = 0;
    md_html(text.data(), static_cast<MD_SIZE>(text.size()), CountOutput, &html,
            MD_DIALECT_COMMONMARK | MD_FLAG_TABLES, 0);
    benchmark::DoNotOptimize(html);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["html"] = static_cast<double>(html);
}

std::string Stem(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [benchmark flags] CORPUS.md...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    benchmark::RegisterBenchmark(("md4c/" + Stem(path)).c_str(), Render, path)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
