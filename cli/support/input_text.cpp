// Prepares a user's file for the module: encodings through iconv of the C
// library, line ends, the end-of-file mark; and the offset map back.
#include "cli/support/input_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
    v.emplace_back("auto");
    return v;
  }();
  return names;
}

bool ParseEncoding(const std::string& name, InputEncoding& out) {
  if (name == "auto") {
    out = InputEncoding::kAuto;
    return true;
  }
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
  return encoding == InputEncoding::kAuto ? "auto" : "as-is";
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

OffsetMap OffsetMap::For(std::vector<uint64_t> wanted) {
  OffsetMap map;
  map.all_ = false;
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  map.wanted_ = std::move(wanted);
  return map;
}

// A new piece starts where the one before it ends: that one is kept when a
// wanted offset falls in it. A piece that replaced bytes by none holds no
// offset, and is never kept.
void OffsetMap::Begin(const Piece& piece) {
  if (open_) {
    const uint64_t end = piece.prepared;
    if (next_ < wanted_.size() && wanted_[next_] < end) {
      pieces_.push_back(current_);
      while (next_ < wanted_.size() && wanted_[next_] < end) ++next_;
    }
  }
  current_ = piece;
  open_ = true;
}

void OffsetMap::Copy(uint64_t length) {
  if (length == 0) return;
  if (all_) {
    if (pieces_.empty() || !pieces_.back().copied) pieces_.push_back({prepared_, original_, true});
  } else if (!open_ || !current_.copied) {
    Begin({prepared_, original_, true});
  }
  prepared_ += length;
  original_ += length;
}

void OffsetMap::Change(uint64_t originalLength, uint64_t preparedLength) {
  changed_ = true;
  if (all_)
    pieces_.push_back({prepared_, original_, false});
  else
    Begin({prepared_, original_, false});
  prepared_ += preparedLength;
  original_ += originalLength;
}

uint64_t OffsetMap::Original(uint64_t prepared) const {
  if (prepared >= prepared_) return original_ + (prepared - prepared_);  // at or past the end
  const Piece* piece = nullptr;
  if (open_ && prepared >= current_.prepared) {
    piece = &current_;  // the last piece, not yet ended
  } else {
    // The last piece that starts at or before the offset; of pieces that
    // start at the same place (a change that removed bytes), the last one.
    auto it = std::upper_bound(pieces_.begin(), pieces_.end(), prepared,
                               [](uint64_t p, const Piece& each) { return p < each.prepared; });
    if (it == pieces_.begin()) return prepared;
    piece = &*std::prev(it);
  }
  return piece->copied ? piece->original + (prepared - piece->prepared) : piece->original;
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

struct Preparer::Converters {
  Converters(const char* from) : toUnicode("UTF-32LE", from), toHost(kHostCharset, "UTF-32LE") {}
  Converter toUnicode;
  Converter toHost;
};

Preparer::Preparer(const InputOptions& options)
    : options_(options),
      changes_((options.encoding != InputEncoding::kAsIs &&
                options.encoding != InputEncoding::kAuto && !options.plain) ||
               options.lineEnds != LineEnds::kCrLf ||
               options.endOfFileMark == EndOfFileMark::kDropped),
      converters_(nullptr) {
  const char* from = "UTF-8";
  for (const auto& e : kEncodings)
    if (e.encoding == options.encoding) from = e.iconvName;
  if (options.encoding != InputEncoding::kAsIs && options.encoding != InputEncoding::kAuto &&
      !options.plain)
    converters_ = new Converters(from);
}

Preparer::~Preparer() { delete converters_; }

void Preparer::Feed(const char* data, size_t size, std::string& out) {
  if (!changes_) {
    out.append(data, size);
    base_ += size;
    prepared_ += size;
    return;
  }
  carry_.append(data, size);
  size_t used = Run(carry_, false, out);
  carry_.erase(0, used);
}

void Preparer::Lose(LostCharacter lost) {
  if (keepLost_ == 0 || lost_.size() <= keepLost_) {
    lost_.push_back(std::move(lost));
    return;
  }
  lost_.back() = std::move(lost);  // the latest, in the place of the one before
  ++lostPassed_;
}

void Preparer::Finish(std::string& out) {
  if (!changes_) return;
  Run(carry_, true, out);
  carry_.clear();
}

// Prepares `data` (the original from base_ on) up to where a decision needs
// bytes not yet given (all of it when final); returns the bytes used.
size_t Preparer::Run(const std::string& data, bool final, std::string& out) {
  const bool convert =
      converters_ != nullptr && converters_->toUnicode.ok() && converters_->toHost.ok();
  const bool lf = options_.lineEnds == LineEnds::kLf || options_.lineEnds == LineEnds::kAuto;
  const bool cr = options_.lineEnds == LineEnds::kCr || options_.lineEnds == LineEnds::kAuto;
  const bool dropMarks = options_.endOfFileMark == EndOfFileMark::kDropped;
  const bool utf8 = options_.encoding == InputEncoding::kUtf8;
  const size_t n = data.size();
  const size_t outStart = out.size();
  size_t copyFrom = 0;  // start of the run of bytes copied as they are
  auto flush = [&](size_t upTo) {
    out.append(data, copyFrom, upTo - copyFrom);
    map_.Copy(upTo - copyFrom);
  };
  size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(data[i]);
    const bool afterCr = i == 0 ? lastWasCr_ : data[i - 1] == '\r';
    if (c == kLf && lf && !afterCr) {
      flush(i);
      out += "\r\n";
      map_.Change(1, 2);
      copyFrom = ++i;
    } else if (c == kCr && cr) {
      if (i + 1 >= n && !final) break;  // is a line feed next?
      if (i + 1 < n && data[i + 1] == '\n') {
        ++i;
        continue;
      }
      flush(i);
      out += "\r\n";
      map_.Change(1, 2);
      copyFrom = ++i;
    } else if (c == kEndOfFileMark && dropMarks) {
      flush(i);
      map_.Change(1, 0);
      copyFrom = ++i;
    } else if (c >= 0x80 && convert) {
      size_t length = utf8 ? Utf8Length(c) : 1;
      if (utf8 && i + length > n && !final) break;  // the rest of the sequence is to come
      if (utf8 && !IsUtf8Sequence(data, i, length)) {
        ++i;  // not UTF-8: left as it is, for the module to report
        continue;
      }
      char unicode[8];
      size_t unicodeSize = 0;
      if (!converters_->toUnicode.One(data.data() + i, length, unicode, sizeof unicode,
                                      unicodeSize) ||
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
      if (codePoint == 0xFEFF && base_ + i == 0) {
        map_.Change(length, 0);
        i += length;
        continue;
      }
      char host[4];
      size_t hostSize = 0;
      bool hasByte =
          converters_->toHost.One(unicode, 4, host, sizeof host, hostSize) && hostSize == 1;
      auto byte = hasByte ? static_cast<unsigned char>(host[0]) : 0;
      // The format reads character codes up to 254: the host's byte 255 has no way in.
      if (hasByte && byte >= 0x80 && byte <= 254) {
        char code[8];
        std::snprintf(code, sizeof code, "<@%u>", static_cast<unsigned>(byte));
        out += code;
        map_.Change(length, 6);
      } else {
        Lose({base_ + i, data.substr(i, length), codePoint});
        map_.Change(length, 0);
      }
      i += length;
    } else {
      ++i;
    }
  }
  flush(i);
  if (i > 0) lastWasCr_ = data[i - 1] == '\r';
  base_ += i;
  prepared_ += out.size() - outStart;
  return i;
}

PreparedInput PrepareInput(const std::string& original, const InputOptions& asked) {
  PreparedInput out;
  out.choice = ChooseEncoding(
      asked, asked.encoding == InputEncoding::kAuto ? LookAt(original) : InputLooks{});
  out.used = WithChoice(asked, out.choice);
  const InputOptions& options = out.used;
  Preparer preparer(options);
  if (!preparer.changes()) {
    out.bytes = original;
    return out;
  }
  out.bytes.reserve(original.size() + original.size() / 16);
  preparer.Feed(original.data(), original.size(), out.bytes);
  preparer.Finish(out.bytes);
  out.map = preparer.map();
  out.lost = std::move(preparer.lost());
  return out;
}

const char* InputLooks::lineEndsFound() const {
  const int kinds = (crlf > 0 ? 1 : 0) + (loneLf > 0 ? 1 : 0) + (loneCr > 0 ? 1 : 0);
  if (kinds > 1) return "mixed";
  if (crlf > 0) return "crlf";
  if (loneLf > 0) return "lf";
  if (loneCr > 0) return "cr";
  return "none";
}

EncodingChoice ChooseEncoding(const InputOptions& options, const InputLooks& looks) {
  EncodingChoice choice;
  if (options.encoding != InputEncoding::kAuto) {
    choice.encoding = options.encoding;
    return choice;
  }
  // Plain mode reads no codes: bytes past ASCII stay as they are whatever
  // the choice, so none is made.
  if (!looks.highBytes || options.plain) return choice;
  choice.made = true;
  if (looks.validUtf8) {
    choice.encoding = InputEncoding::kUtf8;
    choice.offset = looks.firstHigh;
    choice.byte = looks.firstHighByte;
  } else {
    choice.encoding = InputEncoding::kWindows1252;
    choice.offset = looks.firstNotUtf8;
    choice.byte = looks.firstNotUtf8Byte;
  }
  return choice;
}

InputOptions WithChoice(const InputOptions& options, const EncodingChoice& choice) {
  InputOptions used = options;
  used.encoding = choice.encoding;
  return used;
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

OriginalScan::OriginalScan(std::vector<uint64_t> offsets, bool utf8)
    : offsets_(std::move(offsets)) {
  (void)utf8;  // columns are bytes whatever the encoding
  positions_.reserve(offsets_.size());
}

void OriginalScan::NotUtf8(uint64_t offset, unsigned char byte) {
  if (!utf8Valid_) return;
  utf8Valid_ = false;
  looks_.firstNotUtf8 = offset;
  looks_.firstNotUtf8Byte = byte;
}

void OriginalScan::Emit() {
  while (positions_.size() < offsets_.size() && offsets_[positions_.size()] <= at_)
    positions_.push_back(here_);
}

namespace {

// How many bytes from `p` (at most `n`) are 7-bit and neither CR nor LF,
// eight at a time: bytes that only move the column on.
size_t PlainRun(const char* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, p + k, 8);
    const uint64_t cr = w ^ (kOnes * kCr), lf = w ^ (kOnes * kLf);
    // A byte of 0x80 and above, or one that equals CR or LF, ends the run.
    const uint64_t stop = (w | ((cr - kOnes) & ~cr) | ((lf - kOnes) & ~lf)) & kHigh;
    if (stop != 0) break;
  }
  while (k < n) {
    const auto c = static_cast<unsigned char>(p[k]);
    if (c >= 0x80 || c == kCr || c == kLf) break;
    ++k;
  }
  return k;
}

}  // namespace

void OriginalScan::Feed(const char* data, size_t size) {
  size_t k = 0;
  while (k < size) {
    // Outside a line end or a UTF-8 sequence, a run of plain bytes moves
    // the column alone; it stops before the next offset to place.
    if (!afterCr_ && need_ == 0) {
      size_t n = size - k;
      if (positions_.size() < offsets_.size()) {
        const uint64_t next = offsets_[positions_.size()];
        n = next > at_ ? static_cast<size_t>(std::min<uint64_t>(n, next - at_)) : 0;
      }
      const size_t run = PlainRun(data + k, n);
      here_.column += run;
      at_ += run;
      k += run;
      if (k == size) break;
    }
    FeedPlain(data + k, 1);
    ++k;
  }
}

void OriginalScan::FeedPlain(const char* data, size_t size) {
  for (size_t k = 0; k < size; ++k) {
    const auto c = static_cast<unsigned char>(data[k]);
    if (afterCr_ && c != kLf) {  // the carriage return before stood alone
      ++looks_.loneCr;
      ++here_.line;
      here_.column = 1;
      afterCr_ = false;
    }
    Emit();
    bool continued = false;
    if (need_ > 0) {
      if ((c & 0xC0) == 0x80) {
        --need_;
        continued = true;
      } else {
        NotUtf8(leadAt_, lead_);  // a sequence broken off: its lead byte
        need_ = 0;
      }
    }
    if (c >= 0x80 && !continued) {
      if (!looks_.highBytes) {
        looks_.firstHigh = at_;
        looks_.firstHighByte = c;
      }
      looks_.highBytes = true;
      size_t length = Utf8Length(c);  // 1 for a byte that starts no sequence
      if (length == 1) NotUtf8(at_, c);
      need_ = static_cast<int>(length) - 1;
      leadAt_ = at_;
      lead_ = c;
    }
    if (c == kCr) {
      afterCr_ = true;
      ++here_.column;
    } else if (c == kLf) {
      if (afterCr_) {
        ++looks_.crlf;
      } else {
        ++looks_.loneLf;
      }
      afterCr_ = false;
      ++here_.line;
      here_.column = 1;
    } else {
      ++here_.column;  // in bytes, whatever the encoding: as vim's quickfix and compilers count
    }
    ++at_;
  }
}

void OriginalScan::Finish() {
  if (afterCr_) {
    ++looks_.loneCr;
    ++here_.line;
    here_.column = 1;
    afterCr_ = false;
  }
  if (need_ > 0) NotUtf8(leadAt_, lead_);
  looks_.validUtf8 = looks_.highBytes && utf8Valid_;
  while (positions_.size() < offsets_.size()) positions_.push_back(here_);
}

InputLooks LookAt(const std::string& original) {
  OriginalScan scan({}, false);
  scan.Feed(original.data(), original.size());
  scan.Finish();
  return scan.looks();
}

}  // namespace tagtext::tool
