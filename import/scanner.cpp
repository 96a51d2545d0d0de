// The file and paragraph level of tagged text. The code readers (inline
// codes, character codes, special items) read on from the same input and
// write into the same paragraph buffer; each returns whether the scanner
// reads the next character or examines the current one again.
#include "import/scanner.h"

#include <cstring>

#include "import/byte_classes.h"
#include "import/fast/fast_scan.h"
#include "import/import_findings.h"
#include "import/inline_codes.h"
#include "import/input_reader.h"
#include "import/special_items.h"
#include "import/values.h"
#include "platform/fast_paths.h"

namespace tagtext {

namespace {

// The bytes after which a quote opens.
constexpr ByteTable quoteOpeners = [] {
  ByteTable t{};
  constexpr uint8_t openers[] = {' ',
                                 stream::kRecord,  // the end of a record
                                 stream::kFixedSpace,
                                 stream::kLineBreak,
                                 '(',
                                 '<',
                                 '[',
                                 '{',
                                 stream::kTab,
                                 stream::kItemEnd,
                                 stream::kUnderscoreCode,
                                 stream::kTildeCode,
                                 stream::kPlusCode,
                                 stream::kBarCode};
  for (uint8_t b : openers) t.on[b] = true;
  return t;
}();

// A host character that is a stream code would make structure of text (a
// false object reference, record, end or frame): the file's own character
// is stored in its place, and said at that character.
uint8_t HostChar(ImportJob& job, int32_t (*call)(), uint8_t own) {
  const uint8_t c = static_cast<uint8_t>(call());
  if (c != stream::kObjectReference && (c < stream::kRecord || c > stream::kItemEnd)) return c;
  Report(job, FindingCode::kHostCharacterRefused, CurrentOffset(job), &c, 1);
  return own;
}

// The none state, built once: every paragraph starts in it.
const stream::AttributeState noneState = stream::NoneState();

void ResetParagraph(ImportJob& job) {
  job.byteCount = 0;
  job.lastRecordEnd = 0;
  job.endOfFile = false;
  job.itemFlags = 0;
  job.doubleQuoteOpen = false;
  job.typographyOff = false;
  job.state = noneState;
  job.stateDepth = 0;
  job.openItemCode = kNoItem;
  job.eCodeAllowed = false;
  job.hiddenDepth = 0;
  job.paragraphEnded = false;
  job.tagOverLineEnd = false;
  job.tagNameLength = 0;
  job.tagCharSet = job.host->GetTagCharSet(job.host->hostContext, stream::kDefaultTagName);
}

// The paragraph reached the bound: it is cut here, open items stay open.
// The rest of the file from the first byte not used is not read.
void CutAtBound(ImportJob& job, bool currentUsed) {
  if (job.findings.on()) {
    const uint64_t at = CurrentOffset(job) + (currentUsed && !job.atMark ? 1 : 0);
    Report(job, FindingCode::kParagraphCut, at, nullptr, 0, BytesFrom(job, at));
  }
  StoreEndOfParagraph(job);
  job.paragraphLength = job.byteCount;
  job.jobStatus = TAGTEXT_STATUS_CUT;
}

enum class LineEndResult { kExamineAgain, kParagraphEnded };

LineEndResult LineEnd(ImportJob& job) {
  // A carriage return without its line feed is dropped; the byte after it
  // (the mark too) stands right behind it in the file.
  if (NextChar(job) != '\n') {
    ReportPassedOver(job, '\r', CurrentOffset(job) - 1);
    return LineEndResult::kExamineAgain;
  }
  uint8_t b = NextChar(job);
  if (b == '\r') {
    if (NextChar(job) == '\n') {
      EndParagraph(job);
      return LineEndResult::kParagraphEnded;
    }
    ReportPassedOver(job, '\r', CurrentOffset(job) - 1);
    return LineEndResult::kExamineAgain;
  }
  // No joining blank after a blank, a fixed space, a line break or a minus
  // code, none inside a Q item and none at the start of a paragraph.
  uint8_t last = job.lastByte;
  bool noBlank = b == ' ' || stream::HasTrait(job.openItemCode, stream::kJoinsLinesBare) ||
                 job.byteCount == 0 || last == ' ' || last == stream::kFixedSpace ||
                 last == stream::kLineBreak || last == stream::kMinusCode;
  if (!noBlank) {
    StoreByte(job, ' ');
    job.lastByte = ' ';
  }
  return LineEndResult::kExamineAgain;
}

// A class-1 byte passed over in a tag name. A name with no "=" on its line
// runs on over the line end: that is said once, at the line end, rather
// than byte by byte.
[[gnu::noinline, gnu::cold]] void PassedOverInTag(ImportJob& job, uint8_t x) {
  if (x != '\r' && x != '\n') {
    ReportPassedOver(job, x, CurrentOffset(job));
  } else if (!job.tagOverLineEnd) {
    Report(job, FindingCode::kTagRunsOverLineEnd, CurrentOffset(job), &x, 1);
    job.tagOverLineEnd = true;
  }
}

// The tag name as it is read: its characters, and the counter that ends it
// (a character code counts one, whatever it appends).
struct TagNameReader {
  char* name;
  uint32_t length = 0, counter = 0;
  void Append(uint8_t c) {
    if (length < kTagNameSize - 1) name[length++] = static_cast<char>(c);
  }
};

// After a "<" in a tag name: go on with the next character, examine x (now
// the character after the "<") as any other, or end the name.
enum class TagStep { kNext, kExamine, kEnd };

// "<" in a tag name: a character code ("<@" and three digits, or digits)
// appends its character; anything else appends the "<" itself.
TagStep ReadBracketInTag(ImportJob& job, TagNameReader& t, uint8_t& x) {
  uint8_t y = NextChar(job);
  bool coded = false;
  if (y == '@') {
    uint8_t z = NextChar(job);
    if (IsDigit(z)) {
      CharacterCode code = ReadCharacterCode(job, 3);
      if (code.closed) {
        if (code.hasChar) t.Append(code.value);
        ++t.counter;
        coded = true;
      } else {
        y = job.current;
      }
    } else {
      y = z;
    }
  }
  if (!coded && IsDigit(y)) {
    CharacterCode code = ReadCharacterCode(job, 4);
    if (code.closed && code.hasChar) t.Append(code.value);
    ++t.counter;  // an unclosed code appends nothing, and the character after it is passed over
    if (!code.closed && !job.atMark)
      Report(job, FindingCode::kUnclosedCodeGroup, CurrentOffset(job), &job.current, 1);
    coded = true;
  }
  if (job.current == kEndOfFileMark) return TagStep::kEnd;
  if (coded) return TagStep::kNext;
  t.Append('<');
  if (++t.counter > kTagNameLimit) return TagStep::kEnd;
  x = y;
  return TagStep::kExamine;
}

// Any other character of a tag name: an ordinary one is appended (with the
// fast paths, with the ordinary characters after it); a class-1 byte is
// passed over.
void TakeTagCharacter(ImportJob& job, TagNameReader& t, uint8_t x) {
  if (kCharacterClass.on[x]) {
    if (job.findings.on()) [[unlikely]]
      PassedOverInTag(job, x);
    return;
  }
  if constexpr (kFastPathsBuilt) {
    if (FastPathsOn()) {
      TakeNameRun(job, t.name, t.length, t.counter);
      return;
    }
  }
  t.Append(x);
  ++t.counter;
}

// The name as read becomes the paragraph's tag: cut, trimmed, marked when it
// is the style header or the default tag, and its character set asked of
// the host.
void EndTagName(ImportJob& job, TagNameReader& t) {
  char* const name = t.name;
  // A name cut at the counter: the character after the 257th is read and
  // lost below.
  if (t.counter > kTagNameLimit && job.current != kEndOfFileMark)
    Report(job, FindingCode::kTagNameCut, CurrentOffset(job), &job.current, 1);
  if (t.length > 0 && name[t.length - 1] == ' ') --t.length;  // one blank before the "=" only
  name[t.length] = '\0';
  // No character code appends a byte 0: the name's length is the host's.
  const uint32_t length = t.length;
  job.tagNameLength = length;  // the table flag's key is read from the name with it

  // The names are compared only where the lengths agree.
  if (length == sizeof stream::kStyleHeaderTag - 1 &&
      std::memcmp(name, stream::kStyleHeaderTag, length) == 0) {
    job.styleHeaderSeen = true;
    name[0] = static_cast<char>(kHeaderMarker);
  }
  if (length == job.defaultTagNameLength &&
      std::memcmp(name, job.options.defaultTagName, length) == 0) {
    // With an empty default tag name, an empty tag becomes the marker alone.
    if (name[0] == '\0') {
      name[1] = '\0';
      job.tagNameLength = 1;
    }
    name[0] = static_cast<char>(kDefaultTagMarker);
  }
  job.tagCharSet = job.host->GetTagCharSet(job.host->hostContext, name);
}

// Out of line: a tag is read once a paragraph at most, and inlined into the
// scanner it made the text path longer on every corpus.
[[gnu::noinline]] bool ReadParagraphTag(ImportJob& job) {
  TagNameReader t{job.tagName};
  uint8_t x = job.current;
  for (;;) {
    const TagStep step = x == '<' ? ReadBracketInTag(job, t, x) : TagStep::kExamine;
    if (step == TagStep::kEnd) break;
    if (step == TagStep::kExamine) {
      if (x == kEndOfFileMark || x == '=') break;
      TakeTagCharacter(job, t, x);
    }
    x = NextChar(job);
    if (t.counter > kTagNameLimit || x == kEndOfFileMark) break;
  }
  EndTagName(job, t);
  // The mark is never read past; the main loop examines it.
  if (job.current == kEndOfFileMark) return false;
  if constexpr (kFastPathsBuilt) {
    if (FastPathsOn() && TakeTagEnd(job)) return false;
  }
  if (NextChar(job) == ' ') NextChar(job);
  return false;
}

bool OpeningBracket(ImportJob& job) {
  if (job.options.plainMode) return StoreCharacter(job, '<');
  uint8_t c = NextChar(job);
  if (c == '<') return StoreCharacter(job, '<');
  if (c == '$') return OpenSpecialItem(job);
  if (IsDigit(c)) return ReadCharacterCode(job, 1).closed;
  if (c == '@') {
    if (IsDigit(NextChar(job))) return ReadCharacterCode(job, 2).closed;
    // "<@" and a non-digit: the "@" is dropped; the byte after it stands behind it.
    Report(job, FindingCode::kUnknownCodeLetter, CurrentOffset(job) - 1,
           reinterpret_cast<const uint8_t*>("@"), 1);
  }
  return InterpretInlineCode(job);
}

bool AtSign(ImportJob& job) {
  // A tag may start only at the very start, or after one record.
  bool tagMayStart = job.byteCount == 0 || (job.byteCount == stream::kRecordSize &&
                                            job.paragraphBuffer[0] == stream::kRecord);
  if (!tagMayStart) return StoreCharacter(job, '@');
  if (NextChar(job) == '@') return StoreCharacter(job, '@');
  return ReadParagraphTag(job);
}

}  // namespace

uint8_t ConvertCharacter(ImportJob& job, uint8_t x) {
  int32_t charSet = job.state.fontId == -1 ? job.tagCharSet : job.fontCharSet;
  if (!job.typographyOff && charSet == 1) {
    HostServices& host = *job.host;
    bool empty = job.byteCount == 0;
    if (x == '"') {
      // The host's double quote is stored as it is, whatever character it is.
      if (job.doubleQuoteOpen) {
        if (!empty && !IsDigit(job.lastByte)) {
          x = HostChar(job, host.GetCloseDoubleQuote, '"');
          job.doubleQuoteOpen = false;
        }
      } else if (empty || quoteOpeners.on[job.lastByte]) {
        x = HostChar(job, host.GetOpenDoubleQuote, '"');
        job.doubleQuoteOpen = true;
      }
    } else {
      // Two hyphens make one dash. Only a hyphen that really is the byte
      // stored last is taken back: after a character code lastByte can be
      // older. The dash goes on to the single-quote rule.
      if (x == '-' && !empty && job.lastByte == '-' &&
          job.paragraphBuffer[job.byteCount - 1] == '-') {
        x = HostChar(job, host.GetDashCharacter, '-');
        if (x != '-') --job.byteCount;
      }
      if (x == '\'' || x == '`')
        x = HostChar(job,
                     job.byteCount == 0 || quoteOpeners.on[job.lastByte] ? host.GetOpenSingleQuote
                                                                         : host.GetCloseSingleQuote,
                     x);
    }
  }
  return x;
}

bool StoreConverted(ImportJob& job, uint8_t x) {
  StoreByte(job, x);
  if (x != ' ') return true;
  // A run of blanks: the first stays a blank, the others become fixed spaces.
  while (job.byteCount < kParagraphBound) {
    uint8_t c = NextChar(job);
    if (c != ' ' && c != stream::kFixedSpace) return false;
    StoreByte(job, stream::kFixedSpace);
  }
  return true;
}

bool StoreCharacter(ImportJob& job, uint8_t x) {
  return StoreConverted(job, ConvertCharacter(job, x));
}

void ScanParagraph(ImportJob& job) {
  ResetParagraph(job);
  NextChar(job);
  if (job.findings.on()) job.paragraphOffset = CurrentOffset(job);
  bool readNext = false;
  for (;;) {
    // The bound is tested before each pass; a character read but not used is lost.
    if (job.byteCount >= kParagraphBound) {
      CutAtBound(job, readNext);
      return;
    }
    if (readNext) NextChar(job);
    uint8_t c = job.current;
    if (!kCharacterClass.on[c] || c == '\t') {
      if constexpr (kFastPathsBuilt) {
        if (FastPathsOn() && IsRunStart(c)) {
          readNext = StoreRun(job);
          continue;
        }
      }
      readNext = StoreCharacter(job, c);
      continue;
    }
    switch (c) {
      case '\r':
        if constexpr (kFastPathsBuilt) {
          if (FastPathsOn() && TakeParagraphEnd(job)) return;
        }
        if (LineEnd(job) == LineEndResult::kParagraphEnded) return;
        readNext = false;
        break;
      case kEndOfFileMark:
        // A byte 26 that the file holds, not the mark after its last byte:
        // what follows it is not read. One that ends the file loses nothing.
        if (!job.atMark && job.findings.on()) {
          const uint64_t at = CurrentOffset(job), rest = BytesFrom(job, at + 1);
          if (rest != 0) Report(job, FindingCode::kEarlyEndOfFileMark, at, nullptr, 0, rest);
        }
        job.endOfFile = true;
        EndParagraph(job);
        return;
      case '<':
        readNext = OpeningBracket(job);
        if (job.paragraphEnded) return;  // a label item ran into the end of the paragraph
        break;
      case '>':
        readNext = job.options.plainMode ? StoreCharacter(job, '>') : ClosingBracket(job);
        break;
      case '@':
        readNext = AtSign(job);
        break;
      default:
        ReportPassedOver(job, c, CurrentOffset(job));
        readNext = true;
        break;  // not text: dropped
    }
  }
}

void EndParagraph(ImportJob& job) {
  job.hiddenDepth = 0;
  // Every item still open is closed, innermost first, so that each item
  // begin has its item end.
  while (job.openItemCode != kNoItem && job.stateDepth > 0) {
    Report(job, FindingCode::kItemLeftOpen, job.itemOffset);
    CloseSpecialItem(job);
    PopState(job);
  }
  StoreEndOfParagraph(job);
  job.paragraphLength = job.byteCount;
}

namespace {

// The plain twin of TableTagFlagByKey: the name against each table tag.
uint32_t TableTagFlagByName(const char* tagName) {
  for (size_t i = 0; i + 1 < sizeof stream::kTableTagPrefix; ++i)
    if (tagName[i] != stream::kTableTagPrefix[i]) return 0;
  for (const stream::TableTag& tag : stream::kTableTags)
    if (platform::CompareStrings(tagName, tag.name) == 0) return tag.flag;
  return 0;
}

}  // namespace

uint32_t TableTagFlag(ImportJob& job) {
  const char* const tagName = job.tagName;
  uint32_t flag = 0;
  bool found = false;
  if constexpr (kFastPathsBuilt) {
    if (FastPathsOn()) {
      // The name is empty when the paragraph had no tag (the driver clears it).
      flag = tagName[0] == '\0' ? 0 : TableTagFlagByKey(tagName, job.tagNameLength);
      found = true;
    }
  }
  if (!found) flag = TableTagFlagByName(tagName);
  if (flag == stream::kTableBegin) job.insideTable = true;
  if (flag == stream::kTableEnd) job.insideTable = false;
  return flag;
}

}  // namespace tagtext
