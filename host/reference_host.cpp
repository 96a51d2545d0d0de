/*
 * Plays the part of a host application: it fills a table of callbacks, runs import and export jobs
 * against it and keeps what the jobs deliver. Each entry call marks this host as the one in call
 * on the thread and goes to the owned job object if there is one, otherwise to the module's
 * functions. The callbacks then find the host through that mark, answer from its settings and
 * write into its record. Whole-job calls gather everything in one record, while the streaming
 * forms hold one paragraph at a time so that long jobs don't accumulate.
 */
#include "host/reference_host.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "host/notation.h"

namespace tagtext::host {

namespace {
// The slots that take no context (the quotes, the status word, the object
// texts, ...) reach the host that made the call into the module on this
// thread. It is set before every such call and holds no state of a job, so
// hosts on different threads, or interleaved on one, each answer their own.
thread_local ReferenceHost* hostInCall = nullptr;

// One call into the module: this host answers for its length, and the one
// before answers again after it (a host whose callback runs another host's
// job, as an import that exports each paragraph it delivers).
class InCall {
 public:
  // The old pointer is saved before the body overwrites it, so nested calls unwind like a stack:
  // when host A's import runs host B's export, the pointer goes A, B, then A again.
  explicit InCall(ReferenceHost* host) : saved_(hostInCall) { hostInCall = host; }
  ~InCall() { hostInCall = saved_; }
  // A copy would restore the saved pointer a second time, at the wrong moment.
  InCall(const InCall&) = delete;
  InCall& operator=(const InCall&) = delete;

 private:
  ReferenceHost* saved_;
};
}  // namespace

std::vector<HostFont> HostSettings::DefaultFonts() {
  return {
      {"Times", 1, 101, 1},
      {"Helvetica", 2, 102, 1},
      {"Courier", 3, 103, 1},
      {"Symbol", 4, 104, 2},  // a font of another character set
  };
}

// A number outside 0 to 3 has no entry here, which makes GetColourByIndex leave the caller's
// record alone.
std::map<int32_t, ColourRecord> HostSettings::DefaultPalette() {
  std::map<int32_t, ColourRecord> palette;
  palette[0] = ColourRecord{0, 5, 0, {0, 0, 0, 0}};    // no colour
  palette[1] = ColourRecord{3, 5, 0, {0, 0, 0, 255}};  // black
  palette[2] = ColourRecord{5, 5, 0, {0, 0, 255, 0}};  // red, components in code order
  palette[3] = ColourRecord{3, 5, 0, {255, 0, 0, 0}};  // cyan
  return palette;
}

// Static functions, because the table holds plain function pointers. They need a host in call on
// this thread, set by InCall or by Activate, since H() dereferences the pointer directly.
struct Callbacks {
  static ReferenceHost& H() { return *hostInCall; }
  // Streaming jobs switch recording off, so the list of calls doesn't grow with their length.
  static void Log(const char* name) {
    if (H().recording_) H().calls_.emplace_back(name);
  }

