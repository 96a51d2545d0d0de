// Prepares a user's file for the module: encodings through iconv of the C
// library, line ends, the end-of-file mark; and the offset map back.
#include "cli/input_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace tagtext::tool {

namespace {

constexpr unsigned char kCr = 13, kLf = 10, kEndOfFileMark = 26;

struct EncodingEntry {
  const char* name;  // as the option spells it
  const char* iconvName;
  InputEncoding encoding;
};

constexpr EncodingEntry kEncodings[] = {
    {"utf-8", "UTF-8", InputEncoding::kUtf8},
    {"windows-1252", "WINDOWS-1252", InputEncoding::kWindows1252},
    {"mac-roman", "MACINTOSH", InputEncoding::kMacRoman},
    {"cp437", "CP437", InputEncoding::kCp437},
    {"cp850", "CP850", InputEncoding::kCp850},
    {"latin-1", "ISO-8859-1", InputEncoding::kLatin1},
};

// The host's 8-bit character set.
constexpr char kHostCharset[] = "WINDOWS-1252";

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts one whole character; false when iconv refuses it (not a
  // character of the source, or none of the target).
  bool One(const char* in, size_t inSize, char* out, size_t outCapacity, size_t& outSize) {
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    char* dst = out;
    size_t inLeft = inSize, outLeft = outCapacity;
    size_t r = ::iconv(cd_, &src, &inLeft, &dst, &outLeft);
    if (r == static_cast<size_t>(-1) || inLeft != 0) return false;
    // A conversion that had to guess (counted as irreversible) is not the character.
    if (r != 0) return false;
    outSize = outCapacity - outLeft;
    return true;
  }

 private:
  iconv_t cd_;
};

// The length of the UTF-8 sequence a lead byte starts (1 for a byte that
// starts none, so that it is examined alone).
size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

bool IsUtf8Sequence(const std::string& s, size_t i, size_t length) {
  if (length < 2 || i + length > s.size()) return false;
  for (size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
  return true;
}

}  // namespace

const std::vector<std::string>& EncodingNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& e : kEncodings) v.emplace_back(e.name);
    return v;
  }();
  return names;
}

bool ParseEncoding(const std::string& name, InputEncoding& out) {
  for (const auto& e : kEncodings)
    if (name == e.name) {
      out = e.encoding;
      return true;
    }
  return false;
}

const char* EncodingName(InputEncoding encoding) {
  for (const auto& e : kEncodings)
    if (e.encoding == encoding) return e.name;
  return "as-is";
}

bool ParseLineEnds(const std::string& name, LineEnds& out) {
  if (name == "crlf")
    out = LineEnds::kCrLf;
  else if (name == "lf")
    out = LineEnds::kLf;
  else if (name == "cr")
    out = LineEnds::kCr;
  else if (name == "auto")
    out = LineEnds::kAuto;
  else
    return false;
  return true;
}

bool ParseEndOfFileMark(const std::string& name, EndOfFileMark& out) {
  if (name == "ends")
    out = EndOfFileMark::kEnds;
  else if (name == "drop")
    out = EndOfFileMark::kDropped;
  else
    return false;
  return true;
}

void OffsetMap::Copy(uint64_t length) {
  if (length == 0) return;
  if (pieces_.empty() || !pieces_.back().copied) pieces_.push_back({prepared_, original_, true});
  prepared_ += length;
  original_ += length;
}

void OffsetMap::Change(uint64_t originalLength, uint64_t preparedLength) {
  pieces_.push_back({prepared_, original_, false});
  prepared_ += preparedLength;
  original_ += originalLength;
}

uint64_t OffsetMap::Original(uint64_t prepared) const {
  if (pieces_.empty()) return prepared;
  // The last piece that starts at or before the offset; of pieces that start
  // at the same place (a change that removed bytes), the last one.
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), prepared,
                             [](uint64_t p, const Piece& piece) { return p < piece.prepared; });
  if (it == pieces_.begin()) return prepared;
  const Piece& piece = *std::prev(it);
  if (prepared >= prepared_) return original_ + (prepared - prepared_);  // at or past the end
  return piece.copied ? piece.original + (prepared - piece.prepared) : piece.original;
}

std::string ShowAsUtf8(const std::string& bytes, InputEncoding encoding) {
  const char* from = kHostCharset;
  for (const auto& e : kEncodings)
    if (e.encoding == encoding) from = e.iconvName;
  Converter toUtf8("UTF-8", from);
  if (!toUtf8.ok() || bytes.empty()) return "";
  std::string out(bytes.size() * 4, '\0');
  size_t size = 0;
  if (!toUtf8.One(bytes.data(), bytes.size(), out.data(), out.size(), size)) return "";
  out.resize(size);
  // Control characters are shown by their bytes, not as themselves.
  for (unsigned char c : out)
    if (c < 32 || c == 127) return "";
  if (out.size() >= 2 && static_cast<unsigned char>(out[0]) == 0xC2 &&
      static_cast<unsigned char>(out[1]) < 0xA0)
    return "";
  return out;
}

