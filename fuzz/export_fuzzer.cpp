// Fuzz target "export": the input becomes a sequence of paragraphs handed to
// an export job through the entry points. Each stream is built from the
// input's bytes and ended with 25; attribute records, item heads and the
// object references of items 6 and 7 are kept whole, everything else (item lengths and codes, item
// ends, nesting, unknown codes, stray 25s) is left as it comes. Streams, tag names and labels each
// live in an allocation of exactly their size, so that any read past them is caught.
//
// Input: one byte of host answers (1 plain, 2 doubled angle brackets, 4 an
// empty text for unknown objects instead of none, 8 status word 4 at the
// start), then per paragraph: a table-flag byte, a tag name, a label (each
// a length byte, the bytes; a length from 200 up repeats the next byte
// (length - 199) * 50 times), a 16-bit stream length and the stream bytes.
// With bit 16 of the first byte set, the same job runs again on the
// straightforward paths and must write the same file.
//
// With bit 32 set, streams are taken as they come, so a record, item head or
// object reference may be cut anywhere, the last one by the end code; the
// stream then gets the tool's padding of end codes and lies right before a
// page the process may not touch: the export must read nothing past the
// padding.
//
// With bit 64 set, the byte after it sets the size of the file's blocks
// (1 to 256 bytes instead of 65,527), so that the blocks cut the pieces the
// export writes at every place; the two paths must make the same writes.
//
// Every finding the export reports must name the paragraph being written and
// a place inside the text it names; the fast and the straightforward paths
// must report the same findings.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "export/output_writer.h"
#include "fuzz/fuzz_support.h"
#include "host/reference_host.h"
#include "platform/fast_paths.h"
#include "stream/findings_channel.h"
#include "stream/stream.h"
#include "tagtext/filter_api.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

char* ExactString(Input& in, size_t unit) {
  size_t length = in.Byte();
  std::string text;
  if (length >= 200) {
    char c = static_cast<char>(in.Byte());
    text.assign((length - 199) * unit, c != '\0' ? c : 'x');
  } else {
    size_t n = length < in.size - in.at ? length : in.size - in.at;
    text.assign(reinterpret_cast<const char*>(in.data + in.at), n);
    in.at += n;
  }
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);  // an inner NUL simply ends it early
  return out;
}

uint32_t TableFlags(uint8_t choice) {
  uint8_t k = choice & 15;
  if (k >= 1 && k <= 9) return tagtext::stream::kTableTags[k - 1].flag;
  if (k == 10)
    return TAGTEXT_TABLE_ROW_BEGIN | TAGTEXT_TABLE_CELL_BEGIN;  // two bits: no line at all
  if (k == 11) return static_cast<uint32_t>(choice) << 11;
  return 0;
}

// The pieces a reader takes whole: a record, an item head, and the object
// reference at the start of an item 6 or 7 (a 6 anywhere else is a one-byte
// code, and the bytes after it keep their own roles). One that would not fit
// before the end is left out; every other byte is free.
std::vector<uint8_t> Stream(Input& in, bool cutElements) {
  using namespace tagtext::stream;
  size_t want = in.Byte();
  want |= static_cast<size_t>(in.Byte()) << 8;
  size_t n = want < in.size - in.at ? want : in.size - in.at;
  const uint8_t* raw = in.data + in.at;
  in.at += n;
  if (cutElements) {  // every byte as it comes, then the end code and the tool's padding
    std::vector<uint8_t> cut(raw, raw + n);
    cut.push_back(kEndOfParagraph);
    tagtext::host::PadStreamEnd(cut);
    return cut;
  }
  std::vector<uint8_t> out;
  out.reserve(n + 1);
  bool referenceMayFollow = false;  // the last piece written is the head of an item 6 or 7
  for (size_t j = 0; j < n;) {
    uint8_t b = raw[j];
    size_t whole = b == kRecord ? kRecordSize : b == kItemBegin ? kItemHeadSize : 1;
    if (b == kObjectReference && referenceMayFollow) whole = kObjectReferenceSize;
    if (j + whole > n) {
      ++j;
      continue;
    }
    out.insert(out.end(), raw + j, raw + j + whole);
    referenceMayFollow = b == kItemBegin && HasTrait(raw[j + kItemCodeOffset], kMayHoldObject);
    j += whole;
  }
  out.push_back(kEndOfParagraph);
  return out;
}

tagtext::host::HostSettings ExportSettings(uint8_t choice) {
  tagtext::host::HostSettings s;
  if (choice & 1) s.options |= TAGTEXT_OPTION_PLAIN;
  if (choice & 2) s.options |= TAGTEXT_OPTION_DOUBLED_BRACKETS;
  if (choice & 4) s.missingTextsAreNull = false;
  if (choice & 8) s.initialStatus = TAGTEXT_STATUS_CUT;
  const std::string longText(150, 'o');  // cut by the wrap rule at any character
  const std::string texts[] = {"", "object", "a <b> @c", longText};
  for (uint32_t handle = 0; handle < 8; ++handle) {
    s.objectTexts[handle] = texts[handle % 4];
    s.referenceTexts[handle] = texts[(handle + 1) % 4];
  }
  return s;
}

// What the finding sink checks each finding against: the paragraph being
// written and the sizes of its texts.
struct FindingCheck {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t paragraph = 0;
  size_t streamSize = 0, tagLength = 0, labelLength = 0;
  bool record = false;  // keep every finding in `seen`, one line each
  std::string seen;
};
FindingCheck findingCheck;

