/*
 * Hashes a string or a regular file with OpenSSL's SHA-256 and gives the digest as hexadecimal
 * text. Both routes go through Begin, one or more updates and End, and the context frees itself on
 * return. A step that fails gives "", not a partial digest. Where the OpenSSL header is not found,
 * stubs keep the same functions defined.
 */
#include "cli/run/digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

#if __has_include(<openssl/evp.h>) && !defined(__EMSCRIPTEN__)
#include <openssl/evp.h>
#define TAGTEXT_HAS_DIGESTS 1
#else
#define TAGTEXT_HAS_DIGESTS 0
#endif

namespace tagtext::tool {

#if TAGTEXT_HAS_DIGESTS

namespace {

struct FreeContext {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, FreeContext>;

// Null when the context could not be made or set up, so test the result before use.
Context Begin() {
  Context context(EVP_MD_CTX_new());
  if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) context.reset();
  return context;
}

// Finalises the context: call it once, after the last update.
std::string End(EVP_MD_CTX* context) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context, digest.data(), &size) != 1) return "";
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size_t{size} * 2);
  // High half first: the byte 0xa7 gives 10 and 7, so "a7".
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace

bool HasDigests() { return true; }

std::string Sha256Of(std::string_view bytes) {
  Context context = Begin();
  if (!context || EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1) return "";
  return End(context.get());
}

std::string Sha256OfFile(const std::string& path) {
  // Without blocking on a FIFO that has no writer; only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return "";
  struct stat info {};
  Context context = Begin();
  std::string hex;
  // Asks the open descriptor, not the path, so the file checked is the one read even if the path
  // is replaced meanwhile.
  if (context && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::array<char, 1 << 16> buffer{};
    bool whole = true;
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) whole = false;
      if (n <= 0) break;
      if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(n)) != 1) {
        whole = false;
        break;
      }
    }
    // After a failed read the context holds only the file's beginning, so no digest is made of it.
    if (whole) hex = End(context.get());
  }
  ::close(fd);
  return hex;
}

#else

bool HasDigests() { return false; }
std::string Sha256Of(std::string_view /*bytes*/) { return ""; }
std::string Sha256OfFile(const std::string& /*path*/) { return ""; }

#endif

}  // namespace tagtext::tool
