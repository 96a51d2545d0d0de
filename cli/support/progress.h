// A progress line on standard error: bytes done, the rate and the time
// left. Shown with --progress, and without it when standard error is a
// terminal, CI is not set and the input is over 50 MB (an input of no known
// size, such as a pipe, once 50 MB of it are read); never otherwise. On a
// terminal the line is rewritten in place, elsewhere (--progress into a
// file or pipe) a line is written every few seconds and at the end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace tagtext::tool {

class Progress {
 public:
  // `total`: the input's size, 0 when not known (standard input).
  Progress(std::string name, uint64_t total, bool asked);
  ~Progress() { Done(); }
  bool shown() const { return shown_; }
  // No progress is shown by this process from now on (a batch's worker:
  // the batch shows its own).
  static void Silence();
  void Update(uint64_t done);
  void Done();

 private:
  void Show(uint64_t done, bool last);
  std::string name_;
  uint64_t total_;
  bool shown_ = false, terminal_ = false, done_ = false;
  bool untilKnown_ = false;  // of no known size: shown once it is large
  uint64_t last_ = 0;
  std::chrono::steady_clock::time_point start_, shownAt_;
};

// How far process `pid` has read the file `path`: the offset of its open
// descriptor of that file (0 when none is found, or off Linux).
class ReadOffset {
 public:
  ReadOffset(pid_t pid, std::string path);
  uint64_t Get();

 private:
  std::string proc_, path_, target_;
  int fd_ = -1;
};

}  // namespace tagtext::tool
