// Turns the module's findings into what the user reads.
#include "cli/findings/findings_report.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>

#include "host/notation.h"

namespace tagtext::tool {

namespace {

using FC = FindingCode;

// Reports carry their code as a plain 16-bit number, since module and tool codes share one field,
// so an enumerator goes through here before it is compared with r.code.
constexpr uint16_t N(FC code) { return static_cast<uint16_t>(code); }

// Every code, module's and tool's, from their tables.
#define TAGTEXT_FINDING_ROW(enumerator, number, name, fix) {number, name, fix},
// One row per code, the module's rows first and the tool's after them. Each row macro ends in a
// comma, which is what lets the two tables stand side by side in one initializer. FindCode takes
// the first match, so a number used in both tables would show the module's row.
const std::vector<CodeInfo> kCodes = {TAGTEXT_FINDINGS(TAGTEXT_FINDING_ROW)
                                          TAGTEXT_TOOL_FINDINGS(TAGTEXT_FINDING_ROW)};
#undef TAGTEXT_FINDING_ROW

// Writes each byte as 0xNN with a blank between, so the bytes C3 BF give "0xC3 0xBF". The loop
// variable is unsigned: a plain char above 127 may be negative, and %02X would then print it
// widened to eight digits and cut it at the buffer's end.
std::string Hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%s0x%02X", out.empty() ? "" : " ", c);
    out += buf;
  }
  return out;
}

std::string Quote(const std::string& bytes) { return host::QuoteText(bytes); }

