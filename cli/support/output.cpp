#include "cli/support/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace tagtext::tool {

namespace {

std::string Errno() { return std::strerror(errno); }

// What MakeTemporary puts before the random part of a name.
std::string& Tag() {
  static std::string tag;
  return tag;
}

// The interrupt handler reads these: fixed slots, no allocation.
constexpr size_t kSlots = 16, kPathMax = 4096;
char gTemporary[kSlots][kPathMax];
std::atomic<bool> gUsed[kSlots];
// The child process running for the tool (pandoc), 0 when none.
std::atomic<pid_t> gChild{0};

extern "C" void OnInterrupt(int signal) {
  // The child first, and waited for, so that it writes nothing more, not
  // even a temporary file named again once it is removed.
  const pid_t child = gChild.exchange(0);
  if (child > 0) {
    ::kill(child, SIGKILL);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  RemoveTemporariesNow();
  // The shell's convention for a command ended by a signal.
  ::_exit(128 + signal);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

mode_t NewFileMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The file a chain of symbolic links ends at (which need not exist), or ""
// with errno set.
std::string FollowLinks(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path p(path);
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(p.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return p.string();
    std::vector<char> target(kPathMax);
    ssize_t n = ::readlink(p.c_str(), target.data(), target.size() - 1);
    if (n < 0) return "";
    fs::path next(std::string(target.data(), static_cast<size_t>(n)));
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  errno = ELOOP;
  return "";
}

// Makes what was written to `fd` durable: false, with the system's reason
// in `error`, when the system cannot.
bool Durable(int fd, std::string* error) {
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) return true;  // a file that keeps nothing to sync
    *error = "cannot write the file: " + Errno();
    return false;
  }
  return true;
}

// The folder's entry for a file just put in place, made durable too.
bool DurableFolder(const std::string& file, std::string* error) {
  std::string dir = std::filesystem::path(file).parent_path().string();
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;  // a folder that cannot be opened for reading keeps its own counsel
  bool ok = true;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != EROFS) {
      *error = "cannot write the folder " + (dir.empty() ? std::string(".") : dir) + ": " + Errno();
      ok = false;
    }
    break;
  }
  ::close(fd);
  return ok;
}

// The name that opens `fd` again, the same file whatever its name now
// names; "" where the system has none (no /proc).
std::string DescriptorPath(int fd) {
  std::string named = "/proc/self/fd/" + std::to_string(fd);
  struct stat held {
  }, again{};
  if (::fstat(fd, &held) == 0 && ::stat(named.c_str(), &again) == 0 &&
      held.st_dev == again.st_dev && held.st_ino == again.st_ino)
    return named;
  return "";
}

// A new file in `dir` with no name, and `named` set to the name that opens
// it again (and links it); -1 where the system makes no such file, or
// cannot open it again by that name (no /proc).
int OpenUnnamed(const std::string& dir, mode_t mode, std::string& named) {
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  named = "/proc/self/fd/" + std::to_string(fd);
  struct stat held {
  }, again{};
  if (::fstat(fd, &held) == 0 && ::stat(named.c_str(), &again) == 0 &&
      held.st_dev == again.st_dev && held.st_ino == again.st_ino)
    return fd;
  ::close(fd);
#else
  (void)dir;
  (void)mode;
  (void)named;
#endif
  return -1;
}

}  // namespace

