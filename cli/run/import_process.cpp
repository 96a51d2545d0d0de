// The framing on the pipe: per paragraph 'P', the tag, label and stream
// lengths and the table flags as 32-bit words, a byte for whether text was
// put, then the three byte strings; at the end 'E' and the init result,
// status, flags and count as 64-bit words; a finding of the module, as it
// is reported, 'F', its code, offsets, count and bytes. Both ends are this
// program.
#include "cli/run/import_process.h"

#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>

#include "stream/findings_channel.h"

namespace tagtext::tool {

namespace {

template <class T>
bool Put(std::FILE* f, T value) {
  return std::fwrite(&value, sizeof value, 1, f) == 1;
}

template <class T>
bool Get(std::FILE* f, T& value) {
  return std::fread(&value, sizeof value, 1, f) == 1;
}

bool GetBytes(std::FILE* f, size_t n, std::string& out) {
  out.resize(n);
  return n == 0 || std::fread(out.data(), 1, n, f) == n;
}

[[noreturn]] void RunChild(int fd, const std::string& path, const host::HostSettings& settings) {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGPIPE, SIG_DFL);  // the reader gone: nothing more to do
  std::FILE* to = ::fdopen(fd, "wb");
  if (to == nullptr) ::_exit(1);
  static char buffer[1 << 16];
  std::setvbuf(to, buffer, _IOFBF, sizeof buffer);
  bool ok = true;
  struct Writer {
    std::FILE* to;
    bool* ok;
  } writer{to, &ok};
  SetFindingSink(
      [](void* context, const Finding& f) {
        auto& w = *static_cast<Writer*>(context);
        *w.ok = *w.ok && Put(w.to, 'F') && Put(w.to, static_cast<uint16_t>(f.code)) &&
                Put(w.to, f.fileOffset) && Put(w.to, f.paragraph) && Put(w.to, f.streamOffset) &&
                Put(w.to, f.count) && Put(w.to, f.byteCount) &&
                (f.byteCount == 0 || std::fwrite(f.bytes, 1, f.byteCount, w.to) == f.byteCount);
      },
      &writer);
  host::ReferenceHost h(settings);
  host::ImportRecord r = h.Import(path, [&](host::DeliveredParagraph& p) {
    if (!ok) return;
    ok = Put(to, 'P') && Put(to, static_cast<uint32_t>(p.tagName.size())) &&
         Put(to, static_cast<uint32_t>(p.labelText.size())) &&
         Put(to, static_cast<uint32_t>(p.stream.size())) && Put(to, p.tableFlag) &&
         Put(to, static_cast<uint8_t>(p.textPut)) &&
         std::fwrite(p.tagName.data(), 1, p.tagName.size(), to) == p.tagName.size() &&
         std::fwrite(p.labelText.data(), 1, p.labelText.size(), to) == p.labelText.size() &&
         std::fwrite(p.stream.data(), 1, p.stream.size(), to) == p.stream.size();
  });
  ok = ok && Put(to, 'E') && Put(to, static_cast<int64_t>(r.initResult)) &&
       Put(to, static_cast<uint64_t>(r.status)) && Put(to, static_cast<uint64_t>(r.flags)) &&
       Put(to, static_cast<uint64_t>(r.delivered));
  ok = std::fclose(to) == 0 && ok;
  ::_exit(ok ? 0 : 1);
}

}  // namespace

void EndWithParent(pid_t parent) {
#if defined(__linux__)
  // SIGTERM, so that the child removes its temporary files as it ends; one
  // that whoever started the tool ignored is not ignored here.
  struct sigaction was {};
  if (::sigaction(SIGTERM, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
    std::signal(SIGTERM, SIG_DFL);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have ended before the request was made.
  if (::getppid() != parent) ::_exit(128 + SIGTERM);
#else
  (void)parent;
#endif
}

ImportProcess::~ImportProcess() { Stop(); }

void ImportProcess::Stop() {
  if (from_ != nullptr) std::fclose(from_);
  from_ = nullptr;
  if (child_ > 0) {
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  child_ = -1;
}

bool ImportProcess::Start(const std::string& path, const host::HostSettings& settings,
                          std::string* error) {
  int fds[2];
  if (::pipe(fds) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  child_ = ::fork();
  if (child_ < 0) {
    *error = std::string("cannot start a process: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (child_ == 0) {
    EndWithParent(parent);
    ::close(fds[0]);
    RunChild(fds[1], path, settings);
  }
  ::close(fds[1]);
  from_ = ::fdopen(fds[0], "rb");
  return from_ != nullptr;
}

bool ImportProcess::Next(host::DeliveredParagraph& p, std::string* error) {
  char kind = 0;
  bool read = from_ != nullptr && Get(from_, kind);
  while (read && kind == 'F') {
    RawFinding f;
    uint32_t byteCount = 0;
    read = Get(from_, f.code) && Get(from_, f.fileOffset) && Get(from_, f.paragraph) &&
           Get(from_, f.streamOffset) && Get(from_, f.count) && Get(from_, byteCount) &&
           GetBytes(from_, byteCount, f.bytes) && Get(from_, kind);
    if (read) findings_.push_back(std::move(f));
  }
  if (read && kind == 'P') {
    uint32_t tag = 0, label = 0, stream = 0;
    uint8_t put = 0;
    std::string bytes;
    if (Get(from_, tag) && Get(from_, label) && Get(from_, stream) && Get(from_, p.tableFlag) &&
        Get(from_, put) && GetBytes(from_, tag, p.tagName) && GetBytes(from_, label, p.labelText) &&
        GetBytes(from_, stream, bytes)) {
      p.textPut = put != 0;
      p.stream.assign(bytes.begin(), bytes.end());
      return true;
    }
  } else if (read && kind == 'E') {
    int64_t init = 0;
    uint64_t status = 0, flags = 0, delivered = 0;
    if (Get(from_, init) && Get(from_, status) && Get(from_, flags) && Get(from_, delivered)) {
      result_.initResult = static_cast<int32_t>(init);
      result_.status = static_cast<uint32_t>(status);
      result_.flags = static_cast<uint32_t>(flags);
      result_.delivered = static_cast<size_t>(delivered);
      std::fclose(from_);
      from_ = nullptr;
      int wstatus = 0;
      ::waitpid(child_, &wstatus, 0);
      child_ = -1;
      return false;
    }
  }
  *error = "the import process ended before the end of its job";
  Stop();
  return false;
}

}  // namespace tagtext::tool