// A comma goes before a digit when the digits from there to the end are a multiple of three. 65485
// has five digits, so the comma falls at i = 2, where three are left: "65,485". The test i > 0
// keeps a number such as 123 from starting with one.
std::string Thousands(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string Bytes(uint64_t n) { return Thousands(n) + (n == 1 ? " byte" : " bytes"); }

// A run of bytes passed over one after the other is one report: `count`
// holds its length (0 for one byte alone) and `bytes` its first 16.
constexpr size_t kRunShown = 16;
// A count of 0 means that the bytes themselves give the length, and a report without bytes still
// stands for one. The result is therefore at least 1, which Joins relies on to find where the next
// byte must lie.
uint64_t RunLength(const Report& r) {
  return r.count > 0 ? r.count : std::max<uint64_t>(r.bytes.size(), 1);
}
// How many there are, said before what they are where not all are shown.
std::string HowMany(const Report& r) {
  // Empty while every byte of the run is shown. A run of 20 with 16 bytes kept gives "20 ", and
  // ShownHex then ends in "...".
  return r.count > r.bytes.size() ? Thousands(r.count) + " " : std::string();
}
// The bytes shown, and "..." when the run holds more.
std::string ShownHex(const Report& r) {
  return Hex(r.bytes) + (r.count > r.bytes.size() ? " ..." : "");
}

// Where in the paragraph an export finding lies, in words.
std::string ExportPlaceWords(const Report& r) {
  // Every text starts with a blank so that Message can put it straight after a noun. Any other
  // place gives "", which leaves the sentence whole without it.
  switch (static_cast<ExportPlace>(r.place)) {
    case ExportPlace::kTagName:
      return " in the tag name";
    case ExportPlace::kLabel:
      return " in the label";
    case ExportPlace::kFontName:
      return " in the font name the host gives";
    case ExportPlace::kObjectText:
      return " in the object's text the host gives";
    case ExportPlace::kReferenceText:
      return " in the reference's text the host gives";
    default:
      return "";
  }
}

// The message of a finding, import's or export's: one case a code, and no
// default, so that a code without its message does not compile.
// The findings of the check against a style list; "" for any other code.
std::string StyleListMessage(const Report& r) {
  using TC = ToolFindingCode;
  switch (static_cast<TC>(r.code)) {
    case TC::kStyleNotInList:
      return "the paragraph style \"" + r.bytes +
             "\" is not in the style list: the host would give the paragraph its default style";
    case TC::kFontNotInList:
      return "the font " + r.bytes + " is not in the style list";
    case TC::kColourNotInList:
      return "the colour " + r.bytes + " is not in the style list";
    case TC::kStyleHeaderMissing:
      return "the file does not start with the style header @Z_STYLE70: the host reads its style "
             "letters as whole sets of styles";
    // These two need the input options and, for the lost character, its code point, so
    // DescribeImportReports words them itself.
    case TC::kCharacterWithoutHostByte:
    case TC::kEncodingChosen:
      break;
  }
  return "";
}

// What r.count holds depends on the code: bytes not read, characters cut, a value too big for its
// field or a character code. A new case has to agree with whoever fills the count. `where` is used
// only by export findings, and `options` only by the cases for bytes past ASCII.
std::string Message(const Report& r, const InputOptions& options) {
  const std::string& b = r.bytes;
  const std::string where = ExportPlaceWords(r);
  switch (static_cast<FC>(r.code)) {
    case FC::kLineFeedWithoutReturn:
      return "a line feed without a carriage return: the lines run together without a blank";
    case FC::kLoneCarriageReturn:
      return "a carriage return without a line feed is passed over";
    case FC::kEarlyEndOfFileMark:
      return "an end-of-file mark (byte 26) before the end of the file: the " + Bytes(r.count) +
             " after it were not read";
    // The sentence is built in steps. The first part names the bytes, with singular or plural
    // chosen by the run's length. Plain mode and a chosen encoding each end it with their own
    // reason. Only input read as it is goes on to show the characters the bytes may have been
    // meant as.
    case FC::kEightBitByte:
    case FC::kUtf8Sequence: {
      const bool sequence = r.code == N(FC::kUtf8Sequence);
      const bool one = RunLength(r) == 1;
      std::string what = sequence ? "the UTF-8 sequence " + Hex(b) + " is"
                                  : (one ? "the byte " : "the " + HowMany(r) + "bytes ") +
                                        ShownHex(r) + (one ? " is" : " are");
      what += " passed over: the format holds 7-bit text";
      if (options.plain) return what + ", and plain mode reads no character codes";
      if (options.encoding != InputEncoding::kAsIs)
        return what + " (not a character of " + EncodingName(options.encoding) + ")";
      // A UTF-8 sequence is decoded as such, and lone bytes are shown by their Windows-1252
      // characters. When nothing can be shown, the bracketed part is left out instead of standing
      // empty.
      std::string shown = ShowAsUtf8(b, sequence ? InputEncoding::kUtf8 : InputEncoding::kAsIs);
      if (!shown.empty())
        what += std::string(" (") + (sequence ? "" : "Windows-1252 for ") + "\"" + shown + "\")";
      return what;
    }
    // One byte of 32 or more in the run is enough for the wording about characters. It also proves
    // that b is not empty, so b[0] exists for the hint: for "<" that is 60, and the message
    // proposes <@60>.
    case FC::kControlByte:
      // The characters a tag name passes over ("<", ">", "@") come as this code too.
      if (std::any_of(b.begin(), b.end(),
                      [](char c) { return static_cast<unsigned char>(c) >= 32; }))
        return (RunLength(r) == 1 ? "the character " : "the characters ") + Quote(b) +
               " cannot stand in a tag name and " + (RunLength(r) == 1 ? "is" : "are") +
               " passed over (a character code such as <@" +
               std::to_string(static_cast<unsigned char>(b[0])) + "> writes it)";
      return RunLength(r) == 1
                 ? "the control byte " + Hex(b) + " is passed over"
                 : "the " + HowMany(r) + "control bytes " + ShownHex(r) + " are passed over";
    case FC::kUnknownCodeLetter:
      return "unknown code letter " + Quote(b) + " is passed over";
    case FC::kUnclosedCodeGroup:
      return "a code group without its \">\" swallowed " + Quote(b);
    case FC::kStrayClosingBracket:
      return "a \">\" that closes nothing is dropped";
    case FC::kUnknownItemLetter:
      return "unknown item letter " + Quote(b);
    case FC::kItemsNestedTooDeep:
      return "the item " + Quote(b) + " is nested past ten deep";
    case FC::kItemLeftOpen:
      return "an item left open at the end of the paragraph";
    case FC::kItemPaddingCut:
      return "the item's padding is cut by " + Bytes(r.count) + " at the paragraph's bound";
    case FC::kNumberClamped:
      if (b.empty())  // a value too big for its field, not too long
        return "the value " + Thousands(r.count) + " is more than its field holds and was cut";
      return "a number of more than five digits: the digits from " + Quote(b) + " on are skipped";
    case FC::kCharacterCodeDropped:
      return "the character code " + std::to_string(r.count) + " yields no character";
    case FC::kUnclosedFontName:
      return "a font name without its closing double quote";
    case FC::kUnclosedLabel:
      return "a label item without its closing \">\"";
    case FC::kWeightWithoutDigit:
      return "a weight code without its digit took " + Quote(b) + " for it";
    case FC::kStyleModifierIgnored:
      return "the style modifier " + Quote(b) +
             " is ignored without the style header: the style is switched on";
    // Without bytes the value came from a character code, whose number is then in r.count.
    case FC::kParameterValueZeroed:
      return "the ! item's value " +
             (b.empty() ? "(the code " + std::to_string(r.count) + ")" : Quote(b)) +
             " is stored as 0";
    case FC::kUnclosedCharacterCodeInFontName:
      return "a character code without its \">\" in a font name: its character is lost and " +
             Quote(b) + " takes its place";
    case FC::kHostCharacterRefused:
      return "the host's character " + Hex(b) +
             " for this quote or dash is a stream code: the file's own character is kept";
    case FC::kTagNameCut:
      return "the tag name is over 257 characters and was cut here: " + Quote(b) +
             " is lost and the rest became paragraph text";
    case FC::kLabelCut:
      return "the label is over 2,000 characters: the last " + Thousands(r.count) + " were cut";
    case FC::kFontNameCut:
      return "the font name is over 64 characters: the last " + Thousands(r.count) + " were cut";
    case FC::kTagRunsOverLineEnd:
      return "a paragraph tag with no \"=\" on its line: the tag name runs on over the line end";
    case FC::kParagraphCut:
      return "the paragraph reached the bound of 65,485 bytes and was cut: the import stopped "
             "here and the " +
             Bytes(r.count) + " after it were not read";
    case FC::kDefaultTagSkipped:
      return "a paragraph tagged with the host's default tag name is skipped: the " +
             Bytes(r.count) + " of its stream are lost";
    case FC::kStyleHeaderSkipped:
      return "a style header paragraph with text is skipped: the " + Bytes(r.count) +
             " of its stream are lost";
    case FC::kBracketWillNotReadBack:
      return "a literal " + (b.empty() ? std::string("\"<\" or \">\"") : Quote(b)) + where +
             " will not read back: the import takes it for a code";
    // The quoted character is written as its two UTF-8 bytes, C3 BF, because messages are UTF-8
    // text while the finding is about the single host byte 255.
    case FC::kByte255:
      return "the byte 255 (\"\xC3\xBF\")" + where +
             " has no code the import reads: it does not come back";
    case FC::kExportTagNameCut:
      return "the tag name is over 255 characters and is cut";
    case FC::kExportLabelCut:
      return "the label is over 2,000 characters and is cut";
    case FC::kBracketInLabel:
      return "the label holds \">\": it ends there when read back";
    case FC::kEndOfFileMarkDropped:
      return "an end-of-file mark (byte 26)" + where + " is dropped: it would end the file";
    case FC::kUnsayableByteDropped:
      return "the byte " + Hex(b) + where + " has no way to be said there and is dropped";
    case FC::kReservedTagName:
      return "the tag name " + Quote(b) +
             " is read back as the style header or a table tag, or skipped";
    case FC::kLabelReadAsItem:
      return "the label of a paragraph inside a table comes back as a T item, not as the label";
    case FC::kItemReadAsLabel:
      return "a T item first in the paragraph comes back as the paragraph's label";
    case FC::kItemLeftOut:
      return "an item nested past ten deep is left out whole";
    case FC::kContentAfterBracket:
      return "the item's content after its first \"]\" is not written";
    case FC::kDefaultTagNotWritten:
      return "the tag " + Quote(b) +
             " gets no tag line: the paragraph reads back untagged, as the host's default tag, "
             "which these settings do not name";
  }
  // Reached by a number that is no enumerator of FindingCode. The cast does not check it, so the
  // number and bytes are shown as they came.
  return "finding " + std::to_string(r.code) + where +
         (b.empty() ? std::string() : ": " + Quote(b));
}

// Names the command-line option that could change this finding, or "" when there is none. An
// option is offered only while the current settings leave room for it, so that nobody is told to
// use what is already in force.
std::string ImportOption(const Report& r, const InputOptions& options, const InputLooks& looks) {
  switch (static_cast<FC>(r.code)) {
    case FC::kLineFeedWithoutReturn:
    case FC::kLoneCarriageReturn:
      return options.lineEnds == LineEnds::kAuto ? "" : looks.lineEndsOption();
    case FC::kParagraphCut:
      return options.lineEnds == LineEnds::kCrLf ? looks.lineEndsOption() : "";
    case FC::kEarlyEndOfFileMark:
      return "--eof-mark drop";
    case FC::kEightBitByte:
    case FC::kUtf8Sequence:
      // The finding itself already shows UTF-8, so the option is fixed here and does not depend on
      // what `looks` proposes.
      if (r.code == N(FC::kUtf8Sequence) && options.encoding == InputEncoding::kAsIs &&
          !options.plain)
        return "--input-encoding utf-8";
      // Only lone bytes can get an option here: a UTF-8 sequence read as it is, outside plain
      // mode, has returned above, and in the other cases the condition is false for both codes.
      return options.encoding == InputEncoding::kAsIs && !options.plain ? looks.encodingOption()
                                                                        : "";
    default:
      return "";
  }
}

// Bytes passed over one after the other make one report (the module says a
// run once; the preparation of the input may part one).
bool Joins(const Report& a, uint16_t code, uint64_t offset) {
  // Only eight-bit and control bytes form runs; two findings of any other code stay two reports
  // even when they touch. The new byte must lie exactly behind the run: a report at offset 100
  // with one byte takes in a finding at 101, but not one at 102.
  if (a.code != code || (code != N(FC::kEightBitByte) && code != N(FC::kControlByte))) return false;
  return a.offset + RunLength(a) == offset;
}

// Adds a finding to the run that ends just before it. `b` exists only so that RunLength can
// measure the finding by the same rule as the report.
void Join(Report& a, const RawFinding& f) {
  Report b;
  b.count = f.count;
  b.bytes = f.bytes;
  // Both lengths are taken before a.bytes grows, because RunLength falls back on the size of the
  // bytes when the count is 0.
  const uint64_t total = RunLength(a) + RunLength(b);
  // A finding without bytes counts as one, and is shown as one byte 0.
  const std::string more = f.bytes.empty() ? std::string(1, '\0') : f.bytes;
  // The shown bytes stop at 16 while the count goes on. With 14 bytes held and 4 more coming, two
  // are added and the count becomes 18, so ShownHex marks the rest with "...".
  if (a.bytes.size() < kRunShown) a.bytes += more.substr(0, kRunShown - a.bytes.size());
  a.count = total;
}

}  // namespace

