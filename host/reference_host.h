// The reference host: plays the host's part for the filter module. It fills a
// HostServices table from its settings, drives import and export jobs through
// the six entry points, and records everything the module hands it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stream/findings.h"
#include "tagtext/host_services.h"

namespace tagtext::host {

// The six entry points, as a host reaches them: linked, or resolved from a
// loaded library.
struct FilterModule {
  int32_t(TAGTEXT_CALL* importInit)(const char*, HostServices*) = nullptr;
  int32_t(TAGTEXT_CALL* importData)(void) = nullptr;
  int32_t(TAGTEXT_CALL* importExit)(void) = nullptr;
  int32_t(TAGTEXT_CALL* exportInit)(const char*, HostServices*) = nullptr;
  int32_t(TAGTEXT_CALL* exportData)(const char*, const char*, const uint8_t*, uint32_t) = nullptr;
  int32_t(TAGTEXT_CALL* exportExit)(void) = nullptr;
};

// The module linked into this program (host/linked_module.cpp).
FilterModule LinkedFilterModule();

// One host's own pair of jobs, called as the entry points are. A host that
// has them shares nothing with any other host, so hosts on different threads
// run side by side; one that has none goes through the six entry points and
// their one default job.
class ModuleJobs {
 public:
  virtual ~ModuleJobs() = default;
  virtual int32_t ImportInit(const char* path, HostServices* host) = 0;
  virtual int32_t ImportData() = 0;
  virtual int32_t ImportExit() = 0;
  virtual int32_t ExportInit(const char* path, HostServices* host) = 0;
  virtual int32_t ExportData(const char* labelText, const char* tagName, const uint8_t* stream,
                             uint32_t tableFlags) = 0;
  virtual int32_t ExportExit() = 0;
  virtual void SetFindingSink(FindingSink sink, void* context) = 0;
};

// A fresh pair of jobs over the module linked in (host/own_jobs.cpp).
std::unique_ptr<ModuleJobs> OwnJobs();

struct HostFont {
  std::string name;
  int32_t number;  // for "F" codes with a number
  int32_t id;      // what FindFont* return and GetFontName takes
  int32_t charSet;
};

struct HostSettings {
  std::string defaultTagName = "Body Text";
  // The host's 8-bit character set is Windows-1252.
  int32_t openDoubleQuote = 147;
  int32_t closeDoubleQuote = 148;
  int32_t openSingleQuote = 145;
  int32_t closeSingleQuote = 146;
  int32_t dash = 150;
  int32_t tagCharSet = 1;                      // every tag not listed below
  std::map<std::string, int32_t> tagCharSets;  // by the tag name as the module passes it
  std::vector<HostFont> fonts = DefaultFonts();
  // Colour number -> record. Number 0 is no colour (model 0): the export
  // writes "no colour" as C255 and the import asks for colour 0 on reading it.
  std::map<int32_t, ColourRecord> palette = DefaultPalette();
  uint32_t options = 0;
  uint32_t initialStatus = 0;
  uint32_t initialFlags = 0;
  std::map<uint32_t, std::string> objectTexts;     // by object handle
  std::map<uint32_t, std::string> referenceTexts;  // by the handle's 4 bytes, read little-endian
  bool missingTextsAreNull = true;                 // no text for a handle: return no string at all

