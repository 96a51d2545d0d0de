// Walks one paragraph stream from its first byte to its end-of-paragraph
// code. The end is found by stepping over whole records, item heads and
// object references (first, on the plain path; from the first item on, on
// the fast path), and the walk is bounded by it: every element that
// spans several bytes (records, item heads, object references, the copies
// of items 9 and 7) stops there. A stream whose last record, item head or
// object reference the end code cuts is read past that code, up to the
// element's size; the host keeps them whole (filter_api.h).
#include "export/stream_walker.h"

#include <cstdint>
#include <cstring>

#include "export/attribute_codes.h"
#include "export/output_writer.h"
#include "export/walk_steps.h"
#include "platform/fast_paths.h"

namespace tagtext {

namespace {

using stream::kEndOfParagraph;

bool SavesState(uint8_t code) { return !stream::HasTrait(code, stream::kKeepsFormatting); }

void PutLineEnd(ExportJob& job) {
  PutLineEndBytes(job);
  job.columnCount = 0;
}

// Items 9 and 7: the content up to and including the first "]", without
// interpretation, ending at the item end when no "]" comes first. No stream
// code but the tab reaches the file (a raw 26 would end it on import) and a
// whole attribute record is stepped over unwritten.
void CopyBracketContent(ExportJob& job, size_t from, size_t to) {
  const uint8_t* s = job.stream;
  size_t p = from;
  while (p < to) {
    uint8_t b = s[p];
    if (b == stream::kRecord) {
      p += stream::kRecordSize;
      continue;
    }
    ++p;
    if (b == 255) {
      // Its code's ">" would end the item: left out.
      ReportExportFinding(job, FindingCode::kByte255, ExportPlace::kStream,
                          static_cast<uint32_t>(p - 1), 0, s + p - 1, 1);
    } else if (b >= 128) {
      WriteCharacterCode(job, b);
    } else if (b >= 32 || b == stream::kTab) {
      if (b == '<' || b == '>')  // copied as it stands: the import reads it as code or item end
        ReportExportFinding(job, FindingCode::kBracketWillNotReadBack, ExportPlace::kStream,
                            static_cast<uint32_t>(p - 1), 0, s + p - 1, 1);
      PutOutputByte(job, b);
    }
    if (b == ']') break;
  }
  // What follows the "]" up to the item end is not written: padding aside,
  // it is lost.
  for (size_t rest = p; rest < to; ++rest)
    if (s[rest] != 0) {
      ReportExportFinding(job, FindingCode::kContentAfterBracket, ExportPlace::kStream,
                          static_cast<uint32_t>(rest), 0, s + rest,
                          static_cast<uint32_t>(to - rest));
      break;
    }
}

// Items 6 and 7 name a host object by the reference at their first content
// byte; it is read only where its five bytes lie before the item end.
bool ReferenceFits(const ExportJob& job, size_t first) {
  return first + stream::kObjectReferenceSize <= job.item.itemEnd;
}

void WriteItemContent(ExportJob& job, uint8_t code, size_t first) {
  const uint32_t begin = static_cast<uint32_t>(first - stream::kItemHeadSize);
  const uint8_t* s = job.stream;
  HostServices& host = *job.host;
  PutOutputByte(job, static_cast<uint8_t>(stream::ExportItemLetter(code)));
  job.readPosition = first;
  switch (code) {
    case stream::kBracketedItem:
      CopyBracketContent(job, first, job.item.itemEnd);
      job.readPosition = job.item.itemEnd;
      break;
    case stream::kSearchItem:
      job.item.countedEnd = job.item.itemEnd;
      break;
    case stream::kObjectItem:
      // Too short for its reference: no host call, the content is walked, so its item end still
      // closes it.
      if (!ReferenceFits(job, first)) break;
      if (host.GetObjectText != nullptr) {
        const char* text = host.GetObjectText(stream::Load32(s + first + 1));
        // A host that has no text for the object: the item is written empty.
        if (text != nullptr) {
          // Read back as the content of a Q item; cut at any character from column 65.
          WriteHostText(job, text, HostTextPlace::kItemText, ExportPlace::kObjectText, begin, true);
          if (host.ReleaseObjectText != nullptr) host.ReleaseObjectText(text);
        }
      }
      job.readPosition = first + stream::kObjectReferenceSize;
      break;
    case stream::kReferenceItem:
      if (first < job.item.itemEnd && s[first] == stream::kObjectReference) {
        if (!ReferenceFits(job, first)) break;  // as for an object item: walked as content
        if (host.GetReferenceText != nullptr) {
          const char* text = host.GetReferenceText(s + first + 1);
          // A host that has no text for the reference: the item is written empty.
          if (text != nullptr) {
            WriteHostText(job, text, HostTextPlace::kItemText, ExportPlace::kReferenceText, begin);
            if (host.ReleaseReferenceText != nullptr) host.ReleaseReferenceText(text);
          }
        }
        job.readPosition = job.item.countedEnd;
      } else if (first < job.item.itemEnd) {
        CopyBracketContent(job, first, job.item.itemEnd);
        job.readPosition = job.item.itemEnd;
      }
      break;
    default:
      break;
  }
}

size_t AfterItem(const stream::ItemEnds& ends, size_t streamEnd) {
  return ends.found ? ends.itemEnd + 1 : streamEnd;
}

void BeginItem(ExportJob& job, size_t begin) {
  const uint8_t* s = job.stream;
  stream::ItemEnds ends = stream::FindItemEnd(s, begin, job.streamEnd);
  if (job.options.plainMode) {  // the item vanishes whole, nested items included
    job.readPosition = AfterItem(ends, job.streamEnd);
    return;
  }
  if (begin + stream::kItemHeadSize > job.streamEnd) {  // a head cut by the end code
    job.readPosition = job.streamEnd;
    return;
  }
  // Ten frames: an eleventh nested item is left out whole (as in plain mode), so every written item
  // closes.
  if (job.depth == kStateStackFrames) {
    job.readPosition = AfterItem(ends, job.streamEnd);
    ReportExportFinding(job, FindingCode::kItemLeftOut, ExportPlace::kStream,
                        static_cast<uint32_t>(begin), 0, s + begin,
                        static_cast<uint32_t>(job.readPosition - begin));
    return;
  }
  const uint8_t code = s[begin + stream::kItemCodeOffset];
  const bool saves = SavesState(code);
  // A T item that the import meets before anything is stored is the label.
  if (code == stream::kLabelItem && !job.insideTable &&
      job.flushedBytes + job.outputFill == job.contentStart)
    ReportExportFinding(job, FindingCode::kItemReadAsLabel, ExportPlace::kStream,
                        static_cast<uint32_t>(begin), 0, s + begin, stream::kItemHeadSize);
  job.codeFrom = begin;
  PushItemState(job, saves);
  PutOutputByte(job, '<');
  PutOutputByte(job, '$');
  // No item end before the end code (a cut paragraph leaves such frames): all content walked, item
  // left open.
  size_t countedEnd = ends.found ? ends.countedEnd : job.streamEnd;
  size_t itemEnd = ends.found ? ends.itemEnd : job.streamEnd;
  job.item = ItemContext{true, saves, code, countedEnd, itemEnd};
  WriteItemContent(job, code, begin + stream::kItemHeadSize);
}

void EndItem(ExportJob& job) {
  if (!job.item.open) {
    // No open item: a ">" and no formatting reset or restored; nothing in plain mode, which writes
    // no items.
    if (!job.options.plainMode) WriteClosingBracket(job);
    return;
  }
  const ItemContext closing = job.item;
  job.codeFrom = job.readPosition - 1;
  if (closing.savesState && !stream::IsNoneState(job.lastWritten)) {
    job.wanted = stream::NoneState();
    WriteAttributeCode(job);
  }
  WriteClosingBracket(job);
  job.afterItemClose = !stream::HasTrait(closing.itemCode, stream::kClosesDoubled);
  PopItemState(job);
}

void WriteTextByte(ExportJob& job, size_t position, uint8_t b) {
  switch (kTextClasses.of[b]) {
    case kBlank: {
      const bool wrap = job.columnCount >= kWrapColumn;
      PutOutputByte(job, b);
      if (wrap) {
        // A run of blanks is never broken: the line end follows its last blank.
        StepOverItemTail(job);
        uint8_t next =
            job.readPosition < job.streamEnd ? job.stream[job.readPosition] : kEndOfParagraph;
        if (next != ' ' && next != stream::kFixedSpace) PutLineEnd(job);
      }
      break;
    }
    case kBracket:
      if (!job.options.doubledBrackets)  // a single one reads back as a code or an item end
        ReportExportFinding(job, FindingCode::kBracketWillNotReadBack, ExportPlace::kStream,
                            static_cast<uint32_t>(position), 0, job.stream + position, 1);
      if (b == '>') {
        WriteClosingBracket(job);
      } else {
        PutOutputByte(job, b);
      }
      if (job.options.doubledBrackets) PutOutputByte(job, b);
      --job.columnCount;
      break;
    case kAt:
      PutOutputByte(job, b);
      // The two places where the import reads "@" as a paragraph tag.
      if (!job.options.plainMode &&
          (position == 0 || (position == stream::kRecordSize && job.stream[0] == stream::kRecord)))
        PutOutputByte(job, b);
      break;
    case kHigh:
      if (job.options.plainMode) break;
      if (b == 255) {
        // No code reads back as 255. At paragraph level "<@255>" reads as
        // nothing; inside an item its ">" would end the item, so it is left out.
        ReportExportFinding(job, FindingCode::kByte255, ExportPlace::kStream,
                            static_cast<uint32_t>(position), 0, job.stream + position, 1);
        if (job.item.open) break;
      }
      WriteCharacterCode(job, b);
      break;
    default:
      PutOutputByte(job, b);
      break;
  }
}

}  // namespace

// A saving item is cut at its counted end: what lies between it and the
// item end (padding, hidden records) is skipped.
void StepOverItemTail(ExportJob& job) {
  if (job.item.open && job.item.savesState && job.readPosition == job.item.countedEnd)
    job.readPosition = job.item.itemEnd;
}

size_t FindStreamEnd(const uint8_t* s, size_t from) {
  size_t p = from;
  for (;;) {
    if constexpr (kFastPathsBuilt) {
      if (FastPathsOn()) p = SkipToStreamMark(s, p);
    }
    const uint8_t b = s[p];
    if (b == kEndOfParagraph) return p;
    if (b == stream::kRecord) {
      p += stream::kRecordSize;
    } else if (b == stream::kItemBegin) {
      const uint8_t code = s[p + stream::kItemCodeOffset];
      p += stream::kItemHeadSize;
      if (stream::HasTrait(code, stream::kMayHoldObject) && s[p] == stream::kObjectReference)
        p += stream::kObjectReferenceSize;
    } else {
      ++p;
    }
  }
}

// The import starts every item's content from the none state and restores
// the state before the item at its end. A saving item writes that reset and
// restore itself; an item that keeps the formatting writes neither, but its
// content and what follows it are still written against the state the import
// then holds.
void PushItemState(ExportJob& job, bool savesState) {
  ExportStateFrame& frame = job.stack[job.depth];
  frame.savesState = savesState;
  frame.enclosing = job.item;
  frame.saved = job.lastWritten;
  if (savesState && !stream::IsNoneState(job.lastWritten)) {
    job.wanted = stream::NoneState();
    WriteAttributeCode(job);
  }
  job.lastWritten = stream::NoneState();
  ++job.depth;
}

void PopItemState(ExportJob& job) {
  if (job.depth > 0) --job.depth;
  const ExportStateFrame& frame = job.stack[job.depth];
  job.item = frame.enclosing;
  if (frame.savesState) {
    job.wanted = frame.saved;
    job.lastWritten = stream::NoneState();
    if (!stream::IsNoneState(job.wanted)) WriteAttributeCode(job);
  } else {
    job.lastWritten = frame.saved;
  }
}

// One element of the walk at the read position: a text byte or run, a
// stream code, a record or an item's begin or end.
void WalkElement(ExportJob& job) {
  const uint8_t* s = job.stream;
  const size_t position = job.readPosition;
  const uint8_t b = s[position];
  job.readPosition = position + 1;
  if (b >= 32) {
    if constexpr (kFastPathsBuilt) {
      if (FastPathsOn() && WriteTextRunAt(job, position, b)) return;
    }
    WriteTextByte(job, position, b);
    return;
  }
  switch (b) {
    case stream::kTab:
      PutOutputByte(job, b);
      break;
    case stream::kLineBreak:
      WriteLetterCode(job, 'R');
      PutLineEnd(job);
      break;
    case stream::kFixedSpace:
      if (job.outputFill > 0 &&
          (job.lastOutputByte == ' ' || job.lastOutputByte == stream::kFixedSpace)) {
        PutOutputByte(job, ' ');
      } else {
        WriteLetterCode(job, 'N');
      }
      break;
    case stream::kRecord:
      // A record that would cross the end code is none the stream holds whole: the paragraph ends
      // here.
      if (position + stream::kRecordSize > job.streamEnd) {
        job.readPosition = job.streamEnd;
        break;
      }
      job.readPosition = ReadAttributeRecord(job, position);
      job.codeFrom = position;
      WriteAttributeCode(job);
      break;
    case kEndOfParagraph:
      job.readPosition = job.streamEnd;
      break;
    case stream::kItemBegin:
      BeginItem(job, position);
      break;
    case stream::kItemEnd:
      EndItem(job);
      break;
    default:
      if (kCodeLetters.of[b] != 0) WriteLetterCode(job, kCodeLetters.of[b]);
      break;
  }
}

void WalkParagraphStream(ExportJob& job, const uint8_t* s) {
  job.stream = s;
  job.readPosition = 0;
  job.item = ItemContext{};
  job.depth = 0;
  job.lastWritten = stream::NoneState();
  if constexpr (kFastPathsBuilt) {
    if (FastPathsOn() && !job.options.plainMode) {
      WalkWithCursor(job, s);
      return;
    }
  }
  job.streamEnd = FindStreamEnd(s, 0);
  for (;;) {
    StepOverItemTail(job);
    if (job.readPosition >= job.streamEnd) break;
    WalkElement(job);
  }
  // The end of the paragraph, also inside open items: their ">" is not
  // written and their frames are dropped.
  PutLineEnd(job);
  PutLineEnd(job);
}

}  // namespace tagtext