PreparedInput PrepareInput(const std::string& original, const InputOptions& options) {
  PreparedInput out;
  const bool convert = options.encoding != InputEncoding::kAsIs && !options.plain;
  const bool lf = options.lineEnds == LineEnds::kLf || options.lineEnds == LineEnds::kAuto;
  const bool cr = options.lineEnds == LineEnds::kCr || options.lineEnds == LineEnds::kAuto;
  const bool dropMarks = options.endOfFileMark == EndOfFileMark::kDropped;
  if (!convert && !lf && !cr && !dropMarks) {
    out.bytes = original;
    return out;
  }
  const char* from = "";
  for (const auto& e : kEncodings)
    if (e.encoding == options.encoding) from = e.iconvName;
  Converter toUnicode("UTF-32LE", convert ? from : "UTF-8");
  Converter toHost(kHostCharset, "UTF-32LE");
  const bool utf8 = options.encoding == InputEncoding::kUtf8;

  out.bytes.reserve(original.size() + original.size() / 16);
  size_t copyFrom = 0;  // start of the run of bytes copied as they are
  auto flush = [&](size_t upTo) {
    out.bytes.append(original, copyFrom, upTo - copyFrom);
    out.map.Copy(upTo - copyFrom);
  };
  const size_t n = original.size();
  for (size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(original[i]);
    if (c == kLf && lf && (i == 0 || original[i - 1] != '\r')) {
      flush(i);
      out.bytes += "\r\n";
      out.map.Change(1, 2);
      copyFrom = ++i;
    } else if (c == kCr && cr && (i + 1 >= n || original[i + 1] != '\n')) {
      flush(i);
      out.bytes += "\r\n";
      out.map.Change(1, 2);
      copyFrom = ++i;
    } else if (c == kEndOfFileMark && dropMarks) {
      flush(i);
      out.map.Change(1, 0);
      copyFrom = ++i;
    } else if (c >= 0x80 && convert && toUnicode.ok() && toHost.ok()) {
      size_t length = utf8 ? Utf8Length(c) : 1;
      if (utf8 && !IsUtf8Sequence(original, i, length)) {
        ++i;  // not UTF-8: left as it is, for the module to report
        continue;
      }
      char unicode[8];
      size_t unicodeSize = 0;
      if (!toUnicode.One(original.data() + i, length, unicode, sizeof unicode, unicodeSize) ||
          unicodeSize != 4) {
        i += length;  // not a character of the encoding: left as it is
        continue;
      }
      uint32_t codePoint = static_cast<uint32_t>(static_cast<unsigned char>(unicode[0])) |
                           static_cast<uint32_t>(static_cast<unsigned char>(unicode[1])) << 8 |
                           static_cast<uint32_t>(static_cast<unsigned char>(unicode[2])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(unicode[3])) << 24;
      flush(i);
      copyFrom = i + length;
      // A byte-order mark that opens the file is no text.
      if (codePoint == 0xFEFF && i == 0) {
        out.map.Change(length, 0);
        i += length;
        continue;
      }
      char host[4];
      size_t hostSize = 0;
      bool hasByte = toHost.One(unicode, 4, host, sizeof host, hostSize) && hostSize == 1;
      auto byte = hasByte ? static_cast<unsigned char>(host[0]) : 0;
      // The format reads character codes up to 254: the host's byte 255 has no way in.
      if (hasByte && byte >= 0x80 && byte <= 254) {
        char code[8];
        std::snprintf(code, sizeof code, "<@%u>", static_cast<unsigned>(byte));
        out.bytes += code;
        out.map.Change(length, 6);
      } else {
        out.lost.push_back({i, original.substr(i, length), codePoint});
        out.map.Change(length, 0);
      }
      i += length;
    } else {
      ++i;
    }
  }
  flush(n);
  return out;
}

std::string InputLooks::lineEndsOption() const {
  if (loneLf > 0 && loneCr > 0) return "--line-ends auto";
  if (loneLf > 0) return crlf > 0 ? "--line-ends auto" : "--line-ends lf";
  if (loneCr > 0) return crlf > 0 ? "--line-ends auto" : "--line-ends cr";
  return "";
}

std::string InputLooks::encodingOption() const {
  if (!highBytes) return "";
  // Most 8-bit files people have today come from Windows; the others are
  // named in the documentation of the finding.
  return validUtf8 ? "--input-encoding utf-8" : "--input-encoding windows-1252";
}

InputLooks LookAt(const std::string& original) {
  InputLooks looks;
  bool utf8 = true;
  const size_t n = original.size();
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(original[i]);
    if (c == kCr) {
      if (i + 1 < n && original[i + 1] == '\n') {
        ++looks.crlf;
        ++i;
      } else {
        ++looks.loneCr;
      }
    } else if (c == kLf) {
      ++looks.loneLf;
    } else if (c >= 0x80) {
      looks.highBytes = true;
      size_t length = Utf8Length(c);
      if (IsUtf8Sequence(original, i, length)) {
        i += length - 1;
      } else {
        utf8 = false;
      }
    }
  }
  looks.validUtf8 = looks.highBytes && utf8;
  return looks;
}

LinePositions::LinePositions(const std::string& original, bool utf8)
    : bytes_(original), utf8_(utf8) {
  lineStarts_.push_back(0);
  const size_t n = original.size();
  for (size_t i = 0; i < n; ++i) {
    if (original[i] == '\r') {
      if (i + 1 < n && original[i + 1] == '\n') ++i;
      lineStarts_.push_back(i + 1);
    } else if (original[i] == '\n') {
      lineStarts_.push_back(i + 1);
    }
  }
}

LinePositions::Position LinePositions::At(uint64_t offset) const {
  auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  uint64_t line = static_cast<uint64_t>(it - lineStarts_.begin());  // from 1
  uint64_t start = *std::prev(it);
  uint64_t column = 1;
  const uint64_t end = std::min<uint64_t>(offset, bytes_.size());
  for (uint64_t i = start; i < end; ++i)
    if (!utf8_ || (static_cast<unsigned char>(bytes_[i]) & 0xC0) != 0x80) ++column;
  return {line, column};
}

}  // namespace tagtext::tool
