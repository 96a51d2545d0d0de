#include "cli/run/module_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

#include "cli/run/batch.h"
#include "cli/support/output.h"
#include "cli/support/progress.h"

namespace tagtext::tool {

namespace {

constexpr size_t kPiece = 1 << 16;

bool WriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Reads `fd` to its end a piece at a time; false on a failed read. A
// `take` that returns false stops the reading there (a copy that cannot be
// written: a pipe that never ends is not read on for nothing).
template <class Take>
bool ReadPieces(int fd, Take take) {
  std::vector<char> piece(kPiece);
  for (;;) {
    ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if constexpr (std::is_same_v<decltype(take(piece.data(), size_t{})), bool>) {
      if (!take(piece.data(), static_cast<size_t>(n))) return true;
    } else {
      take(piece.data(), static_cast<size_t>(n));
    }
  }
}

std::string Errno() { return std::strerror(errno); }

}  // namespace

ModuleInput::~ModuleInput() {
  if (!prepared_.empty()) RemoveTemporary(prepared_);
  if (!stdinCopy_.empty()) RemoveTemporary(stdinCopy_);
}

bool ModuleInput::Open(const std::string& name, std::string* error) {
  original_ = name;
  struct stat named {};
  if (name == "-" || ::stat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) {
    // Read twice (by the module, then for the places of its findings):
    // standard input, or a pipe named, is kept.
    stdinCopy_ = MakeTemporary(TemporaryFolder(), "stdin", 0600);
    int fd = stdinCopy_.empty() ? -1 : ::open(stdinCopy_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      *error = "cannot make a temporary file: " + Errno();
      return false;
    }
    bool written = true;
    int from = name == "-" ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
      ::close(fd);
      *error = Errno();
      return false;
    }
    // A pipe that never ends is copied until ^C, in pieces, its progress shown.
    Progress progress(name == "-" ? "standard input" : name, 0, progress_);
    uint64_t copied = 0;
    int fault = 0;  // the reason, kept from the call that failed
    bool read = ReadPieces(from, [&](const char* p, size_t n) {
      written = WriteAll(fd, std::string(p, n));
      if (!written) fault = errno;
      progress.Update(copied += n);
      return written;
    });
    if (!read) fault = errno;
    progress.Done();
    if (from != STDIN_FILENO) ::close(from);
    if (::close(fd) != 0 && fault == 0) {
      written = false;
      fault = errno;
    }
    if (!read || !written) {
      *error = std::string(read ? "cannot write a temporary file: " : "cannot read: ") +
               std::strerror(fault);
      return false;
    }
    original_ = stdinCopy_;
  } else if (int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::close(fd);
  } else {  // the module would say only that it cannot open it
    *error = Errno();
    return false;
  }
  struct stat info {};
  if (::stat(original_.c_str(), &info) == 0) originalSize_ = static_cast<uint64_t>(info.st_size);
  preparedSize_ = originalSize_;
  // auto (encoding or line ends): one look over the file first, to choose
  // its encoding and to say what its line ends were.
  if (options_.encoding == InputEncoding::kAuto || options_.lineEnds == LineEnds::kAuto) {
    OriginalScan scan({}, false);
    int fd = ::open(original_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !ReadPieces(fd, [&](const char* p, size_t n) { scan.Feed(p, n); })) {
      *error = "cannot read the file: " + Errno();
      if (fd >= 0) ::close(fd);
      return false;
    }
    ::close(fd);
    scan.Finish();
    looks_ = scan.looks();
    looked_ = true;
    choice_ = ChooseEncoding(options_, looks_);
    const InputOptions asked = options_;
    options_ = WithChoice(options_, choice_);
    NoteAutoChoices(asked, options_, looks_.lineEndsFound());
  }
  Preparer preparer(options_);
  if (!preparer.changes()) return true;
  preparer.KeepLost(keepLost_);
  // No piece of the map is kept now: Place makes one for the findings' offsets.
  preparer.MapWith(OffsetMap::For({}));

  int in = ::open(original_.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    *error = Errno();
    return false;
  }
  prepared_ = MakeTemporary(TemporaryFolder(), "prepared", 0600);
  int out = prepared_.empty() ? -1 : ::open(prepared_.c_str(), O_WRONLY | O_CLOEXEC);
  if (out < 0) {
    ::close(in);
    *error = "cannot make a temporary file: " + Errno();
    return false;
  }
  std::string bytes;
  bool written = true;
  bool read = ReadPieces(in, [&](const char* p, size_t n) {
    bytes.clear();
    preparer.Feed(p, n, bytes);
    written = written && WriteAll(out, bytes);
  });
  bytes.clear();
  preparer.Finish(bytes);
  written = written && WriteAll(out, bytes);
  ::close(in);
  if (::close(out) != 0) written = false;
  if (!read || !written) {
    *error =
        read ? "cannot write a temporary file: " + Errno() : "cannot read the file: " + Errno();
    return false;
  }
  map_ = preparer.map();
  lost_ = std::move(preparer.lost());
  lostPassed_ = preparer.lostPassed();
  originalSize_ = preparer.originalSize();
  preparedSize_ = preparer.preparedSize();
  return true;
}

// The map for the offsets that placing `raw` asks for: where each finding
// is, and where the tail left unread would begin. The preparation runs once
// more over the original to find them; its bytes are not kept.
OffsetMap ModuleInput::MapFor(const std::vector<RawFinding>& raw) const {
  std::vector<uint64_t> wanted;
  for (const RawFinding& f : raw) {
    wanted.push_back(f.fileOffset);
    if (f.count <= preparedSize_) wanted.push_back(preparedSize_ - f.count);
  }
  Preparer preparer(options_);
  preparer.MapWith(OffsetMap::For(std::move(wanted)));
  preparer.KeepLost(1);  // Open has the lost characters: none are needed again
  std::string bytes;
  int fd = ::open(original_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ReadPieces(fd, [&](const char* p, size_t n) {
      bytes.clear();
      preparer.Feed(p, n, bytes);
    });
    ::close(fd);
  }
  bytes.clear();
  preparer.Finish(bytes);
  return preparer.map();
}

std::vector<Report> ModuleInput::Place(const std::vector<RawFinding>& raw) const {
  const OffsetMap map = map_.identity() || raw.empty() ? map_ : MapFor(raw);
  std::vector<Report> reports =
      MapImportFindings(raw, PreparedFacts{map, lost_, preparedSize_, originalSize_, choice_});
  if (reports.empty()) return reports;
  OriginalScan scan(OffsetsOf(reports), options_.encoding == InputEncoding::kUtf8);
  int fd = ::open(original_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ReadPieces(fd, [&](const char* p, size_t n) { scan.Feed(p, n); });
    ::close(fd);
  }
  scan.Finish();
  DescribeImportReports(reports, scan.positions(), options_, scan.looks());
  return reports;
}

}  // namespace tagtext::tool
