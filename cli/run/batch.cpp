// The batch: the parent expands the inputs, starts up to N workers, hands
// each the index of its next file through a pipe, and writes a record as
// each file ends. A worker is started once and runs file after file.
//
// Workers are processes, though jobs can now run side by side on threads of
// one process (jobs/): a job that crashes, hangs or grows without end takes
// only its own worker, which the batch can stop alone and replace, and a
// file's messages and exit status are its worker's own. Threads would share
// every fault and could not be stopped one at a time. Measured on 1,000 files
// of 100 KB converted (bench/archive, the machine loaded), processes were
// also no slower: -j 15 took 0.35 s, 15 threads of the Python package over
// the same jobs 0.41 s. Each worker's standard output and error go
// to files of their own without a name, emptied before each job, so that
// the parent shows each file's messages whole, even those of a job that
// crashed its worker (a new worker then takes the next file).
//
// While there are files enough, a worker has its next small files waiting
// in the pipe behind the one it runs, so that it goes on at once instead of
// waiting for the parent to read the last one's messages. It has a pair of
// those files for each file it may hold and takes them by turns: the parent
// reads one pair while the next jobs fill the others. A file waiting behind
// a job that crashed its worker goes to the next worker, as if never given.
#include "cli/run/batch.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cli/run/digest.h"
#include "cli/run/end_with_parent.h"
#include "cli/support/output.h"
#include "cli/support/progress.h"

namespace tagtext::tool {

namespace fs = std::filesystem;

JobStats& CurrentJobStats() {
  static JobStats stats;
  return stats;
}

void NoteAutoChoices(const InputOptions& asked, const InputOptions& used, const char* lineEnds) {
  JobStats& stats = CurrentJobStats();
  // auto leaves a file of ASCII alone as it is: its record says so.
  if (asked.encoding == InputEncoding::kAuto)
    stats.encoding = used.encoding == InputEncoding::kAsIs && !used.plain
                         ? "ascii"
                         : EncodingName(used.encoding);
  if (asked.lineEnds == LineEnds::kAuto) stats.lineEnds = lineEnds;
}

namespace {

using Job = std::function<int(const std::string&, const std::string&)>;

struct Work {
  std::string input;
  std::string output;
  std::string fault;  // set: refused before it ran
  uint64_t bytes = 0;
  bool regular = false;  // a plain file, whose size says how long its job takes
  bool kept = false;     // done before (--resume): its record is kept, it is not run
};

// A worker has a file waiting behind the one it runs only when that one is
// a plain file up to this size: a longer job would hold back the waiting
// file while other workers could take it.
constexpr uint64_t kWaitBehind = 1 << 20;
// How many files a worker may have been given and not ended: the one it
// runs and those waiting behind it, so that it goes on through a while in
// which the parent waits for a processor of its own.
constexpr size_t kGiven = 3;

bool IsFolderName(const std::string& output) {
  if (output.empty() || output.find('{') != std::string::npos) return false;
  std::error_code ec;
  return output.back() == '/' || fs::is_directory(output, ec);
}

// Name order, a folder's files before a name that goes on past the
// folder's ("a/b" before "a-b"), as comparing paths part by part does; the
// paths' strings are compared with "/" first of all, which is the same for
// the paths a folder's walk gives, at a fraction of the cost.
bool InNameOrder(const std::string& a, const std::string& b) {
  auto key = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return key(x) < key(y); });
}

// Runs `take(from, to)` over stretches of [0, count): on up to eight
// threads for many (each its own stretch of 128 or more), else on this one.
void OnThreads(size_t count, const std::function<void(size_t, size_t)>& take) {
  const size_t threads =
      count < 512 || !ToolThreads()
          ? 1
          : std::clamp<size_t>(std::min<size_t>(std::thread::hardware_concurrency(), count / 128),
                               1, 8);
  const size_t stretch = (count + threads - 1) / threads;
  auto end = [&](size_t t) { return std::min(count, (t + 1) * stretch); };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(take, t * stretch, end(t));
    } catch (const std::system_error&) {
      take(t * stretch, end(t));  // no thread to be had: this one does it
    }
  }
  take(0, end(0));
  for (std::thread& helper : helpers) helper.join();
}

// Refuses each job whose output is that of a job before it (two inputs of
// one stem, or one input given twice): the second would replace the first.
void RefuseSharedOutputs(std::vector<Work>& work) {
  std::unordered_map<std::string_view, const Work*> first;
  first.reserve(work.size());
  for (Work& w : work) {
    if (!w.fault.empty()) continue;
    const auto [at, added] = first.emplace(w.output, &w);
    if (!added)
      w.fault = "its output " + w.output + " is also that of " + at->second->input +
                " (a pattern with {name} keeps both)";
  }
}

// Every input as files: folders (with -r) give their files below them, in
// name order, leaving out hidden ones (temporary files among them).
}  // namespace

// A pipe that the shell hands over by a name of its open descriptor
// (<(cmd), /dev/stdin): given, it is read as a stream.
bool IsHandedPipe(const std::string& path) {
  return path.rfind("/dev/fd/", 0) == 0 || path.rfind("/proc/self/fd/", 0) == 0 ||
         path == "/dev/stdin";
}

// What a file that is no regular file is, for a message.
std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file";
}

std::string PassedOver(const std::string& path, const struct stat& info, bool walked) {
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return "";
  if (!walked && S_ISFIFO(info.st_mode) && IsHandedPipe(path)) return "";
  return "is " + KindOf(info.st_mode) +
         ", not a file: passed over (give it alone, or on standard input, to read it)";
}