const std::vector<CodeInfo>& AllCodes() { return kCodes; }

// The pointer leads into the constant table and stays good for the whole run of the program. It is
// null for a number in neither table, so callers have to test it.
const CodeInfo* FindCode(uint16_t number) {
  for (const auto& c : kCodes)
    if (c.number == number) return &c;
  return nullptr;
}

std::string CodeLabel(uint16_t number) { return "TT" + std::to_string(number); }

// True for the two import findings after which the rest of the file was not read. FoldAlike keeps
// such a report whatever its number among its like.
bool LeftFileUnread(const Report& r) {
  return r.inFile && (r.code == N(FC::kEarlyEndOfFileMark) || r.code == N(FC::kParagraphCut));
}

// Makes reports from the module's findings and from what the preparation of the input noted. The
// module counts in prepared bytes, so its offsets are mapped back to the user's file first. Lines,
// columns and messages are still unset in the result; DescribeImportReports fills them.
std::vector<Report> MapImportFindings(const std::vector<RawFinding>& raw,
                                      const PreparedFacts& facts) {
  std::vector<Report> out;
  for (const RawFinding& f : raw) {
    uint64_t offset = facts.map.Original(f.fileOffset);
    // Only the last report is tried, so the parts of a run merge only when they follow each other
    // in `raw`. The test uses original offsets, as the report it is compared with already holds
    // one.
    if (!out.empty() && Joins(out.back(), f.code, offset)) {
      Join(out.back(), f);
      continue;
    }
    Report r;
    r.code = f.code;
    r.offset = offset;
    r.count = f.count;
    // What was not read is counted in the user's bytes: the prepared tail
    // starts somewhere in the original file.
    if (r.code == N(FC::kEarlyEndOfFileMark) || r.code == N(FC::kParagraphCut)) {
      // With 1,000 prepared bytes and 200 unread the tail starts at 800. If that is byte 850 of an
      // original of 1,100, the user is told 250. Both tests guard unsigned subtraction: a count or
      // offset past the size would otherwise wrap to a huge number.
      uint64_t tail = f.count <= facts.preparedSize ? facts.preparedSize - f.count : 0;
      uint64_t from = facts.map.Original(tail);
      r.count = from <= facts.originalSize ? facts.originalSize - from : 0;
    }
    // The bytes as the module saw them: where the preparation changed
    // nothing, the user's own.
    r.bytes = f.bytes;
    out.push_back(std::move(r));
  }
  // The choice made for the encoding becomes a report at the byte that decided it, and that byte
  // goes along for the message.
  if (facts.choice.made) {
    Report r;
    r.code = static_cast<uint16_t>(ToolFindingCode::kEncodingChosen);
    r.offset = facts.choice.offset;
    r.bytes = std::string(1, static_cast<char>(facts.choice.byte));
    out.push_back(std::move(r));
  }
  for (const LostCharacter& lost : facts.lost) {
    Report r;
    r.code = static_cast<uint16_t>(ToolFindingCode::kCharacterWithoutHostByte);
    r.offset = lost.offset;
    r.bytes = lost.bytes;
    // The count carries the code point only as far as DescribeImportReports, which puts it into
    // the message and sets the count back to 0.
    r.count = lost.codePoint;
    out.push_back(std::move(r));
  }
  // The tool's own reports were added at the end and have to move to their places in the file. The
  // sort is stable, so at the same offset the module's findings stay before the encoding note, and
  // that before lost characters.
  std::stable_sort(out.begin(), out.end(),
                   [](const Report& a, const Report& b) { return a.offset < b.offset; });
  return out;
}

