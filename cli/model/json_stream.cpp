// JSON read through nlohmann's SAX interface. The handler below builds the
// same tree the library's own would, value by value, but hands each
// paragraph of a document on as soon as it closes and drops it, checks
// every object for a key given twice as the key arrives, and names the JSON
// path of whatever stops the parse.
#include "cli/model/json_stream.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <vector>

#include "cli/model/document_json.h"
#include "cli/model/json_model_reader.h"
#include "cli/support/output.h"

#ifndef TAGTEXT_FAST_PATHS
#define TAGTEXT_FAST_PATHS 1
#endif

namespace tagtext::tool {

using nlohmann::json;

JsonInput::JsonInput(int fd) : fd_(fd), start_(::lseek(fd, 0, SEEK_CUR)) {}

bool JsonInput::Rewind() {
  if (!CanRewind()) return false;
  Unmap();
  if (fd_ >= 0 && ::lseek(fd_, start_, SEEK_SET) != start_) return false;
  memory_ = whole_;
  pos_ = len_ = base_ = lines_ = lineStart_ = 0;
  cursor_ = cursorLines_ = cursorLineStart_ = 0;
  readError_.clear();
  inString_ = escaped_ = overlong_ = false;
  run_ = 0;
  countLines_ = true;
  linesLost_ = false;
  return true;
}

#ifndef __EMSCRIPTEN__
namespace {

// A mapped file that shrinks while it is read (or whose page cannot be read
// from the disk) raises SIGBUS at the byte that is gone: said, the
// temporary files removed, and the command ends as failed.
extern "C" void OnMappedInputLost(int /*signal*/) {
  // Several reading threads may fault at once: the first says it and ends
  // the process, the others wait for that.
  static std::atomic_flag said = ATOMIC_FLAG_INIT;
  if (said.test_and_set())
    for (;;) ::pause();
  static const char kSaid[] =
      "tagtext: the input file was cut short, or could not be read, while it was being read\n";
  (void)!::write(STDERR_FILENO, kSaid, sizeof kSaid - 1);
  RemoveTemporariesNow();
  ::_exit(1);
}

void CatchMappedInputLost() {
  struct sigaction action {};
  action.sa_handler = &OnMappedInputLost;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace
#endif

std::string_view JsonInput::Mapped() {
  size_t begin = static_cast<size_t>(start_);
  if (mapped_ != nullptr) return {mapped_ + begin, mappedSize_ - begin};
#ifdef __EMSCRIPTEN__
  return {};  // the web page's files are in memory already
#else
  struct stat st {};
  if (fd_ < 0 || start_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size <= start_)
    return {};
  auto size = static_cast<size_t>(st.st_size);
  // Under a limit on address space (ulimit -v) a file of more than a
  // quarter of it is read in chunks: the mapping would leave too little.
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > limit.rlim_cur / 4)
    return {};
  auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  // One page more than the file needs whole: past the file's end its last
  // page reads as zeros, and where the file fills it, the page after does.
  size_t length = (size / page + 1) * page;
  void* area = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return {};
  if (::mmap(area, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd_, 0) == MAP_FAILED) {
    ::munmap(area, length);
    return {};
  }
  ::madvise(area, size, MADV_SEQUENTIAL);
  CatchMappedInputLost();
  mapped_ = static_cast<char*>(area);
  mappedLength_ = length;
  mappedSize_ = size;
  mappedAt_ = mappedGiven_ = 0;
  return {mapped_ + begin, size - begin};
#endif
}

void JsonInput::MappedTo(size_t offset) {
  mappedAt_ = offset;
  // Mapped pages the reading has touched count as the process's memory
  // until given back; every megabyte, those before the last 256 KB go.
  constexpr size_t kEvery = 1 << 20, kBehind = 1 << 18;
  if (mapped_ == nullptr || offset < mappedGiven_ + kEvery + kBehind) return;
  auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  size_t from = (static_cast<size_t>(start_) + mappedGiven_) / page * page;
  size_t to = (static_cast<size_t>(start_) + offset - kBehind) / page * page;
  ::madvise(mapped_ + from, to - from, MADV_DONTNEED);
  mappedGiven_ = to - static_cast<size_t>(start_);
}

void JsonInput::Unmap() {
  if (mapped_ != nullptr) ::munmap(mapped_, mappedLength_);
  mapped_ = nullptr;
  mappedAt_ = mappedGiven_ = 0;
}

bool JsonInput::Refill() {
  if (len_ > kKeep) {
    size_t drop = len_ - kKeep;
    size_t from = cursor_ >= base_ && cursor_ <= base_ + drop ? cursor_ - base_ : 0;
    if (from > 0) {
      lines_ = cursorLines_;
      lineStart_ = cursorLineStart_;
    }
    linesLost_ |= !countLines_;
    for (size_t i = from; countLines_ && i < drop; ++i)
      if (buf_[i] == '\n') {
        ++lines_;
        lineStart_ = base_ + i + 1;
      }
    std::memmove(buf_, buf_ + drop, kKeep);
    base_ += drop;
    len_ = kKeep;
    pos_ = kKeep;
  }
  size_t got = 0;
  if (fd_ < 0) {
    got = std::min(kChunk, memory_.size());
    std::memcpy(buf_ + len_, memory_.data(), got);
    memory_.remove_prefix(got);
  } else {
    ssize_t n;
    do {
      n = ::read(fd_, buf_ + len_, kChunk);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      readError_ = std::strerror(errno);
      return false;
    }
    got = static_cast<size_t>(n);
  }
  len_ += got;
  return got > 0;
}

std::string JsonInput::Place(size_t offset, bool afterText) {
  size_t at = std::min(std::max(offset, base_), base_ + len_);
  if (afterText)
    while (at > base_ && std::strchr(" \t\r\n", buf_[at - 1 - base_]) != nullptr) --at;
  // Forward from the last place asked for (JSON Lines asks at every line),
  // else from the start of the chunk.
  if (cursor_ < base_ || cursor_ > at) {
    cursor_ = base_;
    cursorLines_ = lines_;
    cursorLineStart_ = lineStart_;
  }
  for (; cursor_ < at; ++cursor_)
    if (buf_[cursor_ - base_] == '\n') {
      ++cursorLines_;
      cursorLineStart_ = cursor_ + 1;
    }
  return "line " + std::to_string(cursorLines_ + 1) + ", column " +
         std::to_string(at - cursorLineStart_ + 1);
}

bool JsonInput::SkipSpace() {
  while (!AtEnd()) {
    char c = Peek();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return true;
    Advance();
  }
  return false;
}

namespace {

// Deeper than this a JSON text is refused: the model's own nesting (items
// at most 200 deep, two levels each) stays far below it.
constexpr size_t kMaxNesting = 1000;

class Builder : public nlohmann::json_sax<json> {
 public:
  // `document`: the value is a whole document, whose paragraphs go to
  // `paragraph` one by one.
  Builder(JsonInput& in, bool document, std::function<bool(json&, size_t, std::string*)> paragraph)
      : in_(in), document_(document), paragraph_(std::move(paragraph)) {}

