#include "host/frame_parser.h"

#include <vector>

#include "stream/stream.h"

namespace tagtext::host {

using namespace tagtext::stream;

void ParseFrames(const uint8_t* s, size_t n, FrameVisitor& visitor, size_t maxDepth) {
  struct Open {
    FrameHead head;
    bool reached = false;  // the walk has passed its counted end
  };
  std::vector<Open> open;  // a stream may hold thousands of nested items: no recursion
  size_t pos = 0;
  while (pos < n) {
    Open* f = open.empty() ? nullptr : &open.back();
    auto atCountedEnd = [&](size_t p) {
      return f != nullptr && !f->reached && p == f->head.countedEnd;
    };
    if (atCountedEnd(pos)) {
      f->reached = true;
      visitor.CountedEnd(f->head, pos);
    }
    const uint8_t b = s[pos];
    if (b >= 32 || b == 0) {
      const bool text = b >= 32;
      // A run ends at the open frame's counted end while the walk has not
      // passed it; bounding the run there keeps the loop to one test a byte.
      size_t limit = n;
      if (f != nullptr && !f->reached && f->head.countedEnd > pos && f->head.countedEnd < n)
        limit = f->head.countedEnd;
      size_t end = pos + 1;
      if (text) {
        while (end < limit && s[end] >= 32) ++end;
      } else {
        while (end < limit && s[end] == 0) ++end;
      }
      if (text) {
        visitor.Text(s + pos, end - pos);
      } else {
        visitor.Zeros(end - pos);
      }
      pos = end;
      continue;
    }
    if (b == kItemEnd && f != nullptr) {
      visitor.CloseItem(f->head, true, pos + 1);
      open.pop_back();
      ++pos;
      continue;
    }
    if (b == kRecord && pos + kRecordSize <= n) {
      visitor.Record(s + pos);
      pos += kRecordSize;
      continue;
    }
    if (b == kObjectReference && f != nullptr && pos == f->head.codePos + 1 &&
        HasTrait(f->head.code, kMayHoldObject) && pos + kObjectReferenceSize <= n) {
      visitor.Object(Load32(s + pos + 1));
      pos += kObjectReferenceSize;
      continue;
    }
    if (b == kItemBegin && pos + kItemHeadSize <= n && open.size() < maxDepth) {
      FrameHead head{};
      head.begin = pos;
      head.codePos = pos + kItemCodeOffset;
      head.code = s[head.codePos];
      head.length = Load16(s + pos + 1);
      head.countedEnd = head.codePos + head.length;
      visitor.OpenItem(head);
      open.push_back({head});
      pos += kItemHeadSize;
      continue;
    }
    visitor.Byte(b);
    ++pos;
  }
  while (!open.empty()) {
    visitor.CloseItem(open.back().head, false, n);
    open.pop_back();
  }
}

}  // namespace tagtext::host