namespace {

std::vector<Work> Expand(const BatchOptions& o, const std::string& extension) {
  std::vector<Work> out;
  std::string pattern = o.output;
  if (o.outputs && IsFolderName(pattern)) {
    if (pattern.back() != '/') pattern += '/';
    pattern += "{dir}{stem}.{ext}";
  }
  // The job of `input`, whose status is `info` (nullptr: it has none). One
  // whose output exists and is the input (a link to it, or the same name)
  // is refused. That is asked here, before any worker starts, rather than by
  // each worker: a new folder's names are looked up while nothing else is
  // made in it, and the workers then find them known, instead of each
  // waiting on the folder for a first look at a name among the others' new
  // files. Safe on several threads at once.
  auto describe = [&](const std::string& input, const std::string& dir, const struct stat* info,
                      bool walked) {
    Work w;
    w.input = input;
    if (info != nullptr) {
      w.bytes = static_cast<uint64_t>(info->st_size);
      w.regular = S_ISREG(info->st_mode);
      // A FIFO, a socket or a device is never opened: it may block for a
      // writer, or never end. Said and passed over, but for a pipe handed
      // over by name (<(cmd)) among the files given, read as a stream.
      w.fault = PassedOver(input, *info, walked);
      if (!w.fault.empty()) return w;
    }
    if (!o.outputs) return w;
    w.output = OutputName(pattern, input, dir, extension);
    struct stat at {};
    if (info != nullptr && ::stat(w.output.c_str(), &at) == 0 && at.st_dev == info->st_dev &&
        at.st_ino == info->st_ino)
      w.fault = "the output would be the file itself";
    return w;
  };
  for (const std::string& input : o.inputs) {
    std::error_code ec;
    if (input == "-") {
      // A worker's standard input is closed: the files of a batch have names.
      Work w;
      w.input = input;
      w.fault = "standard input cannot be one of a batch's files (give it alone)";
      out.push_back(std::move(w));
      continue;
    }
    struct stat given {};
    const bool exists = ::stat(input.c_str(), &given) == 0;
    if (!exists || !S_ISDIR(given.st_mode)) {
      out.push_back(describe(input, "", exists ? &given : nullptr, false));
      continue;
    }
    if (!o.recursive) {
      Work w;
      w.input = input;
      w.fault = "is a directory (-r takes the files in it)";
      out.push_back(std::move(w));
      continue;
    }
    // The walk tells a folder by the entry's own type (it follows no
    // link); the status of each other entry is taken once, after it.
    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(input, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code unknown;
      // Both known from the folder's own listing where the system gives
      // each entry's type, without asking for its status.
      const bool folder = !it->is_symlink(unknown) && it->is_directory(unknown);
      std::string path = it->path().string();
      // The walk's paths end in the entry's name, after the last "/".
      if (path[path.rfind('/') + 1] == '.') {
        if (folder) it.disable_recursion_pending();
        continue;
      }
      if (!folder) files.push_back(std::move(path));
    }
    if (ec) {
      Work w;
      w.input = input;
      w.fault = "cannot read the folder: " + ec.message();
      out.push_back(std::move(w));
    }
    std::sort(files.begin(), files.end(), InNameOrder);
    // Each file's status and job, on up to eight threads for a folder of
    // many; the files that turn out to be folders (links to them) are left
    // out after.
    std::vector<Work> jobs(files.size());
    std::vector<char> isFolder(files.size(), 0);
    OnThreads(files.size(), [&](size_t from, size_t to) {
      // A folder's files come together: its name below the input is worked
      // out once for them all.
      std::string parent = "\n", dir;
      for (size_t i = from; i < to; ++i) {
        const std::string& f = files[i];
        struct stat info {};
        const bool known = ::stat(f.c_str(), &info) == 0;
        // Whatever is not a folder is an input: a FIFO or a device among
        // them is reported and passed over, rather than left out unseen.
        if (known && S_ISDIR(info.st_mode)) {
          isFolder[i] = 1;
          continue;
        }
        const std::string_view folder = std::string_view(f).substr(0, f.rfind('/'));
        if (folder != parent) {
          parent = folder;
          dir = fs::path(f).parent_path().lexically_relative(input).string();
          dir = dir == "." ? "" : dir + "/";
        }
        jobs[i] = describe(f, dir, known ? &info : nullptr, true);
      }
    });
    // A link to a folder is not followed (links may make a loop); it is
    // said, as it is no file of the batch and no record tells of it.
    for (size_t i = 0; i < files.size(); ++i)
      if (!isFolder[i])
        out.push_back(std::move(jobs[i]));
      else
        std::cerr << "tagtext: " << files[i]
                  << ": a link to a folder, not followed (give it as an input to take its "
                     "files)\n";
  }
  if (o.outputs) RefuseSharedOutputs(out);
  return out;
}

bool ReadFull(int fd, void* data, size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFull(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// What a worker tells its parent as a file's job ends; the weights of the
// lines it listed follow.
struct Finished {
  uint64_t index;
  int32_t status;
  uint32_t flags;  // kUnread, kChecked, kMachineFault
  uint64_t paragraphs;
  uint64_t findings;
  uint64_t listed;
  uint64_t written[2];   // the bytes of its standard output and error
  uint64_t nanoseconds;  // the job's time, from its start to its end
  uint64_t peakBytes;    // the worker's peak resident memory during the job
  // What auto chose (JobStats), NUL-terminated.
  char encoding[16];
  char lineEnds[8];
  // The SHA-256 of the input and of the output written, in hexadecimal
  // ("" where there is none to take: a pipe, a failed job).
  char inputDigest[65];
  char outputDigest[65];
};

// `text` into a fixed field, cut to fit and NUL-terminated.
template <size_t N>
void Fill(char (&field)[N], const std::string& text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, N - n);
}

template <size_t N>
std::string Read(const char (&field)[N]) {
  return std::string(field, ::strnlen(field, N));
}
// kMachineFault: the job failed for a fault of the machine, not of its file.
constexpr uint32_t kUnread = 1, kChecked = 2, kMachineFault = 4;

using Clock = std::chrono::steady_clock;

// Why the batch stopped a worker, for the file it ran.
enum class Stop { kNone, kTimeout, kMemory };

struct Worker {
  pid_t pid = -1;
  int tasks = -1;    // the parent's end: the index of the next file
  int results = -1;  // the parent's end: a Finished as each file ends
  // The worker's standard output and error, a pair for each file it may
  // have been given, taken by turns: the pair of its n-th file is n % kGiven.
  int out[kGiven] = {-1, -1, -1}, err[kGiven] = {-1, -1, -1};
  std::deque<int64_t> given;  // the files it was given and has not ended, in order
  uint64_t ended = 0;         // how many files it ended
  // When the first of `given` began, as near as the parent can tell: when
  // it was given to an idle worker, or when the file before it ended.
  Clock::time_point began;
  // Set once the batch killed it at a cap, with the file it ran then.
  Stop stopped = Stop::kNone;
  int64_t stoppedIndex = -1;
  uint64_t resident = 0;  // its resident bytes when stopped at --max-memory
};

void CloseAll(Worker& w) {
  auto close = [](int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  };
  close(w.tasks);
  close(w.results);
  for (size_t turn = 0; turn < kGiven; ++turn) {
    close(w.out[turn]);
    close(w.err[turn]);
  }
}

// A file without a name, for a worker's standard output or error; the
// parent keeps its own descriptor of it to read back. In memory where the
// system has such files, else one in TMPDIR removed at once.
int CaptureFile() {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  int made = ::memfd_create("tagtext-batch", MFD_CLOEXEC);
  if (made >= 0) return made;
#endif
  std::string path = MakeTemporary(TemporaryFolder(), "batch", 0600);
  if (path.empty()) return -1;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  RemoveTemporary(path);
  return fd;
}

// What a worker's temporary files carry in their names, so that its
// parent finds what a worker that died left (copies of pipes, prepared
// inputs, the output it was writing) without a folder of its own.
std::string WorkerTag(pid_t pid) { return "w" + std::to_string(pid) + "-"; }

// The size of the file `fd` is open on (0 when it cannot be told).
uint64_t SizeOf(int fd) {
  struct stat info {};
  return fd >= 0 && ::fstat(fd, &info) == 0 && info.st_size > 0
             ? static_cast<uint64_t>(info.st_size)
             : 0;
}

// What the job wrote to `fd` since its worker emptied it, `size` bytes.
std::string ReadBack(int fd, uint64_t size) {
  std::string bytes;
  if (fd < 0 || size == 0) return bytes;
  bytes.resize(static_cast<size_t>(size));
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// The temporary files a worker that died left in `folder`, which only it
// could have removed: ".STEM.tagtext-TAGXXXXXX", TAG its own (its output is
// written so beside the output and renamed at its end).
void RemoveLeftBy(const fs::path& folder, const std::string& tag) {
  const std::string mark = ".tagtext-" + tag;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
    const std::string name = entry.path().filename().string();
    const size_t at = name.rfind(mark);
    if (name[0] == '.' && at != std::string::npos && at + mark.size() + 6 == name.size())
      fs::remove(entry.path(), ec);
  }
}

// The batch's report: one JSON Lines record a file, each written whole, in
// one write, as its file ends, so that a batch ended any way (an
// interrupt, SIGKILL) leaves the records of the files it finished. The file
// is emptied when the batch starts; a pipe or standard output gets the
// records as they come. The first fault is kept and said at the end.
class ReportFile {
 public:
  ReportFile() = default;
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  ~ReportFile() {
    if (fd_ > STDERR_FILENO) ::close(fd_);
  }
  // Opens the report with the records `kept` from the one resumed. Those go
  // into a new file that then takes the report's name, so that a batch
  // killed at any moment leaves either the old report or the new one with
  // every record kept (the report resumed may well be this one).
  bool Open(const std::string& path, const std::vector<std::string>& kept, std::string* error) {
    if (path.empty()) return true;
    if (path == "-" || kept.empty()) {
      fd_ = path == "-"
                ? STDOUT_FILENO
                : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
      if (fd_ < 0) *error = std::string("cannot create the file: ") + std::strerror(errno);
      for (const std::string& line : kept) Append(line + "\n");
      return fd_ >= 0;
    }
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(target, ec)) target = fs::weakly_canonical(target, ec);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    int fd = -1;
    const std::string temporary =
        MakeTemporary(target.parent_path().string(), target.filename().string(), 0666 & ~mask, &fd);
    if (temporary.empty()) {
      *error = std::string("cannot create the file: ") + std::strerror(errno);
      return false;
    }
    fd_ = fd;
    std::string all;
    for (const std::string& line : kept) all += line + "\n";
    Append(all);
    if (fault_.empty() && ::rename(temporary.c_str(), target.c_str()) != 0)
      fault_ = std::string("cannot create the file: ") + std::strerror(errno);
    if (!fault_.empty()) {
      RemoveTemporary(temporary);
      *error = fault_;
      return false;
    }
    UnregisterTemporary(temporary);
    return true;
  }
  void Append(const std::string& record) {
    if (fd_ < 0 || !fault_.empty()) return;
    for (size_t done = 0; done < record.size();) {
      const ssize_t n = ::write(fd_, record.data() + done, record.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fault_ = std::string("cannot write the file: ") + std::strerror(errno);
        return;
      }
      done += static_cast<size_t>(n);
    }
  }
  bool Close(std::string* error) {
    if (fd_ > STDERR_FILENO) {
      struct stat info {};
      if (fault_.empty() && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && ::fsync(fd_) != 0)
        fault_ = std::string("cannot write the file: ") + std::strerror(errno);
      if (::close(fd_) != 0 && fault_.empty())
        fault_ = std::string("cannot write the file: ") + std::strerror(errno);
      fd_ = -1;
    }
    if (!fault_.empty()) *error = fault_;
    return fault_.empty();
  }

 private:
  int fd_ = -1;
  std::string fault_;
};

// Forks a worker as batch work (SCHED_BATCH, which the child keeps): a
// worker then does not take the processor from the parent as it starts or
// wakes, and the parent goes on starting and feeding the others instead of
// waiting for a processor (a stall of 2-5 ms seen at one fork in two runs).
// The parent is put back as it was; under any policy but the ordinary one,
// or where there is no such policy, it is a plain fork.
pid_t ForkBatchWork() {
#if defined(__linux__) && defined(SCHED_BATCH) && !defined(__EMSCRIPTEN__)
  const sched_param none{};
  const bool changed =
      ::sched_getscheduler(0) == SCHED_OTHER && ::sched_setscheduler(0, SCHED_BATCH, &none) == 0;
  const pid_t pid = ::fork();
  if (changed && pid != 0) {
    const int saved = errno;
    ::sched_setscheduler(0, SCHED_OTHER, &none);
    errno = saved;
  }
  return pid;
#else
  return ::fork();
#endif
}

void Empty(int fd) {
  if (::ftruncate(fd, 0) == 0) ::lseek(fd, 0, SEEK_SET);
}

// Sets the worker's peak resident memory back to what it holds now, so
// that the next reading is the next job's own (Linux; elsewhere the peak is
// the worker's over its life).
void ResetPeak() {
#if defined(__GLIBC__)
  ::malloc_trim(0);  // the memory the last job freed, given back: it is not this job's
#endif
#if defined(__linux__)
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)!::write(fd, "5", 1);
    ::close(fd);
  }
