/*
 * Turns byte counts into a throttled status line on standard error, and reads how far another
 * process has got in a file. The constructor decides whether a line may appear; Update then
 * records counts and prints at intervals, and Done prints the closing line once. ReadOffset finds
 * the process's descriptor through /proc and keeps its number for later calls.
 */
#include "cli/support/progress.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tagtext::tool {

namespace {

constexpr uint64_t kDefaultAbove = 50'000'000;  // bytes: smaller inputs end before a line helps

std::string Megabytes(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return buf;
}

// Read only when a Progress is constructed, so one that already exists goes on showing.
bool gSilenced = false;

}  // namespace

void Progress::Silence() { gSilenced = true; }

Progress::Progress(std::string name, uint64_t total, bool asked)
    : name_(std::move(name)), total_(total) {
  // Leaves shown_ and untilKnown_ false, which makes Update and Done do nothing.
  if (gSilenced) return;  // not even a look at standard error: a worker runs file after file
  terminal_ = ::isatty(STDERR_FILENO) == 1;
  const char* ci = std::getenv("CI");
  bool underCi = ci != nullptr && *ci != '\0';
  shown_ = asked || (terminal_ && !underCi && total_ > kDefaultAbove);
  untilKnown_ = !shown_ && terminal_ && !underCi && total_ == 0;
  start_ = shownAt_ = std::chrono::steady_clock::now();
}

void Progress::Update(uint64_t done) {
  if (untilKnown_ && done > kDefaultAbove) shown_ = true;
  if (!shown_ || done_) return;
  // Kept before the interval check, so that Done has the newest count when the total is unknown.
  last_ = done;
  auto now = std::chrono::steady_clock::now();
  auto every = terminal_ ? std::chrono::milliseconds(250) : std::chrono::milliseconds(5000);
  // shownAt_ begins at construction, so a job shorter than one interval prints only its closing
  // line.
  if (now - shownAt_ < every) return;
  shownAt_ = now;
  Show(done, false);
}

void Progress::Done() {
  if (!shown_ || done_) return;
  done_ = true;
  Show(total_ > 0 ? total_ : last_, true);
}

void Progress::Show(uint64_t done, bool last) {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  std::string line = "tagtext: " + name_ + ": " + Megabytes(done);
  if (total_ > 0) {
    char share[48];
    std::snprintf(
        share, sizeof share, " of %s (%d%%)", Megabytes(total_).c_str(),
        static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total_)));
    line += share;
  }
  char tail[64];
  std::snprintf(tail, sizeof tail, ", %.1f MB/s", rate / 1e6);
  line += tail;
  if (last) {
    std::snprintf(tail, sizeof tail, ", done in %.1f s", seconds);
    line += tail;
  } else if (total_ > done && rate > 0) {
    std::snprintf(tail, sizeof tail, ", %.0f s left",
                  static_cast<double>(total_ - done) / rate + 0.5);
    line += tail;
  }
  // The escape erases what a longer earlier line would leave behind.
  line = terminal_ ? "\r" + line + "\x1b[K" + (last ? "\n" : "") : line + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

ReadOffset::ReadOffset(pid_t pid, std::string path)
    : proc_("/proc/" + std::to_string(pid)), path_(std::move(path)) {}

uint64_t ReadOffset::Get() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Looked up at the first call: most jobs show no progress and never ask.
  if (!path_.empty()) {
    // The links in /proc name resolved paths, so the comparison needs one too; a failure leaves
    // target_ empty and Get returns 0 from then on.
    target_ = fs::canonical(path_, ec).string();
    path_.clear();
  }
  // Searched again at each call until the process has the file open.
  if (fd_ < 0 && !target_.empty()) {
    for (const auto& entry : fs::directory_iterator(proc_ + "/fd", ec)) {
      std::error_code link;
      if (fs::read_symlink(entry.path(), link).string() == target_) {
        // The entries of /proc/PID/fd are the descriptors' numbers.
        const std::string name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec == std::errc{}) fd_ = fd;
        break;
      }
    }
  }
  if (fd_ < 0) return 0;
  std::ifstream info(proc_ + "/fdinfo/" + std::to_string(fd_));
  std::string key;
  uint64_t pos = 0;
  if (!(info >> key >> pos) || key != "pos:") return 0;
  return pos;
}

}  // namespace tagtext::tool
