// The files people have, made into the files the module reads: bytes 128
// and above of a named encoding become the character codes of the format,
// other line ends become CR LF, and an end-of-file mark may be taken out.
// All of it happens in the tool, before the module reads; the module stays
// exact. Every change is kept in an offset map, so that a finding the module
// reports in the prepared bytes still points at the user's own bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tagtext::tool {

// kAuto is a request, never what a file is read as: ChooseEncoding turns it
// into kAsIs, kUtf8 or kWindows1252 for each file before the preparation.
enum class InputEncoding { kAsIs, kUtf8, kWindows1252, kMacRoman, kCp437, kCp850, kLatin1, kAuto };
enum class LineEnds { kCrLf, kLf, kCr, kAuto };
enum class EndOfFileMark { kEnds, kDropped };

struct InputOptions {
  InputEncoding encoding = InputEncoding::kAsIs;
  LineEnds lineEnds = LineEnds::kCrLf;
  EndOfFileMark endOfFileMark = EndOfFileMark::kEnds;
  // Plain mode reads no codes: bytes 128 and above have no way in, so they
  // are left as they are (and the module reports each).
  bool plain = false;
};

// The option values as the command line spells them.
const std::vector<std::string>& EncodingNames();
bool ParseEncoding(const std::string& name, InputEncoding& out);
const char* EncodingName(InputEncoding encoding);
bool ParseLineEnds(const std::string& name, LineEnds& out);
bool ParseEndOfFileMark(const std::string& name, EndOfFileMark& out);

// Maps an offset in the prepared bytes back to the original file. Every
// byte that a change made maps to the start of what it replaced. A map keeps
// every piece of the file, or, made by For, only the pieces that hold the
// offsets it is made for: a file with a changed line end on every line
// then needs no memory for them beyond its findings.
class OffsetMap {
 public:
  OffsetMap() = default;
  // A map exact for the prepared offsets `wanted` (in any order) and for
  // those at or past the end, and for no others.
  static OffsetMap For(std::vector<uint64_t> wanted);

  uint64_t Original(uint64_t prepared) const;
  bool identity() const { return !changed_; }

  // For the builder: a run of bytes that is copied (copied = true, the next
  // `length` prepared bytes are the next `length` original ones), or a
  // change that replaced `originalLength` bytes by `preparedLength`.
  void Copy(uint64_t length);
  void Change(uint64_t originalLength, uint64_t preparedLength);

 private:
  struct Piece {
    uint64_t prepared;
    uint64_t original;
    bool copied;
  };
  void Begin(const Piece& piece);
  std::vector<Piece> pieces_;
  bool all_ = true;  // every piece is kept
  bool changed_ = false;
  // Kept only for `wanted_`: the piece being built, whose end is not known yet.
  bool open_ = false;
  Piece current_{};
  std::vector<uint64_t> wanted_;  // sorted
  size_t next_ = 0;               // the first wanted offset not yet placed in a piece
  uint64_t prepared_ = 0, original_ = 0;
};

// A character that the preparation could not give the module: the host's
// character set has no byte for it, or the format cannot say that byte.
struct LostCharacter {
  uint64_t offset;     // in the original file
  std::string bytes;   // as in the original file
  uint32_t codePoint;  // Unicode
};

// What --input-encoding auto chose for one file, and the byte that decided
// it: the first byte past ASCII when every one of them is part of a UTF-8
// sequence, else the first that is not.
struct EncodingChoice {
  bool made = false;  // auto was asked, and the file has bytes past ASCII
  InputEncoding encoding = InputEncoding::kAsIs;
  uint64_t offset = 0;  // in the original file
  unsigned char byte = 0;
};

struct PreparedInput {
  std::string bytes;  // what the module reads
  OffsetMap map;
  std::vector<LostCharacter> lost;
  EncodingChoice choice;
  InputOptions used;  // the options with the encoding chosen
};

// The bytes read as the encoding (Windows-1252 for kAsIs), as UTF-8 for a
// message; "" when they are no characters of it.
std::string ShowAsUtf8(const std::string& bytes, InputEncoding encoding);

// Prepares a file a piece at a time: Feed each piece of the original, then
// Finish; the prepared bytes are appended to `out`. A piece may end inside
// a line end or a character: what cannot be decided yet waits for the next.
class Preparer {
 public:
  explicit Preparer(const InputOptions& options);
  ~Preparer();
  Preparer(const Preparer&) = delete;
  Preparer& operator=(const Preparer&) = delete;