  void Start() { start_ = in_.offset(); }
  json& root() { return root_; }
  const std::string& error() const { return error_; }
  bool sawParagraphs() const { return sawParagraphs_; }

  bool null() override { return Value(nullptr); }
  bool boolean(bool v) override { return Value(v); }
  bool number_integer(number_integer_t v) override { return Value(v); }
  bool number_unsigned(number_unsigned_t v) override { return Value(v); }
  bool number_float(number_float_t v, const string_t&) override { return Value(v); }
  bool string(string_t& v) override { return Value(std::move(v)); }
  bool binary(binary_t& v) override { return Value(std::move(v)); }

  bool start_object(std::size_t) override { return Open(json::value_t::object); }
  bool start_array(std::size_t) override { return Open(json::value_t::array); }

  bool key(string_t& k) override {
    json& object = *refs_.back();
    frames_.back().key = k;
    if (object.contains(k)) return Fail(Here(), Path(), "the key \"" + k + "\" is given twice");
    if (document_ && frames_.size() == 1 && k != "format" && k != "version" && k != "paragraphs")
      unknown_ = Path();  // said when its value begins: a syntax error there comes first
    slot_ = &object[k];
    return true;
  }

  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& e) override {
    if (in_.overlong())
      return Fail(Here(), Path(),
                  "a string longer than " + std::to_string(kJsonStringBound) +
                      " bytes as written; no paragraph holds so much text, and the reading stops "
                      "here");
    const bool atEnd =
        std::string_view(e.what()).find("unexpected end of input") != std::string::npos;
    std::string place = in_.Place(start_ + (position > 0 ? position - 1 : 0), atEnd);
    if (e.id == 406)  // out of range: the library's number types hold no such value
      return Fail(place, Path(), "the number " + token + " is out of range");
    std::string what = e.what();
    // The library's own message after its "parse error at ...: " prefix.
    size_t colon = what.find(": ", what.find("parse error"));
    if (colon != std::string::npos) what = what.substr(colon + 2);
    error_ = place + ": " + what;
    return false;
  }

