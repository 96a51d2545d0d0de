/*
 * Fills a host services table with static callbacks that reach their CountingHost through one
 * file-level pointer. services() sets that pointer, so it must run before the table is used. A
 * paragraph arrives in steps: NewParagraph counts it and, when keeping, adds a record;
 * PutParagraphText and SetParagraphTableFlags then complete the newest record. The streams lie end
 * to end in the arena, and the records find them by offset.
 */
#include "bench/counting_host.h"

#include <cstring>

namespace tagtext::bench {
namespace {
// Not owned, and null until a host hands out its table. It is a plain pointer without a lock, so
// jobs of different hosts cannot overlap.
CountingHost* active = nullptr;
}  // namespace

struct CountingCallbacks {
  static intptr_t TAGTEXT_CALL NewParagraph(intptr_t, const char* tagName, const char* labelText) {
    CountingHost& h = *active;
    // Copied into strings, because the record outlives the call; neither pointer may be null when
    // keeping.
    if (h.keep_) {
      KeptParagraph p;
      p.tagName = tagName;
      p.labelText = labelText;
      h.kept.push_back(std::move(p));
    }
    // Counting before returning makes the first paragraph number 1. Import sets the counter to 0
    // before each job, so its numbers start over.
    return static_cast<intptr_t>(++h.paragraphs);
  }
  static int32_t TAGTEXT_CALL PutParagraphText(intptr_t, const uint8_t* stream, uint32_t length,
                                               int32_t) {
    CountingHost& h = *active;
    h.streamBytes += length;
    if (h.keep_ && !h.kept.empty()) {
      KeptParagraph& p = h.kept.back();
      // An offset stays valid when the growing arena moves; a pointer would not. After a first
      // stream of 120 bytes, the second starts at 120.
      p.offset = h.arena.size();
      p.length = length;
      h.arena.insert(h.arena.end(), stream, stream + length);
    }
    return 1;
  }
  static int32_t TAGTEXT_CALL SetParagraphTableFlags(intptr_t, uint32_t flag) {
    if (active->keep_ && !active->kept.empty()) active->kept.back().tableFlag = flag;
    return 1;
  }
  static int32_t TAGTEXT_CALL OpenDouble() { return 147; }
  static int32_t TAGTEXT_CALL CloseDouble() { return 148; }
  static int32_t TAGTEXT_CALL OpenSingle() { return 145; }
  static int32_t TAGTEXT_CALL CloseSingle() { return 146; }
  static int32_t TAGTEXT_CALL Dash() { return 150; }
  static int32_t TAGTEXT_CALL OnJobStart(intptr_t) { return 1; }
  static uint32_t TAGTEXT_CALL ReportItemFlags(uint32_t flags) { return flags; }
  // The caller gets the address of the host's own field and writes there directly; the benchmarks
  // read it afterwards as "status".
  static uint32_t* TAGTEXT_CALL GetStatusWord() { return &active->statusWord; }
  static uint32_t* TAGTEXT_CALL GetFlagsWord() { return &active->flagsWord; }
  static const char* TAGTEXT_CALL GetDefaultTagName() { return "Body Text"; }
  static uint32_t TAGTEXT_CALL GetOptions() { return 0; }

  // Four fonts, by name and by number; ids 101 to 104.
  static constexpr const char* kFonts[4] = {"Times", "Helvetica", "Courier", "Symbol"};
  static int32_t TAGTEXT_CALL FindFontByName(const char* name, intptr_t) {
    for (int32_t i = 0; i < 4; ++i) {
      // Exact match: "Courier" is entry 2 and gives 103, as does number 3 in FindFontByNumber.
      if (std::strcmp(name, kFonts[i]) == 0) return 101 + i;
    }
    return -1;
  }
  static int32_t TAGTEXT_CALL FindFontByNumber(int32_t number, intptr_t) {
    return number >= 1 && number <= 4 ? 100 + number : -1;
  }
  static int32_t TAGTEXT_CALL GetFontName(intptr_t, int32_t id, char* buffer64) {
    const char* name = id >= 101 && id <= 104 ? kFonts[id - 101] : "";
    std::strncpy(buffer64, name, 63);
    // strncpy adds no terminator when the name fills all 63 bytes, so the last byte is set here.
    // The buffer must hold 64 bytes.
    buffer64[63] = 0;
    return 1;
  }
  static int32_t TAGTEXT_CALL GetFontCharSet(intptr_t, int32_t id) { return id == 104 ? 2 : 1; }
  static int32_t TAGTEXT_CALL GetTagCharSet(intptr_t, const char*) { return 1; }
  // Colour 0 is no colour; every other number a process colour of its own.
  static int32_t TAGTEXT_CALL GetColourByIndex(int32_t number, ColourRecord* colour, intptr_t) {
    std::memset(colour, 0, sizeof *colour);
    if (number > 0) {
      colour->model = 3;
      colour->secondValue = static_cast<uint16_t>(number);
      colour->thirdValue = 20;
      // The cast keeps the low 8 bits: number 2 gives 80, while 7 gives 280 - 256 = 24.
      colour->components[0] = static_cast<uint8_t>(number * 40);
      colour->components[3] = 10;
    }
    return 1;
  }
  // A string literal, so the matching release has nothing to free.
  static const char* TAGTEXT_CALL GetObjectText(uint32_t) { return "object"; }
  static int32_t TAGTEXT_CALL ReleaseObjectText(const char*) { return 1; }
  static const char* TAGTEXT_CALL GetReferenceText(const uint8_t*) { return "reference"; }
  static int32_t TAGTEXT_CALL ReleaseReferenceText(const char*) { return 1; }
};

CountingHost::CountingHost(bool keepParagraphs) : keep_(keepParagraphs) {
  using C = CountingCallbacks;
  table_.hostContext = 1;
  table_.NewParagraph = &C::NewParagraph;
  table_.PutParagraphText = &C::PutParagraphText;
  table_.GetOpenDoubleQuote = &C::OpenDouble;
  table_.GetCloseDoubleQuote = &C::CloseDouble;
  table_.GetOpenSingleQuote = &C::OpenSingle;
  table_.GetCloseSingleQuote = &C::CloseSingle;
  table_.GetDashCharacter = &C::Dash;
  table_.OnJobStart = &C::OnJobStart;
  table_.ReportItemFlags = &C::ReportItemFlags;
  table_.GetStatusWord = &C::GetStatusWord;
  table_.FindFontByName = &C::FindFontByName;
  table_.GetFontName = &C::GetFontName;
  table_.GetColourByIndex = &C::GetColourByIndex;
  table_.GetTagCharSet = &C::GetTagCharSet;
  table_.GetFontCharSet = &C::GetFontCharSet;
  table_.GetFlagsWord = &C::GetFlagsWord;
  table_.GetDefaultTagName = &C::GetDefaultTagName;
  table_.FindFontByNumber = &C::FindFontByNumber;
  table_.GetOptions = &C::GetOptions;
  table_.SetParagraphTableFlags = &C::SetParagraphTableFlags;
  table_.GetObjectText = &C::GetObjectText;
  table_.ReleaseObjectText = &C::ReleaseObjectText;
  table_.GetReferenceText = &C::GetReferenceText;
  table_.ReleaseReferenceText = &C::ReleaseReferenceText;
}

CountingHost::~CountingHost() {
  // Only the active host clears the pointer; destroying an idle one leaves the other connected.
  if (active == this) active = nullptr;
}

HostServices* CountingHost::services() {
  // The last caller wins, so call this again before each job when several hosts exist. The table
  // is a member and lives as long as the host.
  active = this;
  return &table_;
}

}  // namespace tagtext::bench