// The offsets keep the order of the reports, since the positions found for them are matched by
// index.
std::vector<uint64_t> OffsetsOf(const std::vector<Report>& reports) {
  std::vector<uint64_t> offsets;
  offsets.reserve(reports.size());
  for (const Report& r : reports) offsets.push_back(r.offset);
  return offsets;
}

// Gives each report its place, message and option. positions[i] belongs to reports[i], so the list
// must not be sorted, folded or shortened between OffsetsOf and this call. A report past the end
// of `positions` keeps the line and column it had.
void DescribeImportReports(std::vector<Report>& reports, const std::vector<Position>& positions,
                           const InputOptions& options, const InputLooks& looks) {
  for (size_t i = 0; i < reports.size(); ++i) {
    Report& r = reports[i];
    if (i < positions.size()) {
      r.line = positions[i].line;
      r.column = positions[i].column;
    }
    if (const std::string said = StyleListMessage(r); !said.empty()) {
      r.message = said;
    } else if (r.code == static_cast<uint16_t>(ToolFindingCode::kCharacterWithoutHostByte)) {
      const uint64_t codePoint = r.count;
      // Cleared once read, or JsonFinding would give the code point out as a count of bytes.
      r.count = 0;
      char buf[16];
      std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(codePoint));
      std::string shown = ShowAsUtf8(r.bytes, options.encoding);
      // U+00FF gets its own reason: Windows-1252 does have a byte for it, 255, so the usual words
      // about a missing byte would be untrue.
      r.message = std::string("the character ") + buf +
                  (shown.empty() ? "" : " (\"" + shown + "\")") +
                  (codePoint == 0xFF ? " has no character code the format reads"
                                     : " has no byte in the host's character set (Windows-1252)") +
                  " and is dropped";
    } else if (r.code == static_cast<uint16_t>(ToolFindingCode::kEncodingChosen)) {
      // The deciding byte means opposite things in the two cases: it begins the first UTF-8
      // sequence, or it is a byte that belongs to none.
      r.message = options.encoding == InputEncoding::kUtf8
                      ? "read as UTF-8 (--input-encoding auto): the byte " + Hex(r.bytes) +
                            " begins its first UTF-8 sequence, and every byte past ASCII is part "
                            "of one"
                      : std::string("read as ") +
                            (options.encoding == InputEncoding::kWindows1252
                                 ? "Windows-1252"
                                 : EncodingName(options.encoding)) +
                            " (--input-encoding auto): the byte " + Hex(r.bytes) +
                            " is part of no UTF-8 sequence";
    } else {
      r.message = Message(r, options);
    }
    r.option = ImportOption(r, options, looks);
  }
}

