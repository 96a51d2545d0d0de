// The peer: md4c rendering Markdown to HTML into a sink that only counts, as
// a user runs it: open the file, read it whole into one buffer, md_html.
//
//   tagtext-bench-md4c REPS CORPUS.md...
//
// Prints, for each file, the median of REPS runs as a JSON object in the
// shape the report reads ({"benchmarks": [{run_name, aggregate_name,
// bytes_per_second}]}).
//
// No benchmark framework and no std::string growth: the time is what a
// user's program pays, from open() to the last byte of HTML counted.
#include <fcntl.h>
#include <md4c-html.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void CountOutput(const MD_CHAR*, MD_SIZE size, void* userdata) {
  *static_cast<uint64_t*>(userdata) += size;
}

// One run: read the file into a fresh buffer of its size and render it.
// Returns the seconds taken, or a negative value when the file is unreadable.
double RenderOnce(const char* path, uint64_t& html, std::size_t& size) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    close(fd);
    return -1;
  }
  size = static_cast<std::size_t>(info.st_size);
  char* text = static_cast<char*>(std::malloc(size + 1));
  std::size_t have = 0;
  while (have < size) {
    const ssize_t n = read(fd, text + have, size - have);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  close(fd);
  html = 0;
  md_html(text, static_cast<MD_SIZE>(have), CountOutput, &html,
          MD_DIALECT_COMMONMARK | MD_FLAG_TABLES, 0);
  std::free(text);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Stem(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s REPS CORPUS.md...\n", argv[0]);
    return 2;
  }
  const int reps = std::max(1, std::atoi(argv[1]));
  std::printf("{\"benchmarks\": [");
  for (int i = 2; i < argc; ++i) {
    std::vector<double> times;
    uint64_t html = 0;
    std::size_t size = 0;
    RenderOnce(argv[i], html, size);  // warm-up: page cache, allocator
    for (int r = 0; r < reps; ++r) {
      const double t = RenderOnce(argv[i], html, size);
      if (t < 0) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 1;
      }
      times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    const double median = times.size() % 2
                              ? times[times.size() / 2]
                              : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
    std::printf(
        "%s\n{\"run_name\": \"md4c/%s\", \"aggregate_name\": \"median\", \"bytes_per_second\": "
        "%.1f, "
        "\"html\": %llu}",
        i > 2 ? "," : "", Stem(argv[i]).c_str(), static_cast<double>(size) / median,
        static_cast<unsigned long long>(html));
  }
  std::printf("]}\n");
  return 0;
}
