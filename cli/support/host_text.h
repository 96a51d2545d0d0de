// Host texts: the host's 8-bit Windows-1252 and UTF-8. Bytes 0x81, 0x8D,
// 0x8F, 0x90 and 0x9D, which have no character there, become U+0081 and so
// on, so that every host byte has a character and comes back as itself.
#pragma once

#include <string>
#include <string_view>

namespace tagtext::tool {

std::string Utf8FromHost(const std::string& bytes);
// The same, appended to `out`, for writers that fill one buffer.
void AppendUtf8FromHost(const char* bytes, size_t length, std::string& out);
// False when a character has no host byte (or the text is not UTF-8).
bool HostFromUtf8(const std::string& text, std::string& bytes, std::string* what);

// The number at the start of text (a code's value, a font or colour number),
// read as far as its digits go; -1 for no number, or one that no int holds.
int LeadingNumber(std::string_view text);

}  // namespace tagtext::tool