// The whole way from the module's import findings to finished reports. They are mapped to the
// original file and sorted, the original is scanned once for their lines and columns, and then
// each is worded.
std::vector<Report> ImportReports(const std::vector<RawFinding>& raw, const ImportContext& c) {
  const uint64_t preparedSize = c.prepared.bytes.size();
  std::vector<Report> reports =
      MapImportFindings(raw, PreparedFacts{c.prepared.map, c.prepared.lost, preparedSize,
                                           c.original.size(), c.prepared.choice});
  // With auto, the file was read as the encoding chosen for it.
  const InputOptions& options =
      c.options.encoding == InputEncoding::kAuto ? c.prepared.used : c.options;
  // The scan has to know the encoding really used, which is why `options` is settled first: with
  // kAuto still in it, a file read as UTF-8 would be scanned as if it were not.
  OriginalScan scan(OffsetsOf(reports), options.encoding == InputEncoding::kUtf8);
  // The original bytes are fed, not the prepared ones, because the reports' offsets already count
  // in the original. The positions are read only after Finish.
  scan.Feed(c.original.data(), c.original.size());
  scan.Finish();
  DescribeImportReports(reports, scan.positions(), options, c.looks);
  return reports;
}

// Export findings lie in a paragraph's stream and not in a file, so there is nothing to map, scan
// or join: each raw finding becomes one report, in the order given. Default input options will do,
// as only the wording of import findings looks at them.
std::vector<Report> ExportReports(const std::vector<RawFinding>& raw) {
  std::vector<Report> out;
  for (const RawFinding& f : raw) {
    Report r;
    r.code = f.code;
    // This steers GnuLine and JsonFinding to the paragraph and stream offset in place of line and
    // column.
    r.inFile = false;
    r.paragraph = f.paragraph;
    r.streamOffset = f.streamOffset;
    r.place = f.place;
    r.textOffset = f.textOffset;
    r.count = f.count;
    r.bytes = f.bytes;
    r.message = Message(r, InputOptions());
    if (r.code == N(FC::kBracketWillNotReadBack)) r.option = "--doubled-brackets";
    out.push_back(std::move(r));
  }
  return out;
}