#endif
}

// The worker's peak resident memory since ResetPeak, in bytes: the
// system's high-water mark, else getrusage's peak of the whole worker.
uint64_t PeakBytes() {
#if defined(__linux__)
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
#endif
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // in KiB on Linux and the BSDs
}

// Whether a failed job's messages name a fault of the machine rather than
// of its file: a disk or quota full, an input or output error, memory or
// descriptors run out. Run again elsewhere or later, the file may well be
// done; a file the import refuses would be refused again. The messages say
// the system's reason as strerror gives it, in this process's own words.
bool NamesRunFault(const std::string& messages) {
  static constexpr int kMachineFaults[] = {ENOSPC, EDQUOT, EIO, ENOMEM, EMFILE, ENFILE};
  return std::any_of(std::begin(kMachineFaults), std::end(kMachineFaults), [&](int error) {
    return messages.find(std::strerror(error)) != std::string::npos;
  });
}

// The end of the job of `w`: its stats, time, peak memory and digests, as
// the worker tells them to the parent.
std::string Tell(uint64_t index, int rc, const Work& w, const BatchOptions& o,
                 Clock::duration took) {
  const JobStats& s = CurrentJobStats();
  // The digests and the peak are for the records: without a report, no
  // file is read again.
  const bool recorded = !o.report.empty();
  const uint64_t errBytes = SizeOf(STDERR_FILENO);
  uint32_t flags = (s.unread ? kUnread : 0) | (s.checked ? kChecked : 0);
  if (rc != 0 && NamesRunFault(ReadBack(STDERR_FILENO, errBytes))) flags |= kMachineFault;
  Finished f{index,
             rc,
             flags,
             s.paragraphs,
             s.findings,
             s.listed.size(),
             {SizeOf(STDOUT_FILENO), errBytes},
             static_cast<uint64_t>(std::chrono::nanoseconds(took).count()),
             recorded ? PeakBytes() : 0,
             {},
             {},
             {},
             {}};
  Fill(f.encoding, s.encoding);
  Fill(f.lineEnds, s.lineEnds);
  // Only a plain file is read again: a pipe's bytes are gone.
  if (recorded && w.regular) Fill(f.inputDigest, Sha256OfFile(w.input));
  if (recorded && rc == 0 && o.outputs) Fill(f.outputDigest, Sha256OfFile(w.output));
  std::string told(reinterpret_cast<const char*>(&f), sizeof f);
  told.append(reinterpret_cast<const char*>(s.listed.data()), s.listed.size() * sizeof(uint64_t));
  return told;
}