void InstallInterruptCleanup() {
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : kInterrupts) {
    // A signal ignored by whoever started the tool (nohup, a background
    // job of a script) stays ignored.
    struct sigaction was {};
    if (::sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
  // A file past the size limit (ulimit -f) fails its write with EFBIG, said and
  // cleaned up as any failed write, instead of the signal ending the tool.
  std::signal(SIGXFSZ, SIG_IGN);
}

void RegisterChild(int pid) { gChild.store(pid); }

void UnregisterChild() { gChild.store(0); }

void RegisterTemporary(const std::string& path) {
  if (path.size() >= kPathMax) return;
  for (size_t i = 0; i < kSlots; ++i)
    if (!gUsed[i].load()) {
      std::memcpy(gTemporary[i], path.c_str(), path.size() + 1);
      gUsed[i].store(true);
      return;
    }
}

void UnregisterTemporary(const std::string& path) {
  for (size_t i = 0; i < kSlots; ++i)
    if (gUsed[i].load() && path == gTemporary[i]) gUsed[i].store(false);
}

void RemoveTemporariesNow() {
  for (size_t i = 0; i < kSlots; ++i)
    if (gUsed[i].load()) ::unlink(gTemporary[i]);
}

void ForgetTemporaries() {
  for (std::atomic<bool>& used : gUsed) used.store(false);
}

void TagTemporaries(const std::string& tag) { Tag() = tag; }

std::string MakeTemporary(const std::string& dir, const std::string& stem, unsigned mode,
                          int* keep) {
  std::string pattern =
      (dir.empty() ? std::string(".") : dir) + "/." + stem + ".tagtext-" + Tag() + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Blocked while the name is made and registered, so an interrupt cannot
  // fall between the two.
  sigset_t block, old;
  sigemptyset(&block);
  for (int signal : kInterrupts) sigaddset(&block, signal);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  int fd = ::mkstemp(name.data());
  if (fd >= 0) RegisterTemporary(name.data());
  int saved = errno;
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd < 0) {
    errno = saved;
    return "";
  }
  ::fchmod(fd, static_cast<mode_t>(mode));
  if (keep != nullptr)
    *keep = fd;
  else
    ::close(fd);
  return name.data();
}

void RemoveTemporary(const std::string& path) {
  if (path.empty()) return;
  ::unlink(path.c_str());
  UnregisterTemporary(path);
}

bool WritesOverInput(const std::string& input, const std::string& output) {
  if (output.empty()) return false;
  struct stat in {
  }, out{};
  const bool known =
      input == "-" ? ::fstat(STDIN_FILENO, &in) == 0 : ::stat(input.c_str(), &in) == 0;
  if (!known || !S_ISREG(in.st_mode)) return false;
  if ((output == "-" ? ::fstat(STDOUT_FILENO, &out) : ::stat(output.c_str(), &out)) != 0)
    return false;
  return out.st_dev == in.st_dev && out.st_ino == in.st_ino;
}

std::string TemporaryFolder() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : p.string();
}

bool ToolThreads() {
#if TAGTEXT_FAST_PATHS && (!defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__))
  const char* setting = std::getenv("TAGTEXT_THREADS");
  return setting == nullptr || std::string_view(setting) != "1";
#else
  return false;
#endif
}

// Writes the buffers it is handed, in order, on its own thread, one at a
// time: at most two buffers exist, the one being written and the one being
// built.
class Output::Background {
 public:
  explicit Background(Output& output) : output_(output), thread_([this] { Run(); }) {}
  // Writes what it was handed, then ends the thread.
  ~Background() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      work_.notify_one();  // under the lock, as thread checkers expect
    }
    thread_.join();
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Waits until the buffer handed before is written, then takes `bytes`,
  // which gets the emptied one in exchange (its memory kept).
  void Take(std::string& bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !full_; });
    pending_.swap(bytes);
    full_ = true;
    work_.notify_one();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !full_; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return full_ || stop_; });
      if (!full_) return;
      lock.unlock();
      output_.Write(pending_);  // the building thread reads the fault only after Wait
      pending_.clear();
      lock.lock();
      full_ = false;
      idle_.notify_one();
    }
  }

  Output& output_;
  std::mutex mutex_;
  std::condition_variable work_, idle_;
  std::string pending_;
  bool full_ = false, stop_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

Output::Output(std::string target) : target_(std::move(target)) {}