void CheckFinding(void*, const tagtext::Finding& f) {
  using tagtext::ExportPlace;
  FindingCheck& c = findingCheck;
  const bool inText = f.place == ExportPlace::kTagName || f.place == ExportPlace::kLabel;
  const size_t limit = f.place == ExportPlace::kTagName ? c.tagLength
                       : f.place == ExportPlace::kLabel ? c.labelLength
                                                        : c.streamSize;
  const size_t offset = inText ? f.textOffset : f.streamOffset;
  const bool sound =
      f.paragraph == c.paragraph && (f.byteCount == 0 || f.bytes != nullptr) && offset < limit;
  if (sound && !c.record) return;  // nothing to keep, nothing wrong: no line to build
  // The line goes straight onto the kept text: a tag name of a few thousand
  // unsayable bytes gives as many findings, and lines built of temporary
  // strings, or by a printf, cost most of a run.
  const size_t from = c.seen.size();
  auto put = [](std::string& out, const char* text, uint64_t value) {
    char digits[24];
    out += text;
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  put(c.seen, "finding ", static_cast<uint64_t>(f.code));
  put(c.seen, " paragraph ", f.paragraph);
  put(c.seen, " place ", static_cast<uint64_t>(f.place));
  put(c.seen, " at ", offset);
  if (!sound)
    tagtext::fuzz::Fail(c.seen.substr(from) + ": paragraph " + std::to_string(c.paragraph) +
                            " is written, its text holds " + std::to_string(limit) + " bytes",
                        c.data, c.size);
  c.seen += '\n';
}

// One whole export job over the input; returns the file written, and its
// findings in `findings`.
std::string RunExport(const uint8_t* data, size_t size, std::string& findings) {
  using namespace tagtext;
  findingCheck = FindingCheck{};
  findingCheck.data = data;
  findingCheck.size = size;
  findingCheck.record = size > 0 && (data[0] & 16) != 0;  // compared between the two paths
  SetFindingSink(&CheckFinding, nullptr);
  Input in{data, size};
  const uint8_t choice = in.Byte();
  const bool cutElements = (choice & 32) != 0;
  SetExportBlockSizeForTesting((choice & 64) != 0 ? in.Byte() + 1u : 0);
  ResetExportWritesForTesting();
  host::HostSettings settings = ExportSettings(choice);
  static const std::string path = fuzz::ScratchFile("export.txt");
  host::ReferenceHost h(settings);
  HostServices* table = h.services();
  if (FilterExportInit(path.c_str(), table) != 1)
    fuzz::Fail("the export job did not start", data, size);
  bool rawLabelBytes = false;  // a label goes out raw, as the import reads it back
  while (in.More()) {
    uint32_t flags = TableFlags(in.Byte());
    char* tag = ExactString(in, 50);
    char* label = ExactString(in, 100);
    std::vector<uint8_t> built = Stream(in, cutElements);
    if (std::getenv("TAGTEXT_FUZZ_SHOW") != nullptr) {  // for reading a finding
      std::fprintf(stderr, "paragraph flags=%u tag=%s label=%s stream:", flags, tag, label);
      for (uint8_t b : built) std::fprintf(stderr, " %u", b);
      std::fprintf(stderr, "\n");
    }
    for (const char* p = label; *p != '\0'; ++p)
      rawLabelBytes = rawLabelBytes || static_cast<unsigned char>(*p) >= 128;
    findingCheck.streamSize = built.size();
    findingCheck.tagLength = std::strlen(tag);
    findingCheck.labelLength = std::strlen(label);
    if (cutElements) {  // a read past the padding faults
      FilterExportData(label, tag, fuzz::PlaceBeforeGuardPage(built), flags);
    } else {
      uint8_t* stream = static_cast<uint8_t*>(std::malloc(built.size()));
      std::memcpy(stream, built.data(), built.size());
      FilterExportData(label, tag, stream, flags);
      std::free(stream);
    }
    std::free(label);
    std::free(tag);
    ++findingCheck.paragraph;
    if (h.statusWord() != settings.initialStatus)
      fuzz::Fail("status " + std::to_string(h.statusWord()) + " after a paragraph", data, size);
  }
  FilterExportExit();
  SetExportBlockSizeForTesting(0);
  SetFindingSink(nullptr, nullptr);
  findings = findingCheck.seen;
  if (h.statusWord() != settings.initialStatus) fuzz::Fail("status at exit", data, size);
  std::string file;
  if (!host::ReadWholeFile(path, file)) fuzz::Fail("no file written", data, size);
  for (size_t i = 0; i < file.size() && !rawLabelBytes; ++i)
    if (static_cast<unsigned char>(file[i]) >= 128)
      fuzz::Fail("byte " + std::to_string(static_cast<unsigned char>(file[i])) + " at " +
                     std::to_string(i) + " of the file: the export writes 7-bit text",
                 data, size);
  return file + "\nwrites " + std::to_string(ExportWritesForTesting());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string fastFindings, straightFindings;
  std::string fast = RunExport(data, size, fastFindings);
  if (size > 0 && (data[0] & 16) != 0) {  // the straightforward paths must write the same bytes
    tagtext::SetFastPathsForTesting(false);
    std::string straight = RunExport(data, size, straightFindings);
    tagtext::SetFastPathsForTesting(true);
    if (straight != fast)
      tagtext::fuzz::Fail(
          "the fast paths write other bytes or blocks than the straightforward paths", data, size);
    if (straightFindings != fastFindings)
      tagtext::fuzz::Fail("the fast paths report other findings than the straightforward paths",
                          data, size);
  }
  return 0;
}