[[noreturn]] void RunWorker(int tasks, int results, const Worker& self,
                            const std::vector<Worker>& others, const std::vector<Work>& work,
                            const BatchOptions& o, const Job& job,
                            const struct sigaction& parentPipe) {
  // Only the parent's own ends of the other workers' pipes: were one kept
  // here, that worker would never see the end of its tasks.
  for (Worker w : others) CloseAll(w);
  ::sigaction(SIGPIPE, &parentPipe, nullptr);
  ForgetTemporaries();  // the parent's (its report) are the parent's to remove
  TagTemporaries(WorkerTag(::getpid()));
  Progress::Silence();  // the parent shows the batch's progress
  int devnull = ::open("/dev/null", O_RDONLY);
  if (devnull >= 0) ::dup2(devnull, STDIN_FILENO);
  std::set<std::string> made;  // the output folders made so far
  uint64_t index = 0;
  for (size_t turn = 0; ReadFull(tasks, &index, sizeof index) && index < work.size();
       turn = (turn + 1) % kGiven) {
    ::dup2(self.out[turn], STDOUT_FILENO);
    ::dup2(self.err[turn], STDERR_FILENO);
    Empty(STDOUT_FILENO);
    Empty(STDERR_FILENO);
    const Work& w = work[static_cast<size_t>(index)];  // below work.size(): fits size_t
    CurrentJobStats() = JobStats{};
    std::cout.clear();
    std::cerr.clear();
    if (o.outputs) {
      std::string parent = fs::path(w.output).parent_path().string();
      if (!parent.empty() && made.insert(parent).second) {
        std::error_code ec;
        fs::create_directories(parent, ec);
      }
    }
    if (!o.report.empty()) ResetPeak();
    const Clock::time_point start = Clock::now();
    const int rc = job(w.input, w.output);
    const Clock::duration took = Clock::now() - start;
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // One write: the parent wakes once a file.
    const std::string told = Tell(index, rc, w, o, took);
    if (!WriteFull(results, told.data(), told.size())) ::_exit(1);
  }
  ::_exit(0);
}

// Each line of `text`, without its line end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// How a file ended, as its record says: done; failed of its own accord (its
// input refused, its job stopped at a cap, a crash it causes: the same run
// would end it the same way); or failed for a fault of the run, to be
// retried.
enum class Outcome { kDone, kFailed, kTimeout, kMemory, kCrashed, kRunFault };