  // False when the options change nothing: the original is what the module reads.
  bool changes() const { return changes_; }
  void Feed(const char* data, size_t size, std::string& out);
  void Finish(std::string& out);

  const OffsetMap& map() const { return map_; }
  // Before the first Feed: the map keeps only what `map` keeps (OffsetMap::For).
  void MapWith(OffsetMap map) { map_ = std::move(map); }
  std::vector<LostCharacter>& lost() { return lost_; }
  // Before the first Feed: keeps the first `first` lost characters, then
  // only the latest, counting those it replaces (lostPassed), so that a file
  // full of characters without a way in needs no memory for them. 0: all.
  void KeepLost(size_t first) { keepLost_ = first; }
  uint64_t lostPassed() const { return lostPassed_; }
  uint64_t originalSize() const { return base_; }
  uint64_t preparedSize() const { return prepared_; }

 private:
  size_t Run(const std::string& data, bool final, std::string& out);
  void Lose(LostCharacter lost);
  struct Converters;
  InputOptions options_;
  bool changes_;
  Converters* converters_;
  OffsetMap map_;
  std::vector<LostCharacter> lost_;
  size_t keepLost_ = 0;
  uint64_t lostPassed_ = 0;
  std::string carry_;  // original bytes not yet decided
  uint64_t base_ = 0;  // original offset of carry_'s first byte
  uint64_t prepared_ = 0;
  bool lastWasCr_ = false;  // the original byte before carry_
};

PreparedInput PrepareInput(const std::string& original, const InputOptions& options);

// What the original bytes look like, for the hint a finding gives.
struct InputLooks {
  uint64_t crlf = 0, loneLf = 0, loneCr = 0;
  bool highBytes = false;
  bool validUtf8 = false;  // every byte 128 and above is part of a UTF-8 sequence
  // The first byte 128 and above, and the first that is part of no whole
  // UTF-8 sequence (a lead byte whose sequence breaks off counts as that byte).
  uint64_t firstHigh = 0, firstNotUtf8 = 0;
  unsigned char firstHighByte = 0, firstNotUtf8Byte = 0;
  // The line ends found: crlf, lf, cr, mixed, or none.
  const char* lineEndsFound() const;
  // The option that would bring the file's line ends or characters in;
  // empty when none is needed.
  std::string lineEndsOption() const;
  std::string encodingOption() const;
};

// Lines and columns of the original file. A line ends at CR LF, as the
// format's lines do; a lone LF or a lone CR ends a line too, as every editor
// shows it, so that a position can be found in the file as it is. Columns
// count characters from 1: a byte, or one UTF-8 sequence when the file is
// read as UTF-8; a tab counts as one.
struct Position {
  uint64_t line = 1, column = 1;
};

// One pass over the original file, a piece at a time: how it looks, and the
// positions of the offsets asked for (given in increasing order).
class OriginalScan {
 public:
  OriginalScan(std::vector<uint64_t> offsets, bool utf8);
  void Feed(const char* data, size_t size);
  // Feed's plain twin, a byte at a time.
  void FeedPlain(const char* data, size_t size);
  void Finish();
  const InputLooks& looks() const { return looks_; }
  const std::vector<Position>& positions() const { return positions_; }

 private:
  void Emit();
  void NotUtf8(uint64_t offset, unsigned char byte);
  std::vector<uint64_t> offsets_;
  std::vector<Position> positions_;
  InputLooks looks_;
  uint64_t at_ = 0;
  Position here_;
  bool afterCr_ = false;
  int need_ = 0;         // continuation bytes a UTF-8 sequence still needs
  uint64_t leadAt_ = 0;  // the lead byte of the sequence being read, and where
  unsigned char lead_ = 0;
  bool utf8Valid_ = true;
};

InputLooks LookAt(const std::string& original);

// --input-encoding auto for a file that looks so: valid UTF-8 with bytes
// past ASCII is read as UTF-8, any other 8-bit text as Windows-1252 (the
// host's own character set, and what most 8-bit files come from), and a
// file of ASCII alone as it is. Other options are returned unchanged.
EncodingChoice ChooseEncoding(const InputOptions& options, const InputLooks& looks);
InputOptions WithChoice(const InputOptions& options, const EncodingChoice& choice);

}  // namespace tagtext::tool
