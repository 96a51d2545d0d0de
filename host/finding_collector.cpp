#include "host/finding_collector.h"

#include <algorithm>

#include "host/reference_host.h"
#include "stream/findings_channel.h"

namespace tagtext::host {

namespace {
void Collect(void* self, const Finding& f) { static_cast<FindingCollector*>(self)->Add(f); }
}  // namespace

FindingCollector::FindingCollector() { SetFindingSink(&Collect, this); }

FindingCollector::FindingCollector(ReferenceHost& host) : host_(&host) {
  host.SetFindingSink(&Collect, this);
}

FindingCollector::~FindingCollector() {
  if (host_ != nullptr) {
    host_->SetFindingSink(nullptr, nullptr);
  } else {
    SetFindingSink(nullptr, nullptr);
  }
}

// Here rather than beside the host: a host that loads the module at run time
// never sets a sink, and so never needs the linked module's.
void ReferenceHost::SetFindingSink(FindingSink sink, void* context) {
  if (jobs_) {
    jobs_->SetFindingSink(sink, context);
  } else {
    tagtext::SetFindingSink(sink, context);
  }
}

void FindingCollector::Add(const Finding& f) {
  RawFinding r;
  r.code = static_cast<uint16_t>(f.code);
  r.fileOffset = f.fileOffset;
  r.paragraph = f.paragraph;
  r.streamOffset = f.streamOffset;
  r.count = f.count;
  if (f.bytes != nullptr) r.bytes.assign(reinterpret_cast<const char*>(f.bytes), f.byteCount);
  r.place = static_cast<uint8_t>(f.place);
  r.textOffset = f.textOffset;
  if (first_ == 0 || std::find(whole_.begin(), whole_.end(), r.code) != whole_.end()) {
    findings_.push_back(std::move(r));
    return;
  }
  Latest& l = latest_[r.code];
  const uint64_t start = r.fileOffset;
  // A run of passed-over bytes spans its count; a reader may join two runs
  // that touch.
  const bool run = r.code == static_cast<uint16_t>(FindingCode::kEightBitByte) ||
                   r.code == static_cast<uint16_t>(FindingCode::kControlByte);
  const uint64_t end =
      start + (run ? std::max<uint64_t>(r.count, std::max<size_t>(r.bytes.size(), 1)) : 1);
  const bool joins = run && l.kept > 0 && start <= l.end;
  l.end = end;
  if (l.kept < first_ || joins) {
    ++l.kept;
    if (l.held) findings_.push_back(std::move(l.last));
    l.held = false;
    findings_.push_back(std::move(r));
    return;
  }
  if (l.held) ++passed_[r.code];
  l.last = std::move(r);
  l.held = true;
}

std::vector<RawFinding> FindingCollector::Take() {
  // The latest of each code after the others: its offset is the largest of its code.
  for (auto& [code, l] : latest_)
    if (l.held) findings_.push_back(std::move(l.last));
  latest_.clear();
  std::vector<RawFinding> taken;
  taken.swap(findings_);  // empty again for the next job
  return taken;
}

}  // namespace tagtext::host
