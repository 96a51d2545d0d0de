/*
 * Gathers findings in a list: the constructor sets a captureless lambda as the sink with this
 * object as its context, and the lambda calls Add.
 */
#include "host/finding_collector.h"

#include "filter/findings_channel.h"

namespace tagtext::host {

FindingCollector::FindingCollector() {
  SetFindingSink([](void* self, const Finding& f) { static_cast<FindingCollector*>(self)->Add(f); },
                 this);
}

FindingCollector::~FindingCollector() { SetFindingSink(nullptr, nullptr); }

void FindingCollector::Add(const Finding& f) {
  RawFinding r;
  r.code = static_cast<uint16_t>(f.code);
  r.fileOffset = f.fileOffset;
  r.paragraph = f.paragraph;
  r.streamOffset = f.streamOffset;
  r.count = f.count;
  // A null pointer leaves bytes empty; otherwise byteCount bytes are copied, zeros included.
  if (f.bytes != nullptr) r.bytes.assign(reinterpret_cast<const char*>(f.bytes), f.byteCount);
  r.place = static_cast<uint8_t>(f.place);
  r.textOffset = f.textOffset;
  findings_.push_back(std::move(r));
}

}  // namespace tagtext::host