  // Handles count from 1, so 0 never names a paragraph. With a sink, the third call finds
  // delivered at 2, passes paragraph 2 to the sink and returns 3. The last paragraph has no
  // successor to push it out, so the streaming Import delivers it after the job.
  static intptr_t TAGTEXT_CALL NewParagraph(intptr_t, const char* tag, const char* label) {
    Log("NewParagraph");
    ReferenceHost& h = H();
    if (h.sink_ != nullptr) {
      // The one before is complete: the module fills one paragraph at a time.
      if (h.record_.delivered > 0) (*h.sink_)(h.current_);
      // A fresh object keeps the stream, table flag and textPut of the paragraph before from
      // leaking into this one.
      h.current_ = DeliveredParagraph{};
      h.current_.tagName = tag != nullptr ? tag : "";
      h.current_.labelText = label != nullptr ? label : "";
      return static_cast<intptr_t>(++h.record_.delivered);
    }
    auto& p = h.record_.paragraphs.emplace_back();
    p.tagName = tag != nullptr ? tag : "";
    p.labelText = label != nullptr ? label : "";
    return static_cast<intptr_t>(h.record_.paragraphs.size());  // handle = index + 1
  }
  // With a sink only the newest handle is valid, as earlier paragraphs are already gone. Otherwise
  // handle 2 gives index 1, and a handle past the count gives null. Callers use the pointer within
  // the same callback, because the next NewParagraph may overwrite what it points at.
  static DeliveredParagraph* ByHandle(intptr_t handle) {
    ReferenceHost& h = H();
    if (h.sink_ != nullptr)
      return handle >= 1 && static_cast<size_t>(handle) == h.record_.delivered ? &h.current_
                                                                               : nullptr;
    auto& all = h.record_.paragraphs;
    if (handle < 1 || static_cast<size_t>(handle) > all.size()) return nullptr;
    return &all[static_cast<size_t>(handle) - 1];
  }
  static int32_t TAGTEXT_CALL PutParagraphText(intptr_t handle, const uint8_t* s, uint32_t n,
                                               int32_t) {
    Log("PutParagraphText");
    // The module reuses its buffer after the call: copy now.
    if (auto* p = ByHandle(handle)) {
      // A second put for the same handle replaces the first text and doesn't append to it.
      p->stream.assign(s, s + n);
      // Tells a paragraph given zero bytes from one that was given no text.
      p->textPut = true;
    }
    return 1;
  }
  static int32_t TAGTEXT_CALL SetParagraphTableFlags(intptr_t handle, uint32_t flag) {
    Log("SetParagraphTableFlags");
    if (auto* p = ByHandle(handle)) p->tableFlag = flag;
    return 1;
  }
  static int32_t TAGTEXT_CALL OpenDouble() {
    Log("GetOpenDoubleQuote");
    return H().settings_.openDoubleQuote;
  }
  static int32_t TAGTEXT_CALL CloseDouble() {
    Log("GetCloseDoubleQuote");
    return H().settings_.closeDoubleQuote;
  }
  static int32_t TAGTEXT_CALL OpenSingle() {
    Log("GetOpenSingleQuote");
    return H().settings_.openSingleQuote;
  }
  static int32_t TAGTEXT_CALL CloseSingle() {
    Log("GetCloseSingleQuote");
    return H().settings_.closeSingleQuote;
  }
  static int32_t TAGTEXT_CALL Dash() {
    Log("GetDashCharacter");
    return H().settings_.dash;
  }
  static int32_t TAGTEXT_CALL OnJobStart(intptr_t) {
    Log("OnJobStart");
    return 1;
  }
  static uint32_t TAGTEXT_CALL ReportItemFlags(uint32_t flags) {
    Log("ReportItemFlags");
    if (H().recording_) H().record_.reportedItemFlags.push_back(flags);
    return flags;
  }
  // Lends the address of the member itself, so what is written through it is what Import and
  // Export read back as the status.
  static uint32_t* TAGTEXT_CALL GetStatusWord() {
    Log("GetStatusWord");
    return &H().statusWord_;
  }
  static uint32_t* TAGTEXT_CALL GetFlagsWord() {
    Log("GetFlagsWord");
    return &H().flagsWord_;
  }
  static const char* TAGTEXT_CALL GetDefaultTagName() {
    Log("GetDefaultTagName");
    return H().settings_.defaultTagName.c_str();
  }
  static uint32_t TAGTEXT_CALL GetOptions() {
    Log("GetOptions");
    return H().settings_.options;
  }
  // The match is exact, including case, and the first entry wins among duplicates. Ids are
  // returned as they stand, so -1 marks a miss.
  static int32_t TAGTEXT_CALL FindFontByName(const char* name, intptr_t) {
    Log("FindFontByName");
    for (const auto& f : H().settings_.fonts)
      if (f.name == name) return f.id;
    return -1;
  }
  static int32_t TAGTEXT_CALL FindFontByNumber(int32_t number, intptr_t) {
    Log("FindFontByNumber");
    for (const auto& f : H().settings_.fonts)
      if (f.number == number) return f.id;
    return -1;
  }
  static int32_t TAGTEXT_CALL GetFontName(intptr_t, int32_t id, char* buffer64) {
    Log("GetFontName");
    for (const auto& f : H().settings_.fonts)
      if (f.id == id) {
        // Names longer than 63 bytes are cut, leaving room for the closing zero in the 64-byte
        // buffer.
        std::snprintf(buffer64, 64, "%s", f.name.c_str());
        return 1;
      }
    buffer64[0] = '\0';  // an unknown id has an empty name
    return 0;
  }
  static int32_t TAGTEXT_CALL GetColourByIndex(int32_t number, ColourRecord* colour, intptr_t) {
    Log("GetColourByIndex");
    auto it = H().settings_.palette.find(number);
    if (it != H().settings_.palette.end()) *colour = it->second;  // unknown: left as passed
    // The result is 1 for an unknown number too, so it can't be used to detect one.
    return 1;
  }
  static int32_t TAGTEXT_CALL GetTagCharSet(intptr_t, const char* tag) {
    Log("GetTagCharSet");
    // A tag without its own entry gets the general character set from the settings.
    auto it = H().settings_.tagCharSets.find(tag != nullptr ? tag : "");
    return it != H().settings_.tagCharSets.end() ? it->second : H().settings_.tagCharSet;
  }
  static int32_t TAGTEXT_CALL GetFontCharSet(intptr_t, int32_t id) {
    Log("GetFontCharSet");
    for (const auto& f : H().settings_.fonts)
      if (f.id == id) return f.charSet;
    return 0;
  }
  // Each loan is a separate copy, so lending one key twice gives two pointers that are returned
  // separately. The container must not move its strings when it grows, because short texts can
  // live inside the string object and their pointers would break.
  static const char* Lend(const std::map<uint32_t, std::string>& texts, uint32_t key) {
    auto it = texts.find(key);
    if (it == texts.end()) {
      if (H().settings_.missingTextsAreNull) return nullptr;
      H().lentTexts_.emplace_back();
    } else {
      H().lentTexts_.push_back(it->second);
    }
    return H().lentTexts_.back().c_str();
  }
  static const char* TAGTEXT_CALL GetObjectText(uint32_t handle) {
    Log("GetObjectText");
    return Lend(H().settings_.objectTexts, handle);
  }
  static const char* TAGTEXT_CALL GetReferenceText(const uint8_t* bytes) {
    Log("GetReferenceText");
    // The key is little-endian: bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513. Widening before the shift
    // keeps a high last byte out of the sign bit.
    uint32_t key = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                   (static_cast<uint32_t>(bytes[2]) << 16) |
                   (static_cast<uint32_t>(bytes[3]) << 24);
    return Lend(H().settings_.referenceTexts, key);
  }
  // Serves object and reference texts alike, and compares addresses, not contents. With A, B and C
  // lent, returning B drops nothing, then C leaves from the back and A from the front. B stays
  // until an export ends and clears the list.
  static int32_t TAGTEXT_CALL ReleaseText(const char* text) {
    Log("ReleaseText");
    // A job of any length lends texts without end: drop the one returned
    // when it stands at either end, which leaves the others where they are.
    auto& lent = H().lentTexts_;
    if (!lent.empty() && lent.back().c_str() == text) {
      lent.pop_back();
    } else if (!lent.empty() && lent.front().c_str() == text) {
      lent.pop_front();
    }
    return 1;
  }
};

ReferenceHost::ReferenceHost(HostSettings settings, FilterModule module)
    : settings_(std::move(settings)), module_(module) {
  Wire();
}

ReferenceHost::ReferenceHost(HostSettings settings, std::unique_ptr<ModuleJobs> jobs)
    : settings_(std::move(settings)), jobs_(std::move(jobs)) {
  Wire();
}

// Runs after settings_ is initialised, as it copies the starting status and flags from there. The
// callbacks ignore the context value and rely on hostInCall.
void ReferenceHost::Wire() {
  table_.hostContext = reinterpret_cast<intptr_t>(this);
  table_.NewParagraph = &Callbacks::NewParagraph;
  table_.PutParagraphText = &Callbacks::PutParagraphText;
  table_.GetOpenDoubleQuote = &Callbacks::OpenDouble;
  table_.GetCloseDoubleQuote = &Callbacks::CloseDouble;
  table_.GetOpenSingleQuote = &Callbacks::OpenSingle;
  table_.GetCloseSingleQuote = &Callbacks::CloseSingle;
  table_.GetDashCharacter = &Callbacks::Dash;
  table_.OnJobStart = &Callbacks::OnJobStart;
  table_.ReportItemFlags = &Callbacks::ReportItemFlags;
  table_.GetStatusWord = &Callbacks::GetStatusWord;
  table_.FindFontByName = &Callbacks::FindFontByName;
  table_.GetFontName = &Callbacks::GetFontName;
  table_.GetColourByIndex = &Callbacks::GetColourByIndex;
  table_.GetTagCharSet = &Callbacks::GetTagCharSet;
  table_.GetFontCharSet = &Callbacks::GetFontCharSet;
  table_.GetFlagsWord = &Callbacks::GetFlagsWord;
  table_.GetDefaultTagName = &Callbacks::GetDefaultTagName;
  table_.FindFontByNumber = &Callbacks::FindFontByNumber;
  table_.GetOptions = &Callbacks::GetOptions;
  table_.SetParagraphTableFlags = &Callbacks::SetParagraphTableFlags;
  table_.GetObjectText = &Callbacks::GetObjectText;
  table_.ReleaseObjectText = &Callbacks::ReleaseText;
  table_.GetReferenceText = &Callbacks::GetReferenceText;
  table_.ReleaseReferenceText = &Callbacks::ReleaseText;
  statusWord_ = settings_.initialStatus;
  flagsWord_ = settings_.initialFlags;
}

ReferenceHost::~ReferenceHost() {
  jobs_.reset();  // an export still open writes its last block with this host in call
  // Activate has nothing to undo it, so a host that goes away must not leave its address behind.
  // Another host's pointer is kept.
  if (hostInCall == this) hostInCall = nullptr;
}

// Unlike InCall this restores nothing: the host stays current until something else changes the
// pointer.
void ReferenceHost::Activate() { hostInCall = this; }

int32_t ReferenceHost::ImportInit(const char* path) {
  InCall call(this);
  return jobs_ ? jobs_->ImportInit(path, &table_) : module_.importInit(path, &table_);
}
int32_t ReferenceHost::ImportData() {
  InCall call(this);
  return jobs_ ? jobs_->ImportData() : module_.importData();
}
int32_t ReferenceHost::ImportExit() {
  InCall call(this);
  return jobs_ ? jobs_->ImportExit() : module_.importExit();
}
int32_t ReferenceHost::ExportInit(const char* path) {
  InCall call(this);
  return jobs_ ? jobs_->ExportInit(path, &table_) : module_.exportInit(path, &table_);
}
// The module gets no stream length, so the stream must carry its own end. The pointers are
// borrowed from `p` for this call.
int32_t ReferenceHost::ExportData(const ExportInput& p) {
  InCall call(this);
  const char* label = p.labelText.c_str();
  const char* tag = p.tagName.c_str();
  return jobs_ ? jobs_->ExportData(label, tag, p.stream.data(), p.tableFlags)
               : module_.exportData(label, tag, p.stream.data(), p.tableFlags);
}
int32_t ReferenceHost::ExportExit() {
  InCall call(this);
  return jobs_ ? jobs_->ExportExit() : module_.exportExit();
}

HostServices* ReferenceHost::services() {
  Activate();
  return &table_;
}

// ImportExit runs even after a failed init, and the two words are read after it so that changes
// made while closing are included.
ImportRecord ReferenceHost::Import(const std::string& path) {
  record_ = ImportRecord{};
  statusWord_ = settings_.initialStatus;
  flagsWord_ = settings_.initialFlags;
  record_.initResult = ImportInit(path.c_str());
  if (record_.initResult != 0) ImportData();
  ImportExit();
  record_.status = statusWord_;
  record_.flags = flagsWord_;
  return record_;
}

// Holds one status per input in input order, or none if init fails.
ExportRecord ReferenceHost::Export(const std::string& path,
                                   const std::vector<ExportInput>& paragraphs) {
  ExportRecord out;
  statusWord_ = settings_.initialStatus;
  flagsWord_ = settings_.initialFlags;
  out.initResult = ExportInit(path.c_str());
  if (out.initResult != 0) {
    for (const auto& p : paragraphs) {
      ExportData(p);
      out.statusAfterParagraph.push_back(statusWord_);
    }
  }
  ExportExit();
  out.statusAtExit = statusWord_;
  lentTexts_.clear();
  return out;
}

// The sink is borrowed for this call only. Of three paragraphs, NewParagraph hands over two and
// the line after the job hands over the third. The returned record carries the count in
// `delivered`, with no stored paragraphs.
ImportRecord ReferenceHost::Import(const std::string& path, const ParagraphSink& deliver) {
  recording_ = false;
  sink_ = &deliver;
  ImportRecord out = Import(path);
  if (out.delivered > 0) deliver(current_);
  current_ = DeliveredParagraph{};
  sink_ = nullptr;
  recording_ = true;
  return out;
}

// Recording stays off until EndExport, which is therefore needed after a failed start as well.
bool ReferenceHost::BeginExport(const std::string& path) {
  recording_ = false;
  exportRecord_ = ExportRecord{};
  statusWord_ = settings_.initialStatus;
  flagsWord_ = settings_.initialFlags;
  exportRecord_.initResult = ExportInit(path.c_str());
  return exportRecord_.initResult != 0;
}

uint32_t ReferenceHost::ExportParagraph(const ExportInput& p) {
  // After a failed init the module isn't called, and the status is returned as it stands.
  if (exportRecord_.initResult == 0) return statusWord_;
  ExportData(p);
  return statusWord_;
}

ExportRecord ReferenceHost::EndExport() {
  ExportExit();
  exportRecord_.statusAtExit = statusWord_;
  // Cleared only after ExportExit, since the job may still read lent texts while closing.
  lentTexts_.clear();
  recording_ = true;
  return exportRecord_;
}

// Lengthens the stream by kStreamEndPadding end-of-paragraph codes, so a reader that looks past
// the last byte meets an end code.
void PadStreamEnd(std::vector<uint8_t>& stream) {
  stream.insert(stream.end(), kStreamEndPadding, stream::kEndOfParagraph);
}

// A file that can't be opened leaves `bytes` untouched, while a read error returns false with the
// part read so far. A file of 70000 bytes arrives as 65536 and then 4464.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return false;
  bytes.clear();
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) bytes.append(chunk, n);
  // fread returns 0 both at the end and on an error, and only ferror tells them apart.
  return std::ferror(f.get()) == 0;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!f) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return false;
  // The deleter discards the result of fclose, so flushing here is what lets a late write error
  // reach the caller.
  return std::fflush(f.get()) == 0;
}

}  // namespace tagtext::host
