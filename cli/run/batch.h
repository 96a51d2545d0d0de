// Many files at once: several inputs and folders (-r), an output name for
// each (-o DIR/ or a pattern), up to N jobs at a time in worker processes
// (the module holds one job per process; a worker runs its files one after
// another), and a report of one JSON Lines record per file. One bad file
// never stops the others.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/support/input_text.h"

namespace tagtext::tool {

struct BatchOptions {
  std::vector<std::string> inputs;
  bool recursive = false;
  std::string output;  // a folder (ending in /, or one that exists) or a pattern with {...}
  unsigned jobs = 1;
  std::string report;     // where the records go ("" none, "-" standard output)
  bool outputs = true;    // false: the jobs write no file of their own (check)
  bool progress = false;  // --progress: files and bytes done, for the whole batch
  // --shard I/N: only the files whose path falls in part I (from 0) of N.
  uint32_t shardIndex = 0, shardCount = 0;  // 0 parts: every file
  // Per-file caps: a job past its time (--timeout SECONDS) or its resident
  // memory (--max-memory MB) has its worker stopped; 0: none.
  double timeout = 0;
  uint64_t maxMemoryMB = 0;
  // --resume REPORT: the files whose record there says done, with the same
  // input, version and options, are not run again; their records are kept.
  std::string resume;
  // What every record names: the tool's version and the digest of the
  // options that shape an output (the command line without its files and
  // the batch's own options).
  std::string version, optionsDigest;
};

// The part of N a path falls in: a hash of its bytes as given, so that the
// same names give the same parts on every machine and in every run, and the
// N parts of one set of names cover each of them exactly once.
uint32_t ShardOf(const std::string& path, uint32_t count);
// "I/N" with 0 <= I < N; false with a message.
bool ParseShard(const std::string& text, BatchOptions& o, std::string* error);

// What a job tells the batch beyond its exit status; a command fills it.
struct JobStats {
  uint64_t paragraphs = 0;
  uint64_t findings = 0;  // the findings a check counted
  bool unread = false;    // the file was not read to its end
  bool checked = false;   // a check ran over the file
  // The weight of each line the job wrote on standard output: the number of
  // findings it stands for (a folded line stands for several).
  std::vector<uint64_t> listed;
  // What auto chose for the file, for its record: the encoding it was read
  // as, and the line ends found ("" where auto was not asked).
  std::string encoding, lineEnds;
};
JobStats& CurrentJobStats();
// Notes in the job's stats what --input-encoding auto and --line-ends auto
// chose for the file being read.
void NoteAutoChoices(const InputOptions& asked, const InputOptions& used, const char* lineEnds);

// What the batch hands back as each file ends: the job's standard output
// (whole, as it wrote it) and its stats. Standard error is shown by the
// batch itself.
struct JobEnd {
  const std::string& input;
  int status;
  const JobStats& stats;
  const std::string& out;
};

// Whether the options ask for what only a batch does: a cap on a file's
// time or memory, or a resume.
inline bool RunsAsBatch(const BatchOptions& o) {
  return o.timeout > 0 || o.maxMemoryMB > 0 || !o.resume.empty();
}
// Whether the options name more than one job's worth: several inputs, a
// folder, an output folder or pattern, a report, or what RunsAsBatch names.
bool IsBatch(const BatchOptions& options);
// Why a file among several is passed over: a FIFO, a socket or a device,
// which might block or never end, met in a folder (`walked`) or given among
// other files; "" for a file to read. A pipe handed over by the name of its
// descriptor (<(cmd), /dev/stdin) among the files given is read.
std::string PassedOver(const std::string& path, const struct stat& info, bool walked);

// The batch's exit status: 0 every file done; 1 some file failed of its own
// accord (its input refused, a cap passed: the same run would fail it
// again, do not retry); 2 a usage fault; 75 (EX_TEMPFAIL) a fault of the
// run (a worker killed from outside, out of memory, a disk full, a
// worker that could not start): run it again, with --resume.
inline constexpr int kBatchDone = 0, kBatchFileFailed = 1, kBatchUsage = 2, kBatchRetry = 75;

// Runs `job(input, output)` for every file, `extension` naming the outputs
// ({ext}); the exit status as above.
// `ended`, when given, takes each file's standard output; without it the
// output is written as it came, a file's whole at a time.
int RunBatch(const BatchOptions& options, const std::string& extension,
             const std::function<int(const std::string&, const std::string&)>& job,
             const std::function<void(const JobEnd&)>& ended = nullptr);

// The output name for `input` under `pattern` ({stem}, {name}, {ext}, {dir}),
// `dir` the input's folder below the folder given on the command line.
std::string OutputName(const std::string& pattern, const std::string& input, const std::string& dir,
                       const std::string& extension);

}  // namespace tagtext::tool
