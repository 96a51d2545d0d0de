// Where a command writes. A new file is written unnamed in its folder and
// linked into place once whole; an old one is written beside its final
// place and renamed over it. So no half-written file is ever left: an
// interrupt (SIGINT, SIGTERM) removes the temporary file and leaves the old
// output as it was. A symbolic link is followed to the file it
// names, as a shell redirection would; a device or pipe is written
// directly; "-" is standard output.
#pragma once

#include <csignal>
#include <memory>
#include <string>

namespace tagtext::tool {

// Whether the tool may put work on a second thread: built with threads and
// with the fast paths, and TAGTEXT_THREADS is not "1" (the one-thread way is
// kept as the plain twin, and is the only one where threads cannot be made).
bool ToolThreads();

// The signals that end the tool: the terminal's (SIGINT, SIGQUIT, SIGHUP),
// kill's SIGTERM, and SIGPIPE (the reader of its output gone).
inline constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Makes the signals above kill and wait for the registered child, remove
// the temporary files registered below and end the tool with status 128 +
// the signal's number.
void InstallInterruptCleanup();
// The child process the tool waits on (one at a time: pandoc); the handler
// kills it. A child also dies with the tool where the system can say so
// (Linux's parent-death signal), should the tool be killed outright.
void RegisterChild(int pid);
void UnregisterChild();
// A temporary file the interrupt handler removes; at most 16 at a time.
void RegisterTemporary(const std::string& path);
void UnregisterTemporary(const std::string& path);
// Unregisters every one (a worker process forgets its parent's).
void ForgetTemporaries();
// Removes every registered one; safe inside a signal handler.
void RemoveTemporariesNow();

// A temporary file in `dir`, ".STEM.tagtext-XXXXXX", created empty with
// `mode` and registered; "" (errno set) when it cannot be. With `keep`, the
// file stays open (O_EXCL, so never through a link) and *keep is its
// descriptor, so that it is written without being opened again by name.
std::string MakeTemporary(const std::string& dir, const std::string& stem, unsigned mode,
                          int* keep = nullptr);
// The temporary files made from now on carry `tag` before their random
// part: ".STEM.tagtext-TAGXXXXXX" (a batch worker's, so that its parent can
// tell what it left).
void TagTemporaries(const std::string& tag);
// Removes and unregisters it.
void RemoveTemporary(const std::string& path);
std::string TemporaryFolder();

// Whether writing `output` would write over `input`: the same file, by its
// name or through a hard or symbolic link ("-" is standard input or
// output, as open). Only a regular file is asked about: a terminal or a
// pipe may well be both.
bool WritesOverInput(const std::string& input, const std::string& output);

class Output {
 public:
  explicit Output(std::string target);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // "standard output" or the name given.
  std::string shown() const;

  // Who writes the bytes: the tool's own writers (Open, buffer()), the
  // module's export in this process, or another process (pandoc); the last
  // two open path() themselves.
  enum class Writer { kTool, kModule, kProcess };
  // Decides where the bytes go; false with a message.
  bool Prepare(Writer writer, std::string* error);
  // The path the module writes to.
  const std::string& path() const {
    return direct_              ? directPath_
           : unnamed_ >= 0      ? unnamedPath_
           : !heldPath_.empty() ? heldPath_
                                : temp_;
  }
  // Written in place (a device, a pipe, standard output) rather than
  // renamed into place at the end.
  bool direct() const { return direct_; }

  // The tool's own writers: Open, then append to buffer() and call Drain()
  // now and then; the first fault is kept and reported by Finish.
  bool Open(std::string* error);
  // From now on a full buffer is written on a second thread while the next
  // one is built (where ToolThreads() allows; else nothing changes). The
  // bytes, their order and the fault reported stay the same.
  void WriteInBackground();
  bool background() const { return writer_ != nullptr; }
  std::string& buffer() { return buffer_; }
  // The descriptor Open opened, for another process to write through (after
  // Flush, before Finish).
  int descriptor() const { return fd_; }
  void Drain() {
    if (buffer_.size() >= kDrainAt) Hand();
  }
  // Writes what the buffer holds now, in one write where the system allows,
  // and returns once it is written.
  void Flush();
  bool Finish(std::string* error);

  // Puts the written file in place (or copies it to standard output).
  bool Commit(std::string* error);

 private:
  static constexpr size_t kDrainAt = 1 << 18;
  class Background;

  // The buffer to the writing thread (or written here, without one).
  void Hand();
  void Write(const std::string& bytes);

  std::string target_;
  std::string final_;       // the file a link names, or the target
  std::string temp_;        // written, then renamed over final_
  int held_ = -1;           // temp_, open since it was made
  std::string heldPath_;    // it, opened again through its descriptor: /proc/self/fd/N
  std::string directPath_;  // what the module opens when writing directly
  bool direct_ = false;
  bool toStdout_ = false;  // "-"
  int fd_ = -1;
  std::string buffer_;
  std::string fault_;
  // A file is written unnamed, in its folder, and linked into place at the
  // end (an old one is replaced by a name beside it, renamed over it at
  // once): nothing is left of it should the tool end first, however it
  // ends. Where the system has no such files, a named temporary is renamed.
  int unnamed_ = -1;
  std::string unnamedPath_;             // it, opened again by name: /proc/self/fd/N
  std::unique_ptr<Background> writer_;  // the second thread, while it writes
};

}  // namespace tagtext::tool
