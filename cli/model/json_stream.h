// JSON read incrementally: a document (JSON or JSON Lines) paragraph by
// paragraph, so that memory holds one paragraph whatever the file; and whole
// JSON texts (host profiles) with the same checks. Every fault names its
// place: syntax faults, numbers out of range and duplicate keys by line,
// column and JSON path; faults of the model by JSON path (and, in JSON
// Lines, the line).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cli/model/document_model.h"
#include "host/reference_host.h"

namespace tagtext::tool {

// The longest string a document may hold, as written, escapes included:
// a paragraph's text at the import's bound, every byte written as a six-byte
// \u escape, fits; a longer string could not be imported whole anyway, and
// is refused as it is read, so that memory stays bounded whatever the input.
inline constexpr size_t kJsonStringBound = 6 * size_t{stream::kParagraphBound};

// Bytes from a file descriptor (or from memory) in chunks, with the line and
// column of any byte still in the chunk.
class JsonInput {
 public:
  explicit JsonInput(int fd);
  explicit JsonInput(std::string_view text) : fd_(-1), memory_(text), whole_(text) {}
  JsonInput(const JsonInput&) = delete;
  JsonInput& operator=(const JsonInput&) = delete;
  ~JsonInput() { Unmap(); }

  // At the end too once a string ran past the bound set (overlong()).
  bool AtEnd() { return overlong_ || (pos_ == len_ && !Refill()); }
  char Peek() { return buf_[pos_]; }  // only after AtEnd() said false
  // Steps over a byte, following whether it stands in a string and after a
  // backslash, and counting a string's bytes against the bound.
  void Advance() {
    const char c = buf_[pos_++];
    if (inString_) {
      const bool escapes = !escaped_ && c == '\\';
      inString_ = escaped_ || c != '"';
      escaped_ = escapes;
      run_ += inString_;  // the closing quote is not counted
      overlong_ = run_ > stringBound_;
    } else {
      inString_ = c == '"';
      run_ = 0;
    }
  }
  // Strings longer than `bytes` as written stop the reading (none: no bound).
  void BoundStrings(size_t bytes) { stringBound_ = bytes; }
  bool overlong() const { return overlong_; }
  size_t offset() const { return mapped_ != nullptr ? mappedAt_ : base_ + pos_; }  // bytes consumed
  // "line L, column C" of the byte at `offset`, which is at most a few bytes
  // before the current one.
  // With `afterText`, the place right after the last text before it (an
  // input that ends too soon is said on its last line, not the next one).
  std::string Place(size_t offset, bool afterText = false);
  // A read error (errno text), or "".
  const std::string& readError() const { return readError_; }
  // Skips blanks and line ends; false at the end of the input.
  bool SkipSpace();
  // The bytes from the current one to the end of the chunk (none at the
  // end of the input), and a step over `n` of them: for readers that scan.
  std::string_view Window() {
    return AtEnd() ? std::string_view() : std::string_view(buf_ + pos_, len_ - pos_);
  }
  void Consume(size_t n) { pos_ += n; }
  // Off: line ends are not counted until Rewind; once a chunk went by
  // uncounted, LinesKnown() is false and Place wrong.
  void CountLines(bool on) { countLines_ = on; }
  bool LinesKnown() const { return !linesLost_; }
  // Back to where the input began, for a second reading; false for a pipe.
  bool CanRewind() const { return fd_ < 0 || start_ >= 0; }
  bool Rewind();

  // The rest of a regular file as one block, mapped read-only, with a NUL
  // byte after its end (for readers that scan up to one); empty where the
  // input is not a regular file or cannot be mapped. Once mapped, the input
  // is read only through the block until Rewind.
  std::string_view Mapped();
  // The reading of the block reached `offset`: offset() says so, and pages
  // some way behind it are given back, so that memory stays flat.
  void MappedTo(size_t offset);

  // The iterator nlohmann's parser reads through.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;
    Iterator() = default;
    explicit Iterator(JsonInput* in) : in_(in) {}
    char operator*() const { return in_->Peek(); }
    Iterator& operator++() {
      in_->Advance();
      return *this;
    }
    bool operator==(const Iterator& other) const { return AtEnd() == other.AtEnd(); }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

   private:
    bool AtEnd() const { return in_ == nullptr || in_->AtEnd(); }
    JsonInput* in_ = nullptr;
  };

 private:
  bool Refill();
  void Unmap();

  static constexpr size_t kChunk = 1 << 16;
  static constexpr size_t kKeep = 16;  // bytes kept from the chunk before, for Place
  int fd_;
  std::string_view memory_, whole_;
  off_t start_ = -1;  // the file offset the input began at
  bool countLines_ = true, linesLost_ = false;
  char buf_[kKeep + kChunk];
  size_t pos_ = 0, len_ = 0;
  size_t base_ = 0;       // the offset of buf_[0]
  size_t lines_ = 0;      // line ends before buf_[0]
  size_t lineStart_ = 0;  // the offset where the line holding buf_[0] begins
  size_t cursor_ = 0, cursorLines_ = 0, cursorLineStart_ = 0;  // the same, further on
  std::string readError_;
  bool inString_ = false, escaped_ = false, overlong_ = false;
  size_t run_ = 0, stringBound_ = SIZE_MAX;   // the bytes of the string being read, and their bound
  char* mapped_ = nullptr;                    // the mapping (from file offset 0) and its length
  size_t mappedLength_ = 0, mappedSize_ = 0;  // the mapping's and the file's size
  size_t mappedAt_ = 0, mappedGiven_ = 0;     // offsets from start_: read, given back
};

// Reads a document from `in` and hands each paragraph to `paragraph` as soon
// as it is read, with its JSON path ("" in JSON Lines, whose messages begin
// with the line); a false return from it stops the reading (its message in
// `error`). JSON Lines: a header line {"format": "tagtext-document",
// "version": 1}, then one paragraph object a line.
//
// Two readers stand behind it: the fast one fills the model straight from
// the parser's events and hands the input, at any fault or unusual form, to
// the plain one, which builds a JSON value a paragraph and words every
// message; it reads the input again from its start, handing on only the
// paragraphs after those the fast one gave. Without the fast paths, and on
// input that cannot be read again, the plain one reads alone. Tests ask for
// either alone.
enum class DocumentReader { kBest, kPlain, kFast };
bool ReadDocument(
    JsonInput& in, const host::HostSettings& host,
    const std::function<bool(ModelParagraph&, const std::string&, std::string*)>& paragraph,
    std::string* error, DocumentReader reader = DocumentReader::kBest);

// Parses a whole JSON text with the same checks.
bool ParseJsonText(const std::string& text, nlohmann::json& json, std::string* error);

}  // namespace tagtext::tool