const char* StatusOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDone:
      return "ok";
    case Outcome::kFailed:
      return "failed";
    case Outcome::kTimeout:
      return "timeout";
    case Outcome::kMemory:
      return "memory";
    case Outcome::kCrashed:
      return "crashed";
    case Outcome::kRunFault:
      break;
  }
  return "error";
}

// A worker that ended on a signal of a crash (a fault of the job on its
// file, which another run would meet again) or on any other (killed from
// outside: the out-of-memory killer, an operator, a machine going down).
bool IsCrash(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGABRT || signal == SIGFPE ||
         signal == SIGILL || signal == SIGSYS || signal == SIGTRAP;
}

// The resident memory of process `pid`, in bytes (0 when it cannot be read).
uint64_t ResidentBytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  uint64_t size = 0, resident = 0;
  if (!(statm >> size >> resident)) return 0;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

// What a record tells of a file's job beyond its stats.
struct Facts {
  int exit = 1;
  Outcome outcome = Outcome::kFailed;
  double seconds = 0;
  uint64_t peakBytes = 0;
  std::string inputDigest, outputDigest;
};

// One batch's run: its files, its workers, the report and the outcome so
// far. The steps are named for what they do: take the next file, give it to
// a worker, start a worker, collect a file's end, lose a worker, hold the
// workers to their caps, record a file.
class Batch {
 public:
  Batch(const BatchOptions& o, std::vector<Work>& work, const Job& job,
        const std::function<void(const JobEnd&)>& ended, ReportFile& report, Progress& progress,
        uint64_t doneBytes)
      : o_(o),
        work_(work),
        job_(job),
        ended_(ended),
        report_(report),
        progress_(progress),
        jobs_(std::max(1u, o.jobs)),
        doneBytes_(doneBytes) {}

  // Runs every file; false when the batch could not wait for its workers.
  bool Run();
  // The exit status for what was recorded (kBatchDone, ...).
  int Status() const {
    return anyRunFault_ ? kBatchRetry : anyFailed_ ? kBatchFileFailed : kBatchDone;
  }

 private:
  void Record(const Work& w, const Facts& facts, const std::string& messages,
              const std::string& out, const JobStats& stats);
  void Refuse(const Work& w, const std::string& what, Outcome outcome = Outcome::kFailed) {
    Facts facts;
    facts.outcome = outcome;
    Record(w, facts, "tagtext: " + w.input + ": " + what + "\n", "", JobStats{});
  }
  int64_t Take();
  static void Give(Worker& w, int64_t index);
  void Feed(Worker& w);
  bool Start(size_t slot, int64_t index);
  void Collect(size_t slot);
  void Lose(size_t slot);
  void HoldToCaps(Clock::time_point now);
  int WaitMilliseconds(Clock::time_point now) const;
  static bool Busy(const Worker& w) { return w.pid > 0 && !w.given.empty(); }

  const BatchOptions& o_;
  std::vector<Work>& work_;
  const Job& job_;
  const std::function<void(const JobEnd&)>& ended_;
  ReportFile& report_;
  Progress& progress_;
  const unsigned jobs_;
  uint64_t doneBytes_;
  std::vector<Worker> workers_;
  size_t next_ = 0;  // the next file of `work_` not yet taken
  // Files given to a worker that ended before it began them: the next ones taken.
  std::deque<int64_t> again_;
  struct sigaction parentPipe_ {};
  bool anyFailed_ = false, anyRunFault_ = false;
};