// Keeps the first `keep` reports of each key and counts the others on the last one kept. With keep
// 3 and seven alike, three stay, and the third gets alike = 4 and the line of the seventh. `keep`
// must be at least 1, or a key's first report would have no kept one to count on. The input should
// be unfolded: a report that is folded away counts as one, whatever its own `alike` says.
void FoldAlike(std::vector<Report>& reports, size_t keep) {
  // By code: the module's number, or a loss's own code.
  using Key = std::pair<uint16_t, std::string>;
  std::map<Key, size_t> seen;      // code -> reports kept
  std::map<Key, size_t> lastKept;  // code -> index in the output
  std::vector<Report> out;
  for (Report& r : reports) {
    const Key key{r.code, r.lossCode};
    size_t& n = seen[key];
    // A report that says the file was not read to its end is kept past the limit, since folding
    // would hide how much was left out.
    if (n < keep || LeftFileUnread(r)) {
      ++n;
      lastKept[key] = out.size();
      out.push_back(std::move(r));
    } else {
      Report& into = out[lastKept[key]];
      ++into.alike;
      // Overwritten each time, so it ends as the last line only because the reports come in file
      // order.
      into.lastLine = r.line;
    }
  }
  reports = std::move(out);
}

// A note tells how the file was read and is no fault in it. It is shown as "note" and left out of
// CountFindings.
bool IsNote(uint16_t code) {
  return code == static_cast<uint16_t>(ToolFindingCode::kEncodingChosen);
}

