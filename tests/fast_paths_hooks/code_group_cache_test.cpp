// The code-group cache against the letter-by-letter reading of every group:
// the same files are imported with the fast paths and without, with a
// finding sink and without one, at read sizes from one byte, and everything
// the host saw (its calls in order, the paragraphs, the status) and every
// finding must agree. The cases put one group in states that differ in one
// thing the group's effect depends on, so that a cache that forgets that
// thing replays the wrong effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/finding_collector.h"
#include "host/reference_host.h"
#include "import/import_job.h"
#include "import/inline_codes.h"
#include "platform/fast_paths.h"
#include "stream/findings_channel.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

// One import job as the host saw it: every call in order, every paragraph,
// and the findings when a sink was set.
std::string Seen(bool fast, uint32_t readSize, bool sink, const std::string& bytes,
                 const std::string& settings) {
  const std::string path = testing::ScratchPath("groups");
  EXPECT_TRUE(host::WriteWholeFile(path, bytes));
  SetFastPathsForTesting(fast);
  SetImportReadSizeForTesting(readSize);
  std::string seen;
  {
    host::ReferenceHost h(testing::Settings(settings));
    std::vector<host::RawFinding> found;
    host::ImportRecord r;
    if (sink) {
      host::FindingCollector collector;
      r = h.Import(path);
      found = collector.Take();
    } else {
      r = h.Import(path);
    }
    seen = "status " + std::to_string(r.status) + " flags " + std::to_string(r.flags) + "\n";
    for (const std::string& call : h.calls()) seen += call + ",";
    for (const host::DeliveredParagraph& p : r.paragraphs) {
      seen += "\n[" + p.tagName + "|" + p.labelText + "|" + std::to_string(p.tableFlag) + "] ";
      seen.append(p.stream.begin(), p.stream.end());
    }
    seen += "\nfindings:\n";
    for (const host::RawFinding& f : found)
      seen += std::to_string(f.code) + "@" + std::to_string(f.fileOffset) + " count " +
              std::to_string(f.count) + " " + f.bytes + "\n";
  }
  SetFastPathsForTesting(true);
  SetImportReadSizeForTesting(0);
  std::remove(path.c_str());
  return seen;
}

class CodeGroupCache : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FastPathsBuiltForTesting())
      GTEST_SKIP() << "built without the fast paths (TAGTEXT_FAST_PATHS=OFF): the plain path "
                      "would be compared with itself";
  }
};

constexpr uint32_t kReadSizes[] = {1, 2, 3, 5, 7, 16, 64, 4093, 0};  // 0: the real block size
const char* const kSettings[] = {"", "tag-charset=0", "no-fonts", "doubled"};

void ExpectSameBothWays(const std::string& input, const std::string& what) {
  for (const char* settings : kSettings) {
    for (bool sink : {true, false}) {
      const std::string expected = Seen(false, 0, sink, input, settings);
      for (uint32_t readSize : kReadSizes) {
        if (readSize != 0 && readSize < 7 && input.size() > 20000)
          continue;  // a read per byte: slow
        ASSERT_EQ(Seen(true, readSize, sink, input, settings), expected)
            << what << ", settings \"" << settings << "\", " << (sink ? "a sink" : "no sink")
            << ", read size " << readSize;
      }
    }
  }
}

struct Case {
  const char* name;
  std::string input;
};

std::string Repeat(const std::string& piece, size_t times) {
  std::string s;
  for (size_t i = 0; i < times; ++i) s += piece;
  return s;
}

// Without the style header, with it, and in a paragraph that closes items.
std::string BothHeaders(const std::string& body) {
  return body + "\r\n\r\n@Z_STYLE70 = \r\n\r\n" + body;
}