void Batch::Record(const Work& w, const Facts& facts, const std::string& messages,
                   const std::string& out, const JobStats& stats) {
  if (!messages.empty()) std::cerr << messages << std::flush;
  if (ended_) {
    ended_(JobEnd{w.input, facts.exit, stats, out});
  } else if (!out.empty()) {
    std::cout << out << std::flush;
  }
  nlohmann::json findings = nlohmann::json::array();
  for (std::string& line : Lines(messages)) findings.push_back(std::move(line));
  // A line the job listed that is a JSON object (check --format json) goes in as one.
  for (std::string& line : Lines(out)) {
    if (!line.empty() && line[0] == '{' && nlohmann::json::accept(line))
      findings.push_back(nlohmann::json::parse(line));
    else
      findings.push_back(std::move(line));
  }
  auto digest = [](const std::string& hex) -> nlohmann::ordered_json {
    return hex.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(hex);
  };
  nlohmann::ordered_json r = {{"file", w.input}};
  if (o_.outputs) r["output"] = w.output;  // a check writes none: no key, rather than ""
  r["status"] = StatusOf(facts.outcome);
  r["exit"] = facts.exit;
  r["paragraphs"] = stats.paragraphs;
  r["bytes"] = w.bytes;
  // What --input-encoding auto and --line-ends auto found for this file.
  if (!stats.encoding.empty()) r["encoding"] = stats.encoding;
  if (!stats.lineEnds.empty()) r["lineEnds"] = stats.lineEnds;
  // What the result is made of, so that it can be told the same and reused
  // (--resume), and what it cost.
  r["inputSha256"] = digest(facts.inputDigest);
  if (o_.outputs) r["outputSha256"] = digest(facts.outputDigest);
  r["version"] = o_.version;
  r["optionsSha256"] = digest(o_.optionsDigest);
  r["seconds"] = std::round(facts.seconds * 1e6) / 1e6;
  r["peakBytes"] = facts.peakBytes;
  // Whether running the file again may help: only after a fault of the run.
  r["retry"] = facts.outcome == Outcome::kRunFault;
  r["findings"] = findings;
  report_.Append(r.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  if (facts.outcome == Outcome::kRunFault) anyRunFault_ = true;
  if (facts.outcome != Outcome::kDone) anyFailed_ = true;
  doneBytes_ += w.bytes;
  progress_.Update(doneBytes_);
}

// The next file a worker may run, recording those refused on the way; -1
// when there is none.
int64_t Batch::Take() {
  if (!again_.empty()) {
    const int64_t index = again_.front();
    again_.pop_front();
    return index;
  }
  for (; next_ < work_.size(); ++next_)
    if (work_[next_].kept)
      continue;  // its record is the resumed report's, already written
    else if (!work_[next_].fault.empty())
      Refuse(work_[next_], work_[next_].fault);
    else
      return static_cast<int64_t>(next_++);
  return -1;
}

// A worker gone before it could read its task shows as its results' end.
void Batch::Give(Worker& w, int64_t index) {
  if (w.given.empty()) w.began = Clock::now();
  w.given.push_back(index);
  auto i = static_cast<uint64_t>(index);
  (void)WriteFull(w.tasks, &i, sizeof i);
}

// Gives the worker its next file, and more to wait behind it while the
// files it would wait behind are short and there are files enough for
// every worker to have as many (so that near the end each file goes to
// the first worker free); with none left the worker's tasks end, and it
// ends once it ran those it was given.
void Batch::Feed(Worker& w) {
  while (w.tasks >= 0 && w.given.size() < kGiven) {
    if (again_.size() + (work_.size() - next_) < jobs_ * w.given.size()) return;
    for (int64_t ahead : w.given)
      if (!work_[static_cast<size_t>(ahead)].regular ||
          work_[static_cast<size_t>(ahead)].bytes > kWaitBehind)
        return;
    const int64_t index = Take();
    if (index < 0) {
      ::close(w.tasks);
      w.tasks = -1;
      return;
    }
    Give(w, index);
  }
}

// Starts a worker in `slot` for file `index`; false when none can start
// (the file is then recorded as failed, a fault of the run).
bool Batch::Start(size_t slot, int64_t index) {
  Worker w;
  int tasks[2] = {-1, -1}, results[2] = {-1, -1};
  bool made = ::pipe2(tasks, O_CLOEXEC) == 0 && ::pipe2(results, O_CLOEXEC) == 0;
  for (size_t turn = 0; turn < kGiven; ++turn)
    made = made && (w.out[turn] = CaptureFile()) >= 0 && (w.err[turn] = CaptureFile()) >= 0;
  pid_t pid = -1;
  const pid_t batch = ::getpid();
  if (made) {
    std::fflush(nullptr);
    std::cout.flush();
    pid = ForkBatchWork();
  }
  if (pid == 0) {
    EndWithParent(batch);  // a worker ends with the batch
    ::close(tasks[1]);
    ::close(results[0]);
    RunWorker(tasks[0], results[1], w, workers_, work_, o_, job_, parentPipe_);
  }
  const int saved = errno;
  for (int fd : {tasks[0], results[1]})
    if (fd >= 0) ::close(fd);
  w.tasks = tasks[1];
  w.results = results[0];
  if (pid < 0) {
    CloseAll(w);
    Refuse(work_[static_cast<size_t>(index)],
           std::string("cannot start a worker: ") + std::strerror(saved), Outcome::kRunFault);
    return false;
  }
  w.pid = pid;
  if (slot < workers_.size())
    workers_[slot] = w;
  else
    workers_.push_back(w);
  Give(workers_[slot], index);
  Feed(workers_[slot]);
  return true;
}

// Reads what the worker in `slot` says of the file it ran, and records it;
// a worker that ended in the middle of the file is lost.
void Batch::Collect(size_t slot) {
  Worker& w = workers_[slot];
  Finished f{};
  JobStats stats;
  if (!ReadFull(w.results, &f, sizeof f)) return Lose(slot);
  const size_t listed = static_cast<size_t>(f.listed);  // 32-bit size_t in the browser
  stats.listed.resize(listed);
  if (!ReadFull(w.results, stats.listed.data(), listed * sizeof(uint64_t))) return Lose(slot);
  const Work& file = work_[static_cast<size_t>(w.given.front())];
  const size_t turn = w.ended % kGiven;
  const std::string out = ReadBack(w.out[turn], f.written[0]);
  const std::string messages = ReadBack(w.err[turn], f.written[1]);
  stats.paragraphs = f.paragraphs;
  stats.findings = f.findings;
  stats.unread = (f.flags & kUnread) != 0;
  stats.checked = (f.flags & kChecked) != 0;
  stats.encoding = Read(f.encoding);
  stats.lineEnds = Read(f.lineEnds);
  Facts facts;
  facts.exit = f.status;
  facts.outcome = f.status == 0                    ? Outcome::kDone
                  : (f.flags & kMachineFault) != 0 ? Outcome::kRunFault
                                                   : Outcome::kFailed;
  facts.seconds = static_cast<double>(f.nanoseconds) / 1e9;
  facts.peakBytes = f.peakBytes;
  facts.inputDigest = Read(f.inputDigest);
  facts.outputDigest = Read(f.outputDigest);
  w.given.pop_front();
  ++w.ended;
  w.began = Clock::now();  // the next file waiting behind begins now
  // Its next jobs may already fill the other pairs; this pair is emptied
  // only by a file given from here on.
  Record(file, facts, messages, out, stats);
  Feed(w);
}

// The worker in `slot` ended in the middle of its file's job: the file is
// recorded (stopped at a cap, crashed, or lost to a fault of the run),
// the files waiting behind it go to the next worker, and a new worker
// takes the next one.
void Batch::Lose(size_t slot) {
  Worker& w = workers_[slot];
  const int64_t index = w.given.front();
  const Work& file = work_[static_cast<size_t>(index)];
  const size_t turn = w.ended % kGiven;
  // A worker that died could not say how much it wrote.
  const std::string out = ReadBack(w.out[turn], SizeOf(w.out[turn]));
  std::string messages = ReadBack(w.err[turn], SizeOf(w.err[turn]));
  int status = 0;
  ::waitpid(w.pid, &status, 0);
  CloseAll(w);
  const std::string tag = WorkerTag(w.pid);
  w.pid = -1;
  // Stopped at a cap just after it ended the file it was stopped for: the
  // file it had begun since goes to the next worker with those behind it.
  const bool stoppedForIt = w.stopped != Stop::kNone && w.stoppedIndex == index;
  const bool innocent = w.stopped != Stop::kNone && !stoppedForIt;
  again_.insert(again_.begin(), w.given.begin() + (innocent ? 0 : 1), w.given.end());
  w.given.clear();
  if (!file.output.empty()) RemoveLeftBy(fs::path(file.output).parent_path(), tag);
  RemoveLeftBy(TemporaryFolder(), tag);
  if (!innocent) {
    Facts facts;
    facts.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (facts.exit == 0) facts.exit = 1;
    std::string why;
    if (stoppedForIt && w.stopped == Stop::kTimeout) {
      facts.outcome = Outcome::kTimeout;
      facts.seconds = o_.timeout;
      std::ostringstream cap;
      cap << o_.timeout;
      why = "stopped at its time cap of " + cap.str() + " s (--timeout)";
    } else if (stoppedForIt) {
      facts.outcome = Outcome::kMemory;
      facts.peakBytes = w.resident;
      why = "stopped at " + std::to_string(w.resident >> 20) + " MB resident, past its cap of " +
            std::to_string(o_.maxMemoryMB) + " MB (--max-memory)";
    } else if (WIFSIGNALED(status)) {
      facts.outcome = IsCrash(WTERMSIG(status)) ? Outcome::kCrashed : Outcome::kRunFault;
      why = "the job ended with signal " + std::to_string(WTERMSIG(status));
    } else {
      facts.outcome = Outcome::kRunFault;
      why = "the job's worker ended with status " + std::to_string(facts.exit);
    }
    messages += "tagtext: " + file.input + ": " + why + "\n";
    Record(file, facts, messages, out, JobStats{});
  }
  // A file no worker could start for is recorded as failed, and the
  // next one tried: every file ends with a record.
  for (int64_t next; (next = Take()) >= 0;)
    if (Start(slot, next)) break;
}

// Stops each worker whose job is past its time or its memory: the batch
// then sees its results end, and records the file as stopped.
void Batch::HoldToCaps(Clock::time_point now) {
  for (Worker& w : workers_) {
    if (!Busy(w) || w.stopped != Stop::kNone) continue;
    Stop stop = Stop::kNone;
    if (o_.timeout > 0 && now - w.began >= std::chrono::duration<double>(o_.timeout)) {
      stop = Stop::kTimeout;
    } else if (o_.maxMemoryMB > 0) {
      w.resident = ResidentBytes(w.pid);
      if (w.resident > (o_.maxMemoryMB << 20)) stop = Stop::kMemory;
    }
    if (stop == Stop::kNone) continue;
    w.stopped = stop;
    w.stoppedIndex = w.given.front();
    ::kill(w.pid, SIGKILL);
  }
}

// How long to wait for the workers before the caps are looked at again:
// until the first time cap falls due, and a memory cap is looked at every
// 20 ms; -1 (for good) without caps.
int Batch::WaitMilliseconds(Clock::time_point now) const {
  double wait = o_.maxMemoryMB > 0 ? 20 : -1;
  if (o_.timeout > 0)
    for (const Worker& w : workers_) {
      if (!Busy(w) || w.stopped != Stop::kNone) continue;
      const double left = std::chrono::duration<double, std::milli>(
                              std::chrono::duration<double>(o_.timeout) - (now - w.began))
                              .count();
      const double due = std::clamp(std::ceil(left), 1.0, 60000.0);
      wait = wait < 0 ? due : std::min(wait, due);
    }
  return static_cast<int>(wait);
}

bool Batch::Run() {
  // A worker gone is seen at its results' end, not by a signal to the parent.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &parentPipe_);
  for (int64_t index; workers_.size() < jobs_ && (index = Take()) >= 0;)
    Start(workers_.size(), index);
  std::vector<pollfd> waiting;
  std::vector<size_t> slots;
  bool waited = true;
  for (;;) {
    waiting.clear();
    slots.clear();
    for (size_t s = 0; s < workers_.size(); ++s)
      if (!workers_[s].given.empty()) {
        waiting.push_back(pollfd{workers_[s].results, POLLIN, 0});
        slots.push_back(s);
      }
    if (waiting.empty()) break;
    if (::poll(waiting.data(), waiting.size(), WaitMilliseconds(Clock::now())) < 0) {
      if (errno == EINTR) continue;
      std::cerr << "tagtext: cannot wait for the workers: " << std::strerror(errno) << "\n";
      waited = false;
      break;
    }
    for (size_t k = 0; k < waiting.size(); ++k)
      if (waiting[k].revents != 0) Collect(slots[k]);
    HoldToCaps(Clock::now());
  }
  for (Worker& w : workers_) {
    CloseAll(w);
    if (w.pid > 0) ::waitpid(w.pid, nullptr, 0);
  }
  ::sigaction(SIGPIPE, &parentPipe_, nullptr);
  return waited;
}

// Whether every file can be given an output name; says why not.
bool HasOutputNames(const BatchOptions& o, const std::string& extension) {
  if (!o.outputs || (!o.output.empty() && o.output != "-" &&
                     (IsFolderName(o.output) || o.output.find('{') != std::string::npos)))
    return true;
  std::cerr << "tagtext: "
            << (RunsAsBatch(o) ? "--timeout, --max-memory and --resume run files in a batch, "
                                 "which needs"
                               : "several files need")
            << " an output name for each: give a folder (-o DIR/) or a pattern (-o '{stem}."
            << extension << "')\n";
  return false;
}

// The records of the report a batch resumes from, each line by its file
// (the last of a file's, should it have several). A line that is no whole
// record, as a batch killed in the middle of a write may leave, is passed
// over: its file runs again. No report yet is no fault (the first run of a
// task that always resumes): every file runs.
bool ReadRecords(const std::string& path, std::unordered_map<std::string, std::string>& records) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) {
      std::cerr << "tagtext: " << path << ": no report to resume from yet: every file is run\n";
      return true;
    }
    std::cerr << "tagtext: --resume " << path << ": cannot read the file: " << std::strerror(errno)
              << "\n";
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("file") && j["file"].is_string())
      records[j["file"].get<std::string>()] = line;
  }
  if (in.bad()) {
    std::cerr << "tagtext: --resume " << path << ": cannot read the file\n";
    return false;
  }
  return true;
}

