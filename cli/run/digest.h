// SHA-256 digests for the batch's records: of a file's bytes (its input and
// its output, so that a result can be told the same, reused and
// deduplicated) and of a text (the options that shape an output).
//
// Computed by OpenSSL's libcrypto, a library every Debian system keeps
// patched and that uses the processor's SHA instructions where it has them;
// a digest of our own would be one more thing to get right and to keep
// fast. Where the tool is built without it (the browser's playground, which
// runs no batch) the digests are "" and no record is skipped on them.
#pragma once

#include <string>
#include <string_view>

namespace tagtext::tool {

// Whether this build can make digests.
bool HasDigests();
// The SHA-256 of `bytes`, in lowercase hexadecimal.
std::string Sha256Of(std::string_view bytes);
// The SHA-256 of the regular file at `path`, read to its end; "" when it is
// no regular file (a pipe, a device: read again, it would give other bytes
// or block) or cannot be read.
std::string Sha256OfFile(const std::string& path);

}  // namespace tagtext::tool
