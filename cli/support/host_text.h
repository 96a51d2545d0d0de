// Host texts: the host's 8-bit Windows-1252 and UTF-8. Bytes 0x81, 0x8D,
// 0x8F, 0x90 and 0x9D, which have no character there, become U+0081 and so
// on, so that every host byte has a character and comes back as itself.
#pragma once

#include <string>

namespace tagtext::tool {

std::string Utf8FromHost(const std::string& bytes);
// The same, appended to `out`, for writers that fill one buffer.
void AppendUtf8FromHost(const char* bytes, size_t length, std::string& out);
// False when a character has no host byte (or the text is not UTF-8).
bool HostFromUtf8(const std::string& text, std::string& bytes, std::string* what);

}  // namespace tagtext::tool
