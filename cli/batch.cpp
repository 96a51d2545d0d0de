/*
 * Turns the inputs into one job per file and runs each job in a forked child, with up to o.jobs of
 * them alive at once. The parent expands the inputs into Work entries, forks, waits, and makes one
 * record from each child's exit status, messages and paragraph count. The messages come back
 * through a temporary file and the count through a pipe, because memory a child writes after the
 * fork is its own. Records follow the order in which jobs end, not the input order. Entries
 * refused during expansion get a record without a fork.
 */
#include "cli/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/output.h"
#include "host/reference_host.h"

namespace tagtext::tool {

namespace fs = std::filesystem;

// One object per process: a job running in a forked child fills the child's copy, which RunBatch
// must send back before the child exits.
JobStats& CurrentJobStats() {
  static JobStats stats;
  return stats;
}

namespace {

struct Work {
  std::string input;
  std::string output;
  std::string fault;  // set: refused before it ran
  uint64_t bytes = 0;
};

// A "{" makes the name a pattern even if it ends in "/". Without one, "out/" is a folder before it
// exists, while "out" is one only if it is already there.
bool IsFolderName(const std::string& output) {
  if (output.empty() || output.find('{') != std::string::npos) return false;
  std::error_code ec;
  return output.back() == '/' || fs::is_directory(output, ec);
}

// Every input as files: folders (with -r) give their files below them, in
// name order, leaving out hidden ones (temporary files among them).
std::vector<Work> Expand(const BatchOptions& o, const std::string& extension) {
  std::vector<Work> out;
  auto add = [&](const std::string& input, const std::string& dir) {
    Work w;
    w.input = input;
    struct stat info {};
    if (::stat(input.c_str(), &info) == 0) w.bytes = static_cast<uint64_t>(info.st_size);
    std::string pattern = o.output;
    if (IsFolderName(pattern)) {
      if (pattern.back() != '/') pattern += '/';
      // With -o out/ and -r in, the file in/x/a.txt has dir "x/", so with extension md it goes to
      // out/x/a.md and equal names in different subfolders stay apart.
      pattern += "{dir}{stem}.{ext}";
    }
    w.output = OutputName(pattern, input, dir, extension);
    std::error_code ec;
    // Compares the files on disk, not the names, so another spelling of the input's path is caught
    // too. An output that does not exist yet gives an error in ec and false.
    if (fs::equivalent(w.output, input, ec)) w.fault = "the output would be the file itself";
    out.push_back(std::move(w));
  };
  for (const std::string& input : o.inputs) {
    std::error_code ec;
    if (!fs::is_directory(input, ec)) {
      add(input, "");
      continue;
    }
    if (!o.recursive) {
      Work w;
      w.input = input;
      w.fault = "is a directory (-r takes the files in it)";
      out.push_back(std::move(w));
      continue;
    }
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(input, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (!name.empty() && name[0] == '.') {
        // Must come before the iterator moves on, or the walk would enter the hidden folder.
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      // Whatever is not a folder is an input: a device among them is
      // refused by its job, and reported, rather than left out unseen.
      if (!it->is_directory()) files.push_back(it->path());
    }
    // A walk that fails part way keeps the files found so far and adds one failed entry for the
    // folder itself.
    if (ec) {
      Work w;
      w.input = input;
      w.fault = "cannot read the folder: " + ec.message();
      out.push_back(std::move(w));
    }
    // Directory order is unspecified; sorting makes the jobs start in the same order on each run.
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
      std::string dir = f.parent_path().lexically_relative(input).string();
      dir = dir == "." ? "" : dir + "/";
      add(f.string(), dir);
    }
  }
  return out;
}

struct Running {
  size_t index;
  std::string messages;  // the temporary file standard error went to
  int stats;             // the read end of the stats pipe
};

std::string Slurp(const std::string& path) {
  std::string bytes;
  host::ReadWholeFile(path, bytes);
  return bytes;
}

}  // namespace

bool IsBatch(const BatchOptions& o) {
  if (o.inputs.size() != 1 || !o.report.empty() || o.recursive) return true;
  // One input: a folder as output only when it says so with its "/"; an
  // existing folder named plainly stays the fault it always was.
  return (!o.output.empty() && o.output.back() == '/') || o.output.find('{') != std::string::npos;
}

// Only the four known names in braces are replaced. For an unknown one just its "{" is copied and
// the scan goes on with the next character, so "{x{stem}" for a/b.txt gives "{xb". Inserted values
// are not scanned again, so braces in a file name stay as they are.
std::string OutputName(const std::string& pattern, const std::string& input, const std::string& dir,
                       const std::string& extension) {
  fs::path p(input);
  const std::map<std::string, std::string> values = {{"stem", p.stem().string()},
                                                     {"name", p.filename().string()},
                                                     {"ext", extension},
                                                     {"dir", dir}};
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    size_t close = pattern.find('}', i);
    if (pattern[i] == '{' && close != std::string::npos) {
      auto it = values.find(pattern.substr(i + 1, close - i - 1));
      if (it != values.end()) {
        out += it->second;
        i = close;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

int RunBatch(const BatchOptions& o, const std::string& extension,
             const std::function<int(const std::string&, const std::string&)>& job) {
  if (o.output.empty() || o.output == "-" ||
      (!IsFolderName(o.output) && o.output.find('{') == std::string::npos)) {
    std::cerr << "tagtext: several files need an output name for each: give a folder "
                 "(-o DIR/) or a pattern (-o '{stem}."
              << extension << "')\n";
    return 2;
  }
  std::vector<Work> work = Expand(o, extension);
  // With no report asked for, the records go to /dev/null, so the code below needs no second path.
  // Opening it before the first fork means a bad report name stops the batch before any job has
  // run.
  Output report(o.report.empty() ? "/dev/null" : o.report);
  std::string error;
  if (!report.Prepare(false, &error) || !report.Open(&error)) {
    std::cerr << "tagtext: " << report.shown() << ": " << error << "\n";
    return 1;
  }
  bool anyFailed = false;
  std::map<pid_t, Running> running;
  size_t next = 0;
  // Runs in the parent only. Each job's messages are printed in one piece here, so those of
  // parallel jobs do not mix.
  auto record = [&](const Work& w, int status, const std::string& messages, uint64_t paragraphs) {
    if (!messages.empty()) std::cerr << messages;
    nlohmann::json lines = nlohmann::json::array();
    // Splits at line ends without an empty last entry: "a\nb\n" gives "a" and "b".
    for (size_t at = 0; at < messages.size();) {
      size_t end = messages.find('\n', at);
      if (end == std::string::npos) end = messages.size();
      lines.push_back(messages.substr(at, end - at));
      at = end + 1;
    }
    nlohmann::ordered_json r = {
        {"file", w.input},  {"output", w.output},       {"status", status == 0 ? "ok" : "failed"},
        {"exit", status},   {"paragraphs", paragraphs}, {"bytes", w.bytes},
        {"findings", lines}};
    // File names and messages may hold bytes that are not UTF-8; the replace handler substitutes
    // them where the default one would throw.
    report.buffer() += r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    report.Flush();  // a record a write: parallel runs may share one report
    if (status != 0) anyFailed = true;
  };
  auto finishOne = [&]() {
    int status = 0;
    // Waits for whichever child ends first. An interrupted wait returns -1, which is not in
    // running, so the main loop simply calls again.
    pid_t pid = ::waitpid(-1, &status, 0);
    auto it = running.find(pid);
    if (it == running.end()) return;
    Running r = it->second;
    running.erase(it);
    uint64_t paragraphs = 0;
    // A child that died before writing its count leaves the pipe at its end, and the short read
    // becomes 0.
    if (::read(r.stats, &paragraphs, sizeof paragraphs) != sizeof paragraphs) paragraphs = 0;
    ::close(r.stats);
    // Follows the shell's convention: a job killed by signal 9 is recorded with exit 137.
    int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::string messages = Slurp(r.messages);
    RemoveTemporary(r.messages);
    if (WIFSIGNALED(status))
      messages += "tagtext: " + work[r.index].input + ": the job ended with signal " +
                  std::to_string(WTERMSIG(status)) + "\n";
    record(work[r.index], rc, messages, paragraphs);
  };
  // With 0 jobs the loop below could never start one.
  unsigned jobs = std::max(1u, o.jobs);
  // Fills the free slots first and waits only when all are taken or no work is left.
  for (; next < work.size() || !running.empty();) {
    if (next < work.size() && running.size() < jobs) {
      const Work& w = work[next];
      size_t index = next++;
      if (!w.fault.empty()) {
        record(w, 1, "tagtext: " + w.input + ": " + w.fault + "\n", 0);
        continue;
      }
      std::string messages = MakeTemporary(TemporaryFolder(), "messages", 0600);
      int stats[2];
      if (messages.empty() || ::pipe(stats) != 0) {
        record(w, 1,
               "tagtext: " + w.input + ": cannot start its job: " + std::strerror(errno) + "\n", 0);
        RemoveTemporary(messages);
        continue;
      }
      // Output still buffered at the fork would be copied into the child and written twice.
      std::fflush(nullptr);
      std::cout.flush();
      pid_t pid = ::fork();
      if (pid == 0) {
        ::close(stats[0]);
        // The parent reads this file after the child has ended and removes it itself.
        UnregisterTemporary(messages);
        int fd = ::open(messages.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd >= 0) ::dup2(fd, STDERR_FILENO);
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
        std::error_code ec;
        fs::path parent = fs::path(w.output).parent_path();
        if (!parent.empty()) fs::create_directories(parent, ec);
        int rc = job(w.input, w.output);
        std::cerr.flush();
        uint64_t paragraphs = CurrentJobStats().paragraphs;
        (void)!::write(stats[1], &paragraphs, sizeof paragraphs);
        // _exit runs no destructors or exit handlers and flushes no streams, so what the job left
        // in stdio buffers must go out here.
        std::fflush(nullptr);
        ::_exit(rc);
      }
      ::close(stats[1]);
      if (pid < 0) {
        ::close(stats[0]);
        RemoveTemporary(messages);
        record(w, 1,
               "tagtext: " + w.input + ": cannot start its job: " + std::strerror(errno) + "\n", 0);
        continue;
      }
      running[pid] = Running{index, messages, stats[0]};
      continue;
    }
    finishOne();
  }
  if (!report.Finish(&error) || !report.Commit(&error)) {
    std::cerr << "tagtext: " << report.shown() << ": " << error << "\n";
    return 1;
  }
  // The jobs' own exit codes appear only in the records; here each nonzero one counts as 1.
  return anyFailed ? 1 : 0;
}

}  // namespace tagtext::tool