// Each case meets the same group where the state before it, a job-wide
// switch or the place it writes to differs.
TEST_F(CodeGroupCache, AGroupInAnotherStateGivesItsOwnEffect) {
  const Case cases[] = {
      {"the style before it", BothHeaders("<I!>a <U><I!>b <U!><I!>c <I><I!>d <U><I>e <I>f")},
      {"the weight before it", BothHeaders("<I>a <B><I>b <W0><I>c <W5><I>d <M><I>e <D><I>f")},
      {"the inherited styles before it",
       BothHeaders("<U>a <I*><U>b <U*><U>c <I!><U>d <V*><V>e <V>f")},
      {"the style header", "<W5>a <I!>b <B>c\r\n\r\n@Z_STYLE70 = \r\n\r\n<W5>a <I!>b <B>c"},
      {"an E code where one is allowed", BothHeaders("<E>a <$F<E>b> <E>c <$N<RE>d> <RE>e")},
      {"an item that holds no records",
       BothHeaders("<B>a <$Q<B>b <I>c> <B>d <I>e <$E<P12>f> <P12>g")},
      {"a record right before it", BothHeaders("<B><I>a<B>b <I><B><I><P9>c<B> <B>")},
      {"items nested past ten",
       BothHeaders(Repeat("<$F", 12) + "<B>a<I>b" + Repeat(">", 12) + "<B>a<I>b")},
      {"fonts and colours asked again",
       BothHeaders("<F\"Courier\">a\"q\"<F255>b<F\"Symbol\">\"q\"<F255>c<F\"Courier\">d<F3>e"
                   "<F255>\"f\"<F3>g<C2>h<C255>i<C2>j<C3,0,0,255,0,0>k<C3,0,0,255,0,0>l"
                   "<F\"Symbol\"B>m<F255W0>n<F\"Symbol\"B>o<C1P12>p<C1P12>q")},
      {"two fonts or colours in a group",
       BothHeaders("<F\"Courier\"F255>a<F\"Courier\"F255>b<C2C1,2,3>c<C2C1,2,3>d<C1,2,3C2>e"
                   "<C1,2,3C2>f<F3C2>g<F3C2>h")},
      {"numbers and their signs", BothHeaders("<P-3.5>a<P12>b<P-3.5>c<%-50>d<%50>e<%-50>f<J7>g"
                                              "<K-5>h<J7>i<P255>j<P255.0>k<P255>l")},
      {"groups that report", BothHeaders("<I*>a<W>b<Wx>c<I*>d<W>e<P1234567>f<P1234567>g<J300>h"
                                         "<J300>i<ZB>j<ZB>k<B\"l<B\"m")},
      {"groups that end at a line end or the end",
       BothHeaders("<F\"Cour\r\nier\">a<F\"Cour\r\nier\">b<B\r\n<B\r\n<B") + "<B"},
      {"a font name with a \">\"", BothHeaders("<F\"a>b\">x<F\"a>b\">y<F\"<62>\">z<F\"<62>\">w")},
      // Its group reads two blocks of seven past the first ">": the reader
      // stands where it would stand had the group ended there.
      {"a font name with a \">\" that ends blocks later",
       BothHeaders(Repeat("x<F\">abcdefghijkl\">y<F\">abcdefghijkl\">z", 4))},
      {"stream codes", BothHeaders("<RN>a<T>b<-_~|+>c<RN>d<T>e<NR>f<BRIT>g<BRIT>h")},
      {"long groups", BothHeaders("<BIUOVSXAP12>a<BIUOVSXAP12>b<BIUOVSXAP123>c<BIUOVSXAP123>d"
                                  "<BIUOVSXAP1234>e<BIUOVSXAP1234>f")},
  };
  for (const Case& c : cases) {
    // Now and then across a block edge: the same text at shifted places.
    ExpectSameBothWays(c.input, c.name);
    ExpectSameBothWays(Repeat("x", 61) + c.input, std::string(c.name) + ", shifted");
  }
}

// Groups among text at every place of a block: every group meets the block
// edge at every offset, in states that change from group to group.
TEST_F(CodeGroupCache, GroupsAcrossBlockEdgesGiveTheSameBytes) {
  const char* const groups[] = {
      "<B>",    "<W0>", "<I>",    "<I!>", "<P14>",  "<P255>", "<U>", "<U!>", "<F\"Courier\">",
      "<F255>", "<C2>", "<C255>", "<BI>", "<W0I!>", "<I*>",   "<D>", "<RN>", "<%-5>"};
  std::string input = "@Z_STYLE70 = \r\n\r\n";
  uint64_t state = 7;
  for (int i = 0; i < 3000; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    input += groups[state % (sizeof groups / sizeof groups[0])];
    input += std::string(state / 64 % 5, 'w');
    if (state / 512 % 9 == 0) input += "\r\n";
    if (state / 8192 % 40 == 0) input += "\r\n\r\n";
  }
  for (uint32_t readSize : {0u, 7u, 64u, 4093u}) {
    for (bool sink : {true, false}) {
      ASSERT_EQ(Seen(true, readSize, sink, input, ""), Seen(false, 0, sink, input, ""))
          << "read size " << readSize << ", " << (sink ? "a sink" : "no sink");
    }
  }
}

// A group that a run of text meets inside its window is read there, and the
// run goes on after it: the group ends the block, crosses its edge or stands
// right before it, at every place of a block's last bytes, read from the
// cache and letter by letter, with a blank or a line end after it.
TEST_F(CodeGroupCache, GroupsThatARunMeetsAtABlockEdgeGiveTheSameBytes) {
  const char* const groups[] = {"<B>", "<I!>", "<P14>", "<F\"Courier\">", "<C3,0,0,255,0,0>"};
  const char* const after[] = {"after", " after", "\r\nafter", "  after"};
  for (const char* group : groups) {
    for (const char* next : after) {
      std::string input = "@Z_STYLE70 = \r\n\r\n";
      for (int shift = 0; shift < 40; ++shift)
        input += Repeat("w", 70 + shift) + group + next + "\r\n\r\n";
      for (uint32_t readSize : {96u, 128u, 131u}) {
        ASSERT_EQ(Seen(true, readSize, true, input, ""), Seen(false, 0, true, input, ""))
            << group << " then \"" << next << "\", read size " << readSize;
      }
    }
    // The group runs into the last block, a short one: the run after it
    // reads no further than that block holds.
    for (size_t before = 100; before < 130; ++before) {
      const std::string input = Repeat("w", before) + group + "ab";
      ASSERT_EQ(Seen(true, 128, false, input, ""), Seen(false, 0, false, input, ""))
          << group << " after " << before << " bytes";
    }
  }
}