 private:
  struct Frame {
    bool array;
    size_t index = 0;
    std::string key;
  };

  std::string Here() const { return in_.Place(in_.offset() > 0 ? in_.offset() - 1 : 0); }

  // The path of the value being read.
  std::string Path() const {
    std::string out;
    for (const Frame& f : frames_) out += "/" + (f.array ? std::to_string(f.index) : f.key);
    return out.empty() ? "/" : out;
  }

  bool Fail(const std::string& place, const std::string& path, const std::string& what) {
    error_ = place + ": " + path + ": " + what;
    return false;
  }
  // A fault of the model: by path only, as the model's own reader words it.
  bool Model(const std::string& path, const std::string& what) {
    error_ = path + ": " + what;
    return false;
  }

  template <class V>
  json* Put(V&& v) {
    if (refs_.empty()) {
      root_ = json(std::forward<V>(v));
      return &root_;
    }
    json& parent = *refs_.back();
    if (parent.is_array()) {
      parent.emplace_back(std::forward<V>(v));
      return &parent.back();
    }
    *slot_ = json(std::forward<V>(v));
    return slot_;
  }

  // Checks a value where the document has a rule for it, before it is read.
  bool Allowed(bool container, json::value_t type) {
    if (!unknown_.empty()) return Model(unknown_, "unknown key");
    if (!document_) return true;
    if (frames_.empty() && type != json::value_t::object)
      return Model("/", "a document is a JSON object");
    if (frames_.size() == 1 && frames_[0].key == "paragraphs" && type != json::value_t::array)
      return Model("/paragraphs", "a document holds a list of paragraphs");
    (void)container;
    return true;
  }

  template <class V>
  bool Value(V&& v) {
    json probe(v);
    if (!Allowed(false, probe.type())) return false;
    Put(std::move(probe));
    return Done();
  }

  bool Open(json::value_t type) {
    if (!Allowed(true, type)) return false;
    if (frames_.size() >= kMaxNesting)
      return Fail(Here(), Path(), "nests deeper than " + std::to_string(kMaxNesting) + " levels");
    json* at = Put(type);
    if (document_ && frames_.size() == 1 && frames_[0].key == "paragraphs") {
      paragraphs_ = at;
      sawParagraphs_ = true;
    }
    refs_.push_back(at);
    frames_.push_back(Frame{type == json::value_t::array, 0, {}});
    return true;
  }

  bool Close() {
    refs_.pop_back();
    frames_.pop_back();
    return Done();
  }

  // A value is complete: check the document's header fields, hand on a
  // paragraph, count array elements.
  bool Done() {
    if (frames_.empty()) return true;
    Frame& parent = frames_.back();
    if (document_ && frames_.size() == 1) {
      const json& v = (*refs_.back())[parent.key];
      if (parent.key == "format" && v != "tagtext-document")
        return Model("/format", "the format is \"tagtext-document\"");
      if (parent.key == "version" && v != 1) return Model("/version", "only version 1 is known");
    }
    if (parent.array && refs_.back() == paragraphs_) {
      std::string message;
      bool ok = paragraph_(paragraphs_->back(), parent.index, &message);
      paragraphs_->erase(paragraphs_->size() - 1);
      if (!ok) {
        error_ = message;
        return false;
      }
    }
    if (parent.array) ++parent.index;
    return true;
  }

