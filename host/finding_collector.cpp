#include "host/finding_collector.h"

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
  findings_.push_back(std::move(r));
}

}  // namespace tagtext::host