// The comparisons prove something only if the cache replays groups: a file
// of groups alone (no text, no tag) takes fast-path bytes only through it.
TEST_F(CodeGroupCache, TheCacheReplaysGroups) {
  const std::string input = Repeat("<B><W0><I><I!><P14><P255><F255><C2><C255>", 200);
  ResetFastPathBytesForTesting();
  Seen(true, 0, false, input, "");
  EXPECT_GT(FastPathBytesForTesting(), input.size() / 2) << "few groups came from the cache";
  ResetFastPathBytesForTesting();
  Seen(false, 0, false, input, "");
  EXPECT_EQ(FastPathBytesForTesting(), 0u) << "the cache was used with the switch off";
}

// What a group leaves in the job that no later step reads before setting it
// again (lastByte, the number's sign and point) is shown by the job itself:
// a group is run on a job built by hand, read once and replayed once, and
// every field a group touches must be as the letter-by-letter reading leaves it.
struct GroupRun {
  const char* text;  // the bytes after "<"
  bool styleHeader;
  stream::AttributeState state;
  const char* paragraph;  // what the paragraph holds before the group
  bool negativeBefore;    // numberNegative and numberHasPoint before the group
};

std::string JobAfter(const GroupRun& run, bool fast, int times) {
  std::vector<uint8_t> input(kImportBufferSize, 0), paragraph(kImportBufferSize, 0);
  const std::string text = run.text;
  std::copy(text.begin(), text.end(), input.begin());
  auto owned = std::make_unique<ImportJob>();  // the cache makes it large for the stack
  ImportJob& job = *owned;
  job.inputBuffer = input.data();
  job.paragraphBuffer = paragraph.data();
  job.styleHeaderSeen = run.styleHeader;
  std::string shown;
  SetFastPathsForTesting(fast);
  for (int time = 0; time < times; ++time) {
    const std::string before = run.paragraph;
    std::copy(before.begin(), before.end(), paragraph.begin());
    job.byteCount = job.lastRecordEnd = static_cast<uint32_t>(before.size());
    job.state = run.state;
    // The filling run sees other values than the last one.
    job.numberNegative = job.numberHasPoint = run.negativeBefore == (time + 1 == times);
    job.lastByte = 0;
    job.current = input[0];
    job.readPosition = job.consumedCount = 1;
    job.dataEnd = static_cast<uint32_t>(text.size());
    job.blockLimit = kImportReadSize;
    ResetFastPathBytesForTesting();
    const bool used = InterpretInlineCode(job);
    const stream::AttributeState& s = job.state;
    shown = "used " + std::to_string(used) + " current " + std::to_string(job.current) + " at " +
            std::to_string(job.readPosition) + "/" + std::to_string(job.consumedCount) +
            " lastByte " + std::to_string(job.lastByte) + " number " +
            std::to_string(job.numberNegative) + std::to_string(job.numberHasPoint) + " state " +
            std::to_string(s.inheritMask) + "," + std::to_string(s.fontId) + "," +
            std::to_string(s.size) + "," + std::to_string(s.styleBits) + "," +
            std::to_string(s.weightBits) + "," + std::to_string(s.jValue) + "," +
            std::to_string(s.percentValue) + " record end " + std::to_string(job.lastRecordEnd) +
            " paragraph " + std::string(paragraph.begin(), paragraph.begin() + job.byteCount);
  }
  if (fast && times == 2) {
    EXPECT_GT(FastPathBytesForTesting(), 0u) << run.text << ": not replayed";
  }
  SetFastPathsForTesting(true);
  return shown;
}

TEST_F(CodeGroupCache, AReplayedGroupLeavesTheJobAsReadingIt) {
  stream::AttributeState italic = stream::NoneState(), bold = stream::NoneState();
  italic.styleBits = stream::kStyleI;
  italic.inheritMask = 0;
  bold.weightBits = 64;
  const GroupRun runs[] = {
      {"B>x", true, stream::NoneState(), "ab", false},
      {"I!>x", true, italic, "ab", true},
      {"I!>x", false, italic, "", false},
      {"P-12.5>x", true, bold, "a", false},
      {"P12>x", true, bold, "a", true},
      {"%-7>x", true, stream::NoneState(), "ab", false},
      {"RNT>x", true, italic, "abc", true},
      {"W0I!>x", false, bold, "z", true},
      {"D>x", true, bold, "z", false},
  };
  for (const GroupRun& run : runs) {
    const std::string read = JobAfter(run, false, 1);
    EXPECT_EQ(JobAfter(run, true, 1), read) << run.text << ": filling the cache";
    EXPECT_EQ(JobAfter(run, true, 2), read) << run.text << ": replayed";
  }
}

}  // namespace
}  // namespace tagtext