// Marks each file whose record in the report resumed says it was done, by
// this version with these options, from an input of the same SHA-256 into
// the same output, which still holds what was written: it is not run again,
// and its record goes into the new report as it was (`kept`). Every other
// file runs. The digests are taken on up to eight threads.
bool KeepDone(const BatchOptions& o, std::vector<Work>& work, std::vector<std::string>& kept) {
  std::unordered_map<std::string, std::string> records;
  if (!ReadRecords(o.resume, records)) return false;
  if (records.empty() || !HasDigests()) return true;
  struct Candidate {
    Work* work;
    std::string line, input, output;
  };
  std::vector<Candidate> candidates;
  auto text = [](const nlohmann::json& j, const char* key) {
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
  };
  for (Work& w : work) {
    const auto found = records.find(w.input);
    if (!w.fault.empty() || !w.regular || found == records.end()) continue;
    const nlohmann::json r = nlohmann::json::parse(found->second, nullptr, false);
    if (text(r, "status") != "ok" || text(r, "version") != o.version ||
        text(r, "optionsSha256") != o.optionsDigest || text(r, "inputSha256").empty() ||
        (o.outputs && (text(r, "output") != w.output || text(r, "outputSha256").empty())))
      continue;
    candidates.push_back({&w, found->second, text(r, "inputSha256"), text(r, "outputSha256")});
  }
  OnThreads(candidates.size(), [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      Candidate& c = candidates[i];
      c.work->kept = Sha256OfFile(c.work->input) == c.input &&
                     (!o.outputs || Sha256OfFile(c.work->output) == c.output);
    }
  });
  for (const Candidate& c : candidates)
    if (c.work->kept) kept.push_back(c.line);
  return true;
}

}  // namespace