  static std::vector<HostFont> DefaultFonts();
  static std::map<int32_t, ColourRecord> DefaultPalette();
};

// Parses the compact settings notation used by the case tables: words
// separated by blanks, for example
//   plain doubled default-tag="Body Text" tag-charset=0 tag-charset[Heading]=0
//   quotes=147,148,145,146 dash=150 status=4 flags=0x1234 no-fonts
//   font=Name/number/id/charset colour[3]=3/5/20:0,128,255,10
//   object[7]="text" reference[9]="text" empty-texts
bool ParseHostSettings(const std::string& text, HostSettings& settings, std::string* error);

struct DeliveredParagraph {
  std::string tagName;
  std::string labelText;
  uint32_t tableFlag = 0;
  bool textPut = false;
  std::vector<uint8_t> stream;
};

struct ImportRecord {
  int32_t initResult = 0;
  std::vector<DeliveredParagraph> paragraphs;
  std::vector<uint32_t> reportedItemFlags;  // one per scanned paragraph
  uint32_t status = 0;
  uint32_t flags = 0;
  size_t delivered = 0;  // paragraphs handed to a sink (Import with a sink only)
};

struct ExportInput {
  std::string labelText;
  std::string tagName;
  std::vector<uint8_t> stream;  // ends with the end-of-paragraph code
  uint32_t tableFlags = 0;
};

struct ExportRecord {
  int32_t initResult = 0;
  std::vector<uint32_t> statusAfterParagraph;
  uint32_t statusAtExit = 0;
};

class ReferenceHost {
 public:
  explicit ReferenceHost(HostSettings settings = {}, FilterModule module = LinkedFilterModule());
  // A host with jobs of its own (OwnJobs()), for hosts side by side.
  ReferenceHost(HostSettings settings, std::unique_ptr<ModuleJobs> jobs);
  ~ReferenceHost();
  ReferenceHost(const ReferenceHost&) = delete;
  ReferenceHost& operator=(const ReferenceHost&) = delete;

  // A whole import job: Init, Data, Exit.
  ImportRecord Import(const std::string& path);
  // A whole export job: Init, one Data per paragraph, Exit.
  ExportRecord Export(const std::string& path, const std::vector<ExportInput>& paragraphs);

  // A whole import job that hands each paragraph to `deliver` once it is
  // complete (at the next paragraph or at the end of the job) instead of
  // keeping it. Neither the host calls nor the item flags are recorded, so
  // memory stays flat whatever the file; the record's paragraphs stay empty
  // and `delivered` counts them.
  using ParagraphSink = std::function<void(DeliveredParagraph&)>;
  ImportRecord Import(const std::string& path, const ParagraphSink& deliver);

  // An export job paragraph by paragraph, recording nothing per paragraph:
  // BeginExport (false when Init refused; EndExport must still follow),
  // ExportParagraph for each (the status word after it), EndExport.
  bool BeginExport(const std::string& path);
  uint32_t ExportParagraph(const ExportInput& paragraph);
  ExportRecord EndExport();

  // Where the findings of this host's jobs go (FindingCollector sets it):
  // its own jobs' sink, or without them the default job's.
  void SetFindingSink(FindingSink sink, void* context);

  // For tests that drive the entry points themselves.
  HostServices* services();
  const HostSettings& settings() const { return settings_; }
  ImportRecord& importRecord() { return record_; }
  uint32_t& statusWord() { return statusWord_; }
  uint32_t& flagsWord() { return flagsWord_; }
  // Every host call, by slot name, in order.
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  friend struct Callbacks;
  HostSettings settings_;
  FilterModule module_;
  std::unique_ptr<ModuleJobs> jobs_;  // null: the entry points
  HostServices table_{};
  ImportRecord record_;
  uint32_t statusWord_ = 0;
  uint32_t flagsWord_ = 0;
  std::vector<std::string> calls_;
  std::deque<std::string> lentTexts_;  // stable addresses until released
  bool recording_ = true;              // false: calls and per-paragraph results are not kept
  const ParagraphSink* sink_ = nullptr;
  DeliveredParagraph current_;  // with a sink: the paragraph being delivered
  ExportRecord exportRecord_;
  void Activate();
  void Wire();
  int32_t ImportInit(const char* path);
  int32_t ImportData();
  int32_t ImportExit();
  int32_t ExportInit(const char* path);
  int32_t ExportData(const ExportInput& paragraph);
  int32_t ExportExit();
};

// The module finds the end of a stream by its end-of-paragraph code,
// stepping over records, item heads and object references whole. A host
// that hands on bytes it did not build itself (the tool, from a document)
// appends this many end codes more, so that an element the end code cuts is
// still read within the stream.
inline constexpr size_t kStreamEndPadding = 36 + 5;  // a record and an object reference
void PadStreamEnd(std::vector<uint8_t>& stream);

// Little helpers for tools and tests.
bool ReadWholeFile(const std::string& path, std::string& bytes);
bool WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace tagtext::host
