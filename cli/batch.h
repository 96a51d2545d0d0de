// Many files at once: several inputs and folders (-r), an output name for
// each (-o DIR/ or a pattern), up to N jobs at a time, each in a worker
// process of its own (the module holds one job per process), and a report
// of one JSON Lines record per file. One bad file never stops the others.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tagtext::tool {

struct BatchOptions {
  std::vector<std::string> inputs;
  bool recursive = false;
  std::string output;  // a folder (ending in /, or one that exists) or a pattern with {...}
  unsigned jobs = 1;
  std::string report;  // where the records go ("" none, "-" standard output)
};

// What a job tells the report beyond its exit status; a command fills it.
struct JobStats {
  uint64_t paragraphs = 0;
};
JobStats& CurrentJobStats();

// Whether the options name more than one job's worth: several inputs, a
// folder, an output folder or pattern, or a report.
bool IsBatch(const BatchOptions& options);

// Runs `job(input, output)` for every file, `extension` naming the outputs
// ({ext}); the exit status is 1 when any file failed (2 for a usage fault).
int RunBatch(const BatchOptions& options, const std::string& extension,
             const std::function<int(const std::string&, const std::string&)>& job);

// The output name for `input` under `pattern` ({stem}, {name}, {ext}, {dir}),
// `dir` the input's folder below the folder given on the command line.
std::string OutputName(const std::string& pattern, const std::string& input, const std::string& dir,
                       const std::string& extension);

}  // namespace tagtext::tool