uint32_t ShardOf(const std::string& path, uint32_t count) {
  // FNV-1a, 64 bits: fixed by its definition, not by a library's version.
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : path) h = (h ^ c) * 0x100000001b3ull;
  return count == 0 ? 0 : static_cast<uint32_t>(h % count);
}

bool ParseShard(const std::string& text, BatchOptions& o, std::string* error) {
  const size_t slash = text.find('/');
  auto number = [](const std::string& digits, uint32_t& value) {
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    value = static_cast<uint32_t>(std::stoul(digits));
    return true;
  };
  uint32_t index = 0, count = 0;
  if (slash == std::string::npos || !number(text.substr(0, slash), index) ||
      !number(text.substr(slash + 1), count) || count == 0 || index >= count) {
    *error = "--shard " + text + ": expected I/N, a part I from 0 to N-1 of N parts (0/4)";
    return false;
  }
  o.shardIndex = index;
  o.shardCount = count;
  return true;
}

bool IsBatch(const BatchOptions& o) {
  if (o.inputs.size() != 1 || !o.report.empty() || o.recursive || o.shardCount > 0) return true;
  // A cap stops a worker, and a resume reads a batch's report: only a batch has them.
  if (RunsAsBatch(o)) return true;
  // One input: a folder as output only when it says so with its "/"; an
  // existing folder named plainly stays the fault it always was.
  return (!o.output.empty() && o.output.back() == '/') || o.output.find('{') != std::string::npos;
}

std::string OutputName(const std::string& pattern, const std::string& input, const std::string& dir,
                       const std::string& extension) {
  fs::path p(input);
  const std::string stem = p.stem().string(), name = p.filename().string();
  const std::pair<std::string_view, const std::string*> values[] = {
      {"stem", &stem}, {"name", &name}, {"ext", &extension}, {"dir", &dir}};
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    size_t close = pattern.find('}', i);
    if (pattern[i] == '{' && close != std::string::npos) {
      const std::string_view key = std::string_view(pattern).substr(i + 1, close - i - 1);
      const auto* it = std::find_if(std::begin(values), std::end(values),
                                    [&](const auto& v) { return v.first == key; });
      if (it != std::end(values)) {
        out += *it->second;
        i = close;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

int RunBatch(const BatchOptions& o, const std::string& extension, const Job& job,
             const std::function<void(const JobEnd&)>& ended) {
  if (!HasOutputNames(o, extension)) return kBatchUsage;
  if (o.maxMemoryMB > 0 && ResidentBytes(::getpid()) == 0) {
    std::cerr << "tagtext: --max-memory: the resident memory of a process cannot be read here "
                 "(/proc)\n";
    return kBatchUsage;
  }
  std::vector<Work> work = Expand(o, extension);
  // After the whole set is known: an output two inputs would share is
  // refused alike in every shard.
  if (o.shardCount > 0)
    std::erase_if(work,
                  [&](const Work& w) { return ShardOf(w.input, o.shardCount) != o.shardIndex; });
  std::vector<std::string> kept;
  if (!o.resume.empty() && !KeepDone(o, work, kept)) return kBatchUsage;
  // Said, as their jobs show nothing: their records are the report's.
  if (!kept.empty())
    std::cerr << "tagtext: " << o.resume << ": " << kept.size()
              << (kept.size() == 1 ? " file was" : " files were")
              << " done before and not run again (--resume): their records are kept\n";
  ReportFile report;
  std::string error;
  if (!report.Open(o.report, kept, &error)) {
    std::cerr << "tagtext: " << o.report << ": " << error << "\n";
    return kBatchRetry;
  }
  uint64_t totalBytes = 0, keptBytes = 0;
  for (const Work& w : work) {
    totalBytes += w.bytes;
    if (w.kept) keptBytes += w.bytes;
  }
  Progress progress(std::to_string(work.size()) + (work.size() == 1 ? " file" : " files"),
                    totalBytes, o.progress);
  progress.Update(keptBytes);
  Batch batch(o, work, job, ended, report, progress, keptBytes);
  const bool waited = batch.Run();
  progress.Done();
  if (!report.Close(&error)) {
    std::cerr << "tagtext: " << o.report << ": " << error << "\n";
    return kBatchRetry;
  }
  return waited ? batch.Status() : kBatchRetry;
}

}  // namespace tagtext::tool
