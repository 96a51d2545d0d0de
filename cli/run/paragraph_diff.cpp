/*
 * Finds and prints how two tagged-text files differ once both have been through the import.
 * RunDiff loads the two sides, hands their paragraphs to CompareParagraphs and prints the
 * resulting changes as text or as one JSON object a line. CommonRuns serves twice: on whole
 * paragraphs, and on the pieces of a changed paragraph's content. Both callers append a closing
 * pair holding the two sizes, so that the stretch after the last match goes through the same loop
 * as the others. Inside, indices run from 0; a ParagraphChange holds them plus 1, so the printing
 * takes 1 off again.
 */
#include "cli/run/paragraph_diff.h"

#include <algorithm>
#include <iostream>
#include <map>

#include "cli/run/check.h"
#include "cli/support/host_text.h"
#include "host/notation.h"

namespace tagtext::tool {
namespace {

using Kind = ParagraphChange::Kind;

// The longest common subsequence of two sequences, as pairs of indices.
// Common ends are taken first; the middle by dynamic programming, or, past
// a size that would cost too much memory, as nothing in common.
template <typename T>
std::vector<std::pair<size_t, size_t>> CommonRuns(const std::vector<T>& a,
                                                  const std::vector<T>& b) {
  std::vector<std::pair<size_t, size_t>> pairs;
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) {
    pairs.emplace_back(head, head);
    ++head;
  }
  // The limit leaves out what the head took, so that no element is paired twice: for a = x x and b
  // = x, the head takes one and the tail finds nothing left in b.
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
    ++tail;
  const size_t n = a.size() - head - tail, m = b.size() - head - tail;
  // At four bytes a cell this holds the table to about 64 MiB: 4096 by 4096 elements still fit.
  constexpr size_t kMostCells = 16u << 20;
  if (n > 0 && m > 0 && n * m <= kMostCells) {
    // Cell (i, j) holds the length of the longest common subsequence of a's middle from i on and
    // b's from j on. It is filled from the end, as a cell needs those after it; the extra row and
    // column stay 0, for a side that has run out.
    std::vector<uint32_t> length((n + 1) * (m + 1), 0);
    const auto at = [&](size_t i, size_t j) -> uint32_t& { return length[i * (m + 1) + j]; };
    for (size_t i = n; i-- > 0;)
      for (size_t j = m; j-- > 0;)
        at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1
                                              : std::max(at(i + 1, j), at(i, j + 1));
    size_t i = 0, j = 0;
    // Follows the longest way from the start; on a tie a's element is skipped first.
    while (i < n && j < m) {
      if (a[head + i] == b[head + j]) {
        pairs.emplace_back(head + i, head + j);
        ++i;
        ++j;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  // Counts down so that the pairs go on rising on both sides, which the callers' loops rely on.
  for (size_t k = tail; k-- > 0;) pairs.emplace_back(a.size() - 1 - k, b.size() - 1 - k);
  return pairs;
}

// The content's notation in pieces: a quoted text cut after each blank
// (its inner text kept, quotes off), a record "{...}", any other word.
struct Piece {
  bool text = false;
  std::string value;
  bool operator==(const Piece& other) const { return text == other.text && value == other.value; }
};

// Cuts finely enough that one altered word does not mark the whole text as changed: "one two"
// gives one with its blank, then two. Blanks outside quotes are dropped, and an empty quoted text
// gives no piece.
std::vector<Piece> Pieces(const std::string& notation) {
  std::vector<Piece> pieces;
  size_t k = 0;
  while (k < notation.size()) {
    const char c = notation[k];
    if (c == ' ') {
      ++k;
    } else if (c == '"') {
      std::string word;
      for (++k; k < notation.size() && notation[k] != '"'; ++k) {
        // A backslash is kept and takes the next character with it, so an escaped quote does not
        // end the text, and Notation can put the piece back between quotes unaltered.
        if (notation[k] == '\\' && k + 1 < notation.size()) word += notation[k++];
        word += notation[k];
        if (notation[k] == ' ') {
          pieces.push_back({true, word});
          word.clear();
        }
      }
      ++k;
      if (!word.empty()) pieces.push_back({true, word});
    } else if (c == '{') {
      const size_t close = notation.find('}', k);
      const size_t end = close == std::string::npos ? notation.size() : close + 1;
      pieces.push_back({false, notation.substr(k, end - k)});
      k = end;
    } else {
      const size_t end = std::min(notation.find(' ', k), notation.size());
      pieces.push_back({false, notation.substr(k, end - k)});
      k = end;
    }
  }
  return pieces;
}

// Pieces back in notation, the text of neighbours in one quoted string.
std::string Notation(const std::vector<Piece>& pieces, size_t begin, size_t end) {
  std::string out;
  for (size_t k = begin; k < end; ++k) {
    if (pieces[k].text) {
      if (!out.empty()) out += ' ';
      out += '"';
      while (k < end && pieces[k].text) out += pieces[k++].value;
      out += '"';
      // The inner loop stopped past the last text piece; stepping back lets the for loop's own
      // step land on the piece that follows.
      --k;
    } else {
      if (!out.empty()) out += ' ';
      out += pieces[k].value;
    }
  }
  return out;
}

// Turns the gaps between common pieces into hunks. With "one two" against "one three" the first
// pieces pair as (0, 0), the closing pair is (2, 2), and the gap at 1 becomes one hunk: removed
// "two", added "three", formatting {}.
std::vector<ContentHunk> Hunks(const std::string& a, const std::string& b) {
  const std::vector<Piece> x = Pieces(a), y = Pieces(b);
  std::vector<std::pair<size_t, size_t>> common = CommonRuns(x, y);
  common.emplace_back(x.size(), y.size());
  std::vector<ContentHunk> hunks;
  size_t i = 0, j = 0;
  for (const auto& [ci, cj] : common) {
    if (ci > i || cj > j) {
      std::string formatting = "{}";
      // Looks back from the hunk's start in b for the nearest record, passing over other bare
      // words.
      for (size_t k = j; k-- > 0;) {
        if (!y[k].text && y[k].value.rfind('{', 0) == 0) {
          formatting = y[k].value;
          break;
        }
      }
      hunks.push_back({Notation(x, i, ci), Notation(y, j, cj), formatting});
    }
    i = ci + 1;
    j = cj + 1;
  }
  return hunks;
}

bool SameParagraph(const DiffParagraph& a, const DiffParagraph& b) {
  return a.tag == b.tag && a.label == b.label && a.table == b.table && a.content == b.content;
}

// Lets CommonRuns compare paragraphs by their fields without copying them. It points into the
// caller's vector, which must stay as it is meanwhile.
struct Keyed {
  const DiffParagraph* p;
  bool operator==(const Keyed& other) const { return SameParagraph(*p, *other.p); }
};

// Takes indices from 0 and stores numbers from 1. A change of tag alone leaves hunks empty.
ParagraphChange Changed(const DiffParagraph& a, const DiffParagraph& b, size_t i, size_t j) {
  ParagraphChange c{Kind::kChanged, i + 1, j + 1, {}, {}};
  if (a.tag != b.tag) c.what.emplace_back("tag");
  if (a.label != b.label) c.what.emplace_back("label");
  if (a.table != b.table) c.what.emplace_back("table");
  if (a.content != b.content) {
    c.what.emplace_back("content");
    c.hunks = Hunks(a.content, b.content);
  }
  return c;
}

std::string Head(const DiffParagraph& p) {
  // Room enough: 0x, at most eight hex digits for 32 bits, and the closing null make 11.
  char table[16];
  std::snprintf(table, sizeof table, "0x%X", p.table);
  return "tag=" + host::QuoteText(p.tag) + " label=" + host::QuoteText(p.label) + " table=" + table;
}

}  // namespace

std::vector<DiffParagraph> DiffParagraphsOf(const host::ImportRecord& record) {
  std::vector<DiffParagraph> out;
  out.reserve(record.paragraphs.size());
  for (const host::DeliveredParagraph& p : record.paragraphs)
    out.push_back({p.tagName, p.labelText, p.tableFlag, host::FormatStream(p.stream)});
  return out;
}

// Works in three steps: the common run, then moves among what is left, then the gaps between
// common pairs. With A = P Q R and B = Q R P, Q and R are the common run; P is left on both sides
// and comes out last, as moved from 1 to 3.
std::vector<ParagraphChange> CompareParagraphs(const std::vector<DiffParagraph>& a,
                                               const std::vector<DiffParagraph>& b) {
  std::vector<Keyed> x, y;
  for (const DiffParagraph& p : a) x.push_back({&p});
  for (const DiffParagraph& p : b) y.push_back({&p});
  std::vector<std::pair<size_t, size_t>> common = CommonRuns(x, y);
  // A paragraph left over on both sides, the same, has moved.
  std::vector<bool> usedA(a.size(), false), usedB(b.size(), false);
  for (const auto& [i, j] : common) usedA[i] = usedB[j] = true;
  std::map<size_t, size_t> movedTo, movedFrom;  // A -> B, B -> A
  for (size_t j = 0; j < b.size(); ++j) {
    if (usedB[j]) continue;
    // Takes the first unused equal in A and marks both, so a paragraph of A serves one of B: where
    // A has one spare copy and B two, the second in B falls through to changed or added.
    for (size_t i = 0; i < a.size(); ++i) {
      if (!usedA[i] && SameParagraph(a[i], b[j])) {
        usedA[i] = usedB[j] = true;
        movedTo[i] = j;
        movedFrom[j] = i;
        break;
      }
    }
  }
  // Between two common paragraphs, the leftovers pair up in order as
  // changed; the rest are removed or added.
  std::vector<ParagraphChange> out;
  // Its first index equals a.size(), by which the loop below knows not to report a same paragraph
  // for it.
  common.emplace_back(a.size(), b.size());
  size_t i = 0, j = 0;
  for (const auto& [ci, cj] : common) {
    std::vector<size_t> left, right;
    for (; i < ci; ++i)
      if (!usedA[i]) left.push_back(i);
    // Pairs by position, not by likeness: a gap with two leftovers in A and three in B, none
    // moved, gives two changed and one added.
    size_t paired = 0;
    for (; j < cj; ++j) {
      if (movedFrom.contains(j)) {
        out.push_back({Kind::kMoved, movedFrom[j] + 1, j + 1, {}, {}});
      } else if (paired < left.size()) {
        out.push_back(Changed(a[left[paired]], b[j], left[paired], j));
        ++paired;
      } else {
        out.push_back({Kind::kAdded, 0, j + 1, {}, {}});
      }
    }
    // A's unpaired leftovers come after the gap's paragraphs of B and before the common paragraph
    // that closes it.
    for (; paired < left.size(); ++paired)
      out.push_back({Kind::kRemoved, left[paired] + 1, 0, {}, {}});
    if (ci < a.size()) out.push_back({Kind::kSame, ci + 1, cj + 1, {}, {}});
    i = ci + 1;
    j = cj + 1;
  }
  return out;
}

namespace {

bool Load(const std::string& name, const host::HostSettings& host, const InputOptions& input,
          std::vector<DiffParagraph>& out) {
  std::string bytes;
  // Git names /dev/null for the side where a file does not exist; it is imported as empty text
  // without being read.
  if (name != "/dev/null" && !host::ReadWholeFile(name, bytes)) {
    std::cerr << "tagtext diff: " << name << ": cannot read the file\n";
    return false;
  }
  const ImportOutcome outcome = ImportBytes(bytes, host, input);
  if (!outcome.ran) {
    std::cerr << "tagtext diff: " << name << ": " << outcome.error << "\n";
    return false;
  }
  out = DiffParagraphsOf(outcome.record);
  return true;
}

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kSame:
      return "same";
    case Kind::kChanged:
      return "changed";
    case Kind::kMoved:
      return "moved";
    case Kind::kRemoved:
      return "removed";
    case Kind::kAdded:
      return "added";
  }
  return "";
}

}  // namespace

// Nothing goes to stdout before both sides have loaded, so a failed load leaves no half of a diff
// behind.
int RunDiff(const DiffCommand& command, const host::HostSettings& host, const InputOptions& input) {
  std::string nameA, nameB, shownA, shownB;
  if (command.git) {
    if (command.files.size() != 7) {
      std::cerr
          << "tagtext diff --git: git gives seven arguments (PATH OLD HEX MODE NEW HEX MODE)\n";
      return kExitUsage;
    }
    // OLD and NEW may be temporary files, so they are read but not shown; PATH is what the reader
    // knows.
    nameA = command.files[1];
    nameB = command.files[4];
    shownA = "a/" + command.files[0];
    shownB = "b/" + command.files[0];
  } else {
    if (command.files.size() != 2) {
      std::cerr << "tagtext diff: two files, A and B\n";
      return kExitUsage;
    }
    nameA = shownA = command.files[0];
    nameB = shownB = command.files[1];
  }
  std::vector<DiffParagraph> a, b;
  if (!Load(nameA, host, input, a) || !Load(nameB, host, input, b)) return kExitUsage;
  const std::vector<ParagraphChange> changes = CompareParagraphs(a, b);
  const bool json = command.format == "json";
  // A kind that did not occur reads as 0 through operator[], which the summary relies on.
  std::map<Kind, size_t> counts;
  if (!json) std::cout << "--- " << shownA << "\n+++ " << shownB << "\n";
  for (const ParagraphChange& c : changes) {
    ++counts[c.kind];
    if (c.kind == Kind::kSame) continue;
    // Removed is the one kind without a number on B's side, so p is B's paragraph except there.
    const DiffParagraph& p = c.b > 0 ? b[c.b - 1] : a[c.a - 1];
    if (json) {
      nlohmann::json j = {{"type", "paragraph"}, {"change", KindName(c.kind)}};
      if (c.a > 0) j["a"] = c.a;
      if (c.b > 0) j["b"] = c.b;
      j["tag"] = Utf8FromHost(p.tag);
      if (c.kind == Kind::kChanged) {
        const DiffParagraph& old = a[c.a - 1];
        j["differs"] = c.what;
        if (old.tag != p.tag) j["tagBefore"] = Utf8FromHost(old.tag);
        if (old.label != p.label) j["labelBefore"] = Utf8FromHost(old.label);
        nlohmann::json hunks = nlohmann::json::array();
        for (const ContentHunk& h : c.hunks)
          hunks.push_back(
              {{"removed", h.removed}, {"added", h.added}, {"formatting", h.formatting}});
        j["content"] = hunks;
      } else if (c.kind != Kind::kMoved) {
        // Added and removed paragraphs carry their whole content; a moved one does not, its
        // content being equal on both sides.
        j["listing"] = p.content;
      }
      // Compact, so that one change stays on one line. Bytes that are not valid UTF-8 are
      // replaced, where the default handler would throw.
      std::cout << j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
      continue;
    }
    switch (c.kind) {
      case Kind::kChanged: {
        const DiffParagraph& old = a[c.a - 1];
        std::cout << "~ paragraph " << c.a << " -> " << c.b << " " << Head(p) << ":";
        for (const std::string& w : c.what) std::cout << " " << w;
        std::cout << "\n";
        if (old.tag != p.tag)
          std::cout << "  - tag=" << host::QuoteText(old.tag)
                    << "\n  + tag=" << host::QuoteText(p.tag) << "\n";
        if (old.label != p.label)
          std::cout << "  - label=" << host::QuoteText(old.label)
                    << "\n  + label=" << host::QuoteText(p.label) << "\n";
        if (old.table != p.table) std::cout << "  - " << Head(old) << "\n  + " << Head(p) << "\n";
        for (const ContentHunk& h : c.hunks) {
          std::cout << "  @ in " << h.formatting << "\n";
          if (!h.removed.empty()) std::cout << "  - " << h.removed << "\n";
          if (!h.added.empty()) std::cout << "  + " << h.added << "\n";
        }
        break;
      }
      case Kind::kMoved:
        std::cout << "> paragraph " << c.a << " moved to " << c.b << " " << Head(p) << "\n";
        break;
      case Kind::kRemoved:
        std::cout << "- paragraph " << c.a << " " << Head(p) << "\n    " << p.content << "\n";
        break;
      case Kind::kAdded:
        std::cout << "+ paragraph " << c.b << " " << Head(p) << "\n    " << p.content << "\n";
        break;
      case Kind::kSame:
        break;
    }
  }
  // Moved paragraphs count as differing, so the same paragraphs in another order end with
  // kExitFailed outside git mode.
  const size_t differing = changes.size() - counts[Kind::kSame];
  if (json) {
    std::cout << nlohmann::json{{"type", "summary"},
                                {"same", counts[Kind::kSame]},
                                {"changed", counts[Kind::kChanged]},
                                {"moved", counts[Kind::kMoved]},
                                {"removed", counts[Kind::kRemoved]},
                                {"added", counts[Kind::kAdded]}}
                     .dump()
              << "\n";
  } else if (differing == 0) {
    std::cout << "tagtext diff: the same (" << Plural(b.size(), "paragraph", "paragraphs") << ")\n";
  } else {
    std::cout << "tagtext diff: " << counts[Kind::kChanged] << " changed, " << counts[Kind::kMoved]
              << " moved, " << counts[Kind::kRemoved] << " removed, " << counts[Kind::kAdded]
              << " added, " << counts[Kind::kSame] << " the same\n";
  }
  if (command.git) return kExitDone;  // git takes any other exit as the driver's failure
  return differing == 0 ? kExitDone : kExitFailed;
}

}  // namespace tagtext::tool