  JsonInput& in_;
  bool document_;
  std::function<bool(json&, size_t, std::string*)> paragraph_;
  size_t start_ = 0;
  json root_;
  std::vector<json*> refs_;
  std::vector<Frame> frames_;
  json* slot_ = nullptr;
  json* paragraphs_ = nullptr;
  bool sawParagraphs_ = false;
  std::string error_;
  std::string unknown_;  // the path of a key the document does not know, till its value
};

bool Parse(JsonInput& in, Builder& b, bool strict, std::string* error) {
  b.Start();
  bool ok = json::sax_parse(JsonInput::Iterator(&in), JsonInput::Iterator(), &b,
                            json::input_format_t::json, strict);
  if (!in.readError().empty()) {
    *error = "cannot read: " + in.readError();
    return false;
  }
  if (!ok) *error = b.error();
  return ok;
}

}  // namespace

namespace {

// The plain reader; the first `skip` paragraphs are read and checked but
// not handed on (the fast reader gave them).
bool ReadDocumentPlain(
    JsonInput& in, const host::HostSettings& host,
    const std::function<bool(ModelParagraph&, const std::string&, std::string*)>& paragraph,
    size_t skip, std::string* error) {
  size_t count = 0;
  auto give = [&](ModelParagraph& p, const std::string& path, std::string* message) {
    return count++ < skip || paragraph(p, path, message);
  };
  auto hand = [&](json& j, size_t index, std::string* message) {
    ModelParagraph p;
    std::string path = "/paragraphs/" + std::to_string(index);
    return ParagraphFromJson(j, path, host, p, message) && give(p, path, message);
  };
  in.BoundStrings(kJsonStringBound);
  Builder top(in, true, hand);
  if (!Parse(in, top, false, error)) return false;
  if (top.sawParagraphs()) {
    if (in.SkipSpace()) {
      *error = in.Place(in.offset()) + ": more after the end of the document";
      return false;
    }
    return true;
  }
  if (!in.SkipSpace()) {
    *error = "/paragraphs: a document holds a list of paragraphs";
    return false;
  }
  // JSON Lines: the header, then a paragraph a line.
  if (!top.root().contains("format")) {
    *error =
        "line 1: /format: a JSON Lines document begins with its header, "
        "{\"format\": \"tagtext-document\", \"version\": 1}";
    return false;
  }
  do {
    std::string line = in.Place(in.offset());
    line = line.substr(0, line.find(','));
    Builder b(in, false, nullptr);
    if (!Parse(in, b, false, error)) return false;
    ModelParagraph p;
    std::string message;
    if (!ParagraphFromJson(b.root(), "", host, p, &message) || !give(p, "", &message)) {
      // No message: the export stopped at a failed write and has said so.
      *error = message.empty() ? "" : line + ": " + message;
      return false;
    }
  } while (in.SkipSpace());
  return true;
}

}  // namespace

bool ReadDocument(
    JsonInput& in, const host::HostSettings& host,
    const std::function<bool(ModelParagraph&, const std::string&, std::string*)>& paragraph,
    std::string* error, DocumentReader reader) {
  if (reader == DocumentReader::kBest && (!TAGTEXT_FAST_PATHS || !in.CanRewind()))
    reader = DocumentReader::kPlain;
  if (reader == DocumentReader::kPlain) return ReadDocumentPlain(in, host, paragraph, 0, error);
  size_t delivered = 0;
  FastRead r = ReadDocumentFast(in, host, paragraph, &delivered, error);
  if (r != FastRead::kRefused || reader == DocumentReader::kFast) return r == FastRead::kDone;
  // A fault, or a form the fast reader leaves alone: the plain reader reads
  // it all again and goes on after the paragraphs already given.
  error->clear();
  if (!in.Rewind()) {
    *error = "cannot read the input again: " + std::string(std::strerror(errno));
    return false;
  }
  return ReadDocumentPlain(in, host, paragraph, delivered, error);
}

bool ParseJsonText(const std::string& text, json& j, std::string* error) {
  JsonInput in(text);
  Builder b(in, false, nullptr);
  std::string message;
  if (!Parse(in, b, true, &message)) {
    if (error != nullptr) *error = message;
    return false;
  }
  j = std::move(b.root());
  return true;
}

}  // namespace tagtext::tool