Output::~Output() {
  writer_.reset();  // before the file is closed under it
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) ::close(fd_);
  if (unnamed_ >= 0) ::close(unnamed_);  // not linked: the file goes with it
  if (held_ >= 0) ::close(held_);
  RemoveTemporary(temp_);
}

std::string Output::shown() const { return target_ == "-" ? "standard output" : target_; }

bool Output::Prepare(Writer writer, std::string* error) {
  const bool forModule = writer != Writer::kTool;
  struct stat info {};
  if (target_ == "-") {
    toStdout_ = true;
    bool known = ::fstat(STDOUT_FILENO, &info) == 0;
    bool regular = known && S_ISREG(info.st_mode);
    // A socket (what many programs hand a child as its output) cannot be
    // opened by the name /dev/stdout at all.
    bool socket = known && S_ISSOCK(info.st_mode);
    // A regular file on standard output may be open for appending, which
    // the module's own open would undo: it writes a temporary file, copied
    // over at the end; so does a socket.
    if (!forModule || !(regular || socket)) {
      direct_ = true;
      directPath_ = "/dev/stdout";
      return true;
    }
    temp_ = MakeTemporary(TemporaryFolder(), "stdout", 0600, &held_);
    if (temp_.empty()) *error = "cannot create a temporary file: " + Errno();
    if (held_ >= 0) heldPath_ = DescriptorPath(held_);
    return !temp_.empty();
  }
  final_ = FollowLinks(target_);
  if (final_.empty()) {
    *error = Errno();
    return false;
  }
  mode_t mode = NewFileMode();
  bool exists = ::stat(final_.c_str(), &info) == 0;
  if (exists) {
    if (S_ISDIR(info.st_mode)) {
      *error = "is a directory";
      return false;
    }
    if (!S_ISREG(info.st_mode)) {  // a device or a pipe: nothing to rename over
      direct_ = true;
      directPath_ = final_;
      return true;
    }
    if (::access(final_.c_str(), W_OK) != 0) {
      *error = errno == EROFS ? "is on a read-only file system" : "is read-only (" + Errno() + ")";
      return false;
    }
    mode = info.st_mode & 07777;
  }
  std::filesystem::path p(final_);
  std::string dir = p.parent_path().string();
  // Another process cannot open this one's unnamed file by its name.
  int fd = -1;
  if (writer != Writer::kProcess) {
    unnamed_ = OpenUnnamed(dir, mode, unnamedPath_);
    fd = unnamed_;
  }
  if (fd < 0) {
    temp_ = MakeTemporary(dir, p.filename().string(), mode, &held_);
    if (temp_.empty()) {
      *error = "cannot create a file in " + (dir.empty() ? std::string(".") : dir) + ": " + Errno();
      return false;
    }
    fd = held_;
    // The module opens it again through its descriptor; another process, by name.
    if (writer == Writer::kModule) heldPath_ = DescriptorPath(held_);
  }
  if (exists && (info.st_uid != ::geteuid() || info.st_gid != ::getegid())) {
    // Keep the owner where the user may (root), else at least the group.
    if (::fchown(fd, info.st_uid, info.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), info.st_gid) != 0) {
      // Neither is allowed: the file is the user's own, as any new file.
    }
  }
  ::fchmod(fd, mode);  // chown may clear the set-id bits
  return true;
}

bool Output::Open(std::string* error) {
  if (direct_ && toStdout_) {
    fd_ = STDOUT_FILENO;
    return true;
  }
  // The file made for the output is written through the descriptor it was
  // made with, never opened again by its name.
  const int made = unnamed_ >= 0 ? unnamed_ : held_;
  if (!direct_ && made >= 0) {
    fd_ = ::dup(made);
    if (fd_ >= 0) ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    if (fd_ < 0) *error = "cannot create the file: " + Errno();
    return fd_ >= 0;
  }
  const std::string& at = path();
  // Truncated only when it holds bytes: ext4 writes a file truncated to
  // nothing out to the disk at its close, which a new file need not be.
  fd_ = ::open(at.c_str(), O_WRONLY | O_CLOEXEC | (direct_ ? 0 : O_CREAT), 0666);
  struct stat info {};
  if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
      ::ftruncate(fd_, 0) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (fd_ < 0) {
    *error = "cannot create the file: " + Errno();
    return false;
  }
  return true;
}