// Differs from the number TellFindings returns, which includes notes.
size_t CountFindings(const std::vector<Report>& reports) {
  size_t n = 0;
  for (const Report& r : reports) n += IsNote(r.code) ? 0 : 1;
  return n;
}

// A name without control bytes comes back unchanged, blanks, quotes and bytes above 127 included.
// Any control byte puts the whole name in quotes.
std::string QuotedName(const std::string& name) {
  bool plain = true;
  for (unsigned char c : name) plain = plain && c >= 32 && c != 127;
  if (plain) return name;
  // As GNU tools quote such a name (shell-escape): the text in single
  // quotes, each control byte as $'\n' or $'\ooo', so that no name can
  // end a line or forge one.
  std::string out = "'";
  for (unsigned char c : name) {
    // A single quote cannot stand inside single quotes, so the quoted text is closed, an escaped
    // quote is written, and the text is opened again.
    if (c == '\'') {
      out += "'\\''";
    } else if (c < 32 || c == 127) {
      char buf[8];
      if (c == '\n' || c == '\t' || c == '\r')
        std::snprintf(buf, sizeof buf, "\\%c", c == '\n' ? 'n' : c == '\t' ? 't' : 'r');
      else
        std::snprintf(buf, sizeof buf, "\\%03o", c);
      // Closes the quoted text, writes the escape in its own $'...' and opens the text again: a,
      // newline, b becomes 'a'$'\n''b'. Octal escapes have three digits, so a digit that follows
      // in the name cannot be taken into one.
      out += std::string("'$'") + buf + "''";
    } else {
      out += static_cast<char>(c);
    }
  }
  out += "'";
  // A special byte at either end of the name leaves an empty pair of quotes there. Newline and
  // then a would give ''$'\n''a', which is cut to $'\n''a'.
  if (out.rfind("''", 0) == 0) out.erase(0, 2);
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "''") == 0) out.erase(out.size() - 2);
  return out;
}

// One line in the form compilers use: place, severity, message and the code in brackets. A report
// with a lossCode is a loss, and is placed and labelled differently from the module's findings.
std::string GnuLine(const std::string& name, const Report& r) {
  const std::string file = QuotedName(name);
  // A loss counts its paragraphs from 1 and uses 0 for the document as a whole, so the number is
  // printed as it is. Export findings below count from 0 and get 1 added.
  if (!r.lossCode.empty()) {
    // A loss with a place in the source is shown there, as a finding is.
    const std::string place =
        r.line > 0         ? ":" + std::to_string(r.line) + ":" + std::to_string(r.column)
        : r.paragraph == 0 ? ": document"
                           : ": paragraph " + std::to_string(r.paragraph) +
                                 (r.words.empty() ? "" : " (\"" + r.words + "\")") +
                                 ", character " + std::to_string(r.character);
    std::string line = file + place + ": warning: " + r.message;
    if (r.alike > 0) line += "; " + Thousands(r.alike) + " more like it";
    return line + " [" + r.lossCode + "]";
  }
  std::string place = r.inFile
                          ? file + ":" + std::to_string(r.line) + ":" + std::to_string(r.column)
                          : file + ": paragraph " + std::to_string(r.paragraph + 1) + ", byte " +
                                std::to_string(r.streamOffset);
  std::string line = place + (IsNote(r.code) ? ": note: " : ": warning: ") + r.message;
  if (!r.option.empty()) line += " (use " + r.option + ")";
  if (r.alike > 0) {
    line += "; " + Thousands(r.alike) + " more like it";
    // Only reports in a file have a last line to name; for an export `lastLine` says nothing.
    if (r.inFile) line += ", the last on line " + std::to_string(r.lastLine);
  }
  return line + " [" + CodeLabel(r.code) + "]";
}

