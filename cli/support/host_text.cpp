// Host texts: the host's 8-bit code page (Windows-1252) and UTF-8.
#include "cli/support/host_text.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace tagtext::tool {

namespace {

// Windows-1252, bytes 0x80-0x9F; the five without a character keep their C1 code point.
constexpr uint16_t kHighCodes[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes at most three bytes, enough for code points up to U+FFFF; the callers pass only table
// entries and bytes from 0xA0 up. The euro sign 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

void AppendUtf8FromHost(const char* bytes, size_t length, std::string& out) {
  for (size_t i = 0; i < length; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {  // a run of ASCII is itself
      size_t end = i + 1;
      while (end < length && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
      out.append(bytes + i, end - i);
      // The loop's own increment then lands on the byte that ended the run.
      i = end - 1;
    } else if (c < 0xA0) {
      AppendUtf8(out, kHighCodes[c - 0x80]);
    } else {
      // From 0xA0 up, a Windows-1252 byte equals its code point, so no table is needed.
      AppendUtf8(out, c);
    }
  }
}

std::string Utf8FromHost(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendUtf8FromHost(bytes.data(), bytes.size(), out);
  return out;
}

// Stops at the first fault, with `bytes` holding what was converted before it; `what` may be null.
bool HostFromUtf8(const std::string& text, std::string& bytes, std::string* what) {
  bytes.clear();
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  auto fail = [&](const std::string& message) {
    if (what != nullptr) *what = message;
    return false;
  };
  for (size_t i = 0; i < n;) {
    uint32_t cp = s[i];
    size_t extra = cp < 0x80         ? 0
                   : (cp >> 5) == 6  ? 1
                   : (cp >> 4) == 14 ? 2
                   : (cp >> 3) == 30 ? 3
                                     : 4;
    // The value 4 marks a byte that can't start a sequence, such as a stray continuation byte. The
    // sequence's last byte is at i + extra, so that index must lie inside the text.
    if (extra == 4 || i + extra >= n) return fail("is not UTF-8");
    // Strips the length bits from the lead byte: for E2, extra is 2, the mask is 0x0F and 2
    // remains.
    if (extra > 0) cp &= 0x3Fu >> extra;
    for (size_t k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return fail("is not UTF-8");
      cp = (cp << 6) | (s[i + k] & 0x3Fu);
    }
    i += extra + 1;
    int byte = -1;
    // U+0080 to U+009F must go through the table: U+0081 is found there, U+0080 is not and fails.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      byte = static_cast<int>(cp);
    } else {
      for (int k = 0; k < 32; ++k)
        if (kHighCodes[k] == cp) byte = 0x80 + k;
    }
    if (byte < 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "the character U+%04X has no Windows-1252 byte",
                    static_cast<unsigned>(cp));
      return fail(buf);
    }
    bytes += static_cast<char>(byte);
  }
  return true;
}

// Leading spaces and a plus sign are not skipped, so " 12" gives -1, but a minus is read: "-5"
// gives -5.
int LeadingNumber(std::string_view text) {
  int n = -1;
  if (std::from_chars(text.data(), text.data() + text.size(), n).ec != std::errc{}) return -1;
  return n;
}

}  // namespace tagtext::tool