void Output::WriteInBackground() {
  if (writer_ != nullptr || fd_ < 0 || !ToolThreads()) return;
  try {
    writer_ = std::make_unique<Background>(*this);
  } catch (const std::system_error&) {
    // No thread to be had: the bytes are written here, as without threads.
  }
}

void Output::Write(const std::string& bytes) {
  if (fault_.empty() && !WriteAll(fd_, bytes.data(), bytes.size()))
    fault_ = (toStdout_ ? "cannot write: " : "cannot write the file: ") + Errno();
}

void Output::Hand() {
  if (writer_ != nullptr) {
    writer_->Take(buffer_);
    return;
  }
  Write(buffer_);
  buffer_.clear();
}

void Output::Flush() {
  Hand();
  if (writer_ != nullptr) writer_->Wait();
}

bool Output::Finish(std::string* error) {
  Flush();
  writer_.reset();
  if (fd_ >= 0 && fd_ != STDOUT_FILENO) {
    std::string synced;
    if (!direct_ && fault_.empty() && !Durable(fd_, &synced)) fault_ = synced;
    if (::close(fd_) != 0 && fault_.empty()) fault_ = "cannot write the file: " + Errno();
    fd_ = -1;
  }
  if (!fault_.empty()) *error = fault_;
  return fault_.empty();
}

bool Output::Commit(std::string* error) {
  if (direct_) return true;
  // What the module or another process wrote is made durable through the
  // descriptor held since the file was made (the tool's own writes were,
  // at Finish); a fault the writer did not see, such as a failed write-back,
  // is said here.
  const int made = unnamed_ >= 0 ? unnamed_ : held_;
  if (made >= 0 && !toStdout_ && !Durable(made, error)) return false;
  if (toStdout_) {
    // Read back through the descriptor it was made with.
    int in = held_ >= 0 ? ::dup(held_) : ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in >= 0 && ::lseek(in, 0, SEEK_SET) != 0) {
      ::close(in);
      in = -1;
    }
    if (in < 0) {
      *error = "cannot read back the temporary file: " + Errno();
      return false;
    }
    std::vector<char> chunk(1 << 16);
    ssize_t n;
    bool ok = true;
    while (ok && (n = ::read(in, chunk.data(), chunk.size())) != 0) {
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0 && WriteAll(STDOUT_FILENO, chunk.data(), static_cast<size_t>(n));
    }
    if (!ok) *error = "cannot write: " + Errno();
    ::close(in);
    return ok;
  }
  if (unnamed_ >= 0) {
    if (::linkat(AT_FDCWD, unnamedPath_.c_str(), AT_FDCWD, final_.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      ::close(unnamed_);
      unnamed_ = -1;
      return DurableFolder(final_, error);
    }
    // A file stands in its place (the old output, or one that came while
    // this was written): replaced, as a rename replaces it, through a name
    // of its own beside it, for no longer than the rename takes. Any other
    // fault is the link's own, said with its errno.
    if (errno == EEXIST) {
      std::filesystem::path p(final_);
      temp_ = MakeTemporary(p.parent_path().string(), p.filename().string(), 0600);
    }
    if (temp_.empty() || ::unlink(temp_.c_str()) != 0 ||
        ::linkat(AT_FDCWD, unnamedPath_.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      *error = "cannot put the new file in place: " + Errno();
      return false;
    }
  }
  if (std::rename(temp_.c_str(), final_.c_str()) != 0) {
    *error = "cannot put the new file in place: " + Errno();
    return false;
  }
  UnregisterTemporary(temp_);
  temp_.clear();
  return DurableFolder(final_, error);
}

}  // namespace tagtext::tool