// One finding as a JSON object. Fields that do not apply are mostly left out instead of being
// given as 0 or "", so a reader has to test whether they are there.
nlohmann::json JsonFinding(const std::string& file, const Report& r) {
  nlohmann::json j;
  j["type"] = "finding";
  j["file"] = file;
  // A loss has no number and no row in the code table, so its own code serves as code and name,
  // `bytes` is an empty array, and the object is finished here without `fix` or `option`.
  if (!r.lossCode.empty()) {
    j["paragraph"] = r.paragraph;
    j["character"] = r.character;
    j["block"] = r.block;
    if (r.line > 0) {
      j["line"] = r.line;
      j["column"] = r.column;
    }
    j["severity"] = "warning";
    j["code"] = r.lossCode;
    j["name"] = r.lossCode;
    j["message"] = r.message;
    j["bytes"] = nlohmann::json::array();
    return j;
  }
  if (r.inFile) {
    j["line"] = r.line;
    j["column"] = r.column;
    j["offset"] = r.offset;
  } else {
    j["paragraph"] = r.paragraph + 1;
    j["streamOffset"] = r.streamOffset;
  }
  j["severity"] = IsNote(r.code) ? "note" : "warning";
  j["code"] = CodeLabel(r.code);
  // Null for a number in neither table: the name is then empty and `fix` is left out.
  const CodeInfo* info = FindCode(r.code);
  j["name"] = info != nullptr ? info->name : "";
  j["message"] = r.message;
  nlohmann::json bytes = nlohmann::json::array();
  // Given as numbers from 0 to 255, not as a string: they may be any bytes, and dump() throws on a
  // string that is not valid UTF-8.
  for (unsigned char c : r.bytes) bytes.push_back(c);
  j["bytes"] = bytes;
  if (r.count > 0) j["count"] = r.count;
  if (!r.option.empty()) j["option"] = r.option;
  if (info != nullptr) j["fix"] = info->fix;
  // Present only when the caller has folded the reports; TellFindings writes its JSON from the
  // unfolded list.
  if (r.alike > 0) {
    j["alike"] = r.alike;
    if (r.inFile) j["lastLine"] = r.lastLine;
  }
  return j;
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Writes the reports to standard error and returns how many there are, whatever was shown: quiet
// mode, folding and the cap do not change the result.
size_t TellFindings(const std::string& file, const std::vector<Report>& reports,
                    const TellOptions& tell) {
  if (tell.quiet || reports.empty()) return reports.size();
  if (tell.json) {  // a program reading them wants them all
    for (const Report& r : reports) std::cerr << JsonFinding(file, r).dump() << "\n";
    return reports.size();
  }
  // A copy, because FoldAlike moves reports out of its list, and the full one is still needed for
  // the hint and the result.
  std::vector<Report> folded = reports;
  FoldAlike(folded, 3);
  size_t shown = 0, rest = 0;
  for (const Report& r : folded) {
    if (shown < tell.cap) {
      std::cerr << GnuLine(file, r) << "\n";
      ++shown;
    } else {
      // A line not shown stands for itself and for those folded into it. With seven alike and a
      // cap of 2, the third line is held back with its alike of 4, so five are told as not shown.
      // Those folded into a shown line are not counted here, as that line names them.
      rest += 1 + r.alike;
    }
  }
  // Where to see them all: check for an import's findings, --format json
  // for the losses of a document read.
  const Report& first = reports.front();
  if (rest > 0)
    std::cerr << "tagtext: " << file << ": " << Plural(rest, "more finding", "more findings")
              << " not shown"
              << (!first.lossCode.empty() ? " (--format json lists them all)"
                  : first.inFile          ? " (tagtext check lists them all)"
                                          : "")
              << "\n";
  return reports.size();
}

}  // namespace tagtext::tool
