// The tool's second threads: the one that writes the output's bytes and the
// one that formats the imported paragraphs hand on exactly what one thread
// would, in the same order, with the same faults.
#include "cli/support/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli/run/paragraph_pipeline.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

namespace fs = std::filesystem;

TEST(Output, WritingInTheBackgroundKeepsEveryByteInOrder) {
  const fs::path dir = testing::ScratchPath("output");
  fs::create_directories(dir);
  for (bool background : {false, true}) {
    const std::string path = (dir / "out.bin").string();
    tool::Output out(path);
    std::string error;
    ASSERT_TRUE(out.Prepare(tool::Output::Writer::kTool, &error) && out.Open(&error)) << error;
    if (background) out.WriteInBackground();
    EXPECT_EQ(out.background(), background && tool::ToolThreads());
    std::mt19937 random(7);
    std::string expected;
    for (int chunk = 0; chunk < 400; ++chunk) {
      // Pieces from a few bytes to past the hand-over size, so that buffers
      // of every fill go across.
      const size_t size = random() % (chunk % 50 == 0 ? 700000 : 9000);
      std::string piece(size, '\0');
      for (char& c : piece) c = static_cast<char>('a' + random() % 26);
      out.buffer() += piece;
      expected += piece;
      out.Drain();
      if (chunk % 97 == 0) {
        // Flush returns with the bytes in the file.
        out.Flush();
        EXPECT_EQ(fs::file_size(out.path()), expected.size()) << chunk;
      }
    }
    ASSERT_TRUE(out.Finish(&error)) << error;
    ASSERT_TRUE(out.Commit(&error)) << error;
    std::string written;
    ASSERT_TRUE(host::ReadWholeFile(path, written));
    EXPECT_TRUE(written == expected) << "background " << background;
  }
  fs::remove_all(dir);
}

// Writes `bytes` to `path` as another writer of this process would.
bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  return f.good();
}

// The names in `dir`.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A new file has no name until it is whole: a job that ends early leaves
// nothing, one that ends well puts exactly its bytes in place, also over a
// file that came there while it was written. The module writes it through
// its path, the tool's writers through Open.
TEST(Output, ANewFileIsPlacedWholeOrNotAtAll) {
  const fs::path dir = testing::ScratchPath("output-new");
  using Writer = tool::Output::Writer;
  struct Case {
    Writer writer;
    bool commit;
    bool other;  // a file comes to the place meanwhile
  } const kCases[] = {{Writer::kTool, true, false},  {Writer::kModule, true, false},
                      {Writer::kTool, false, false}, {Writer::kModule, false, false},
                      {Writer::kTool, true, true},   {Writer::kModule, true, true}};
  for (const Case& c : kCases) {
    const std::string where = std::to_string(static_cast<int>(c.writer)) + " commit " +
                              std::to_string(c.commit) + " other " + std::to_string(c.other);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string path = (dir / "out.bin").string();
    {
      tool::Output out(path);
      std::string error;
      ASSERT_TRUE(out.Prepare(c.writer, &error)) << error;
      if (c.writer == Writer::kTool) {
        ASSERT_TRUE(out.Open(&error)) << error;
        out.buffer() = "the new bytes";
        ASSERT_TRUE(out.Finish(&error)) << error;
      } else {
        ASSERT_TRUE(WriteFile(out.path(), "the new bytes")) << out.path();
      }
      EXPECT_TRUE(Names(dir).empty()) << where;
      if (c.other) {
        ASSERT_TRUE(WriteFile(path, "another's bytes"));
      }
      if (c.commit) {
        EXPECT_TRUE(out.Commit(&error)) << where << ": " << error;
      }
    }
    std::string written;
    EXPECT_EQ(host::ReadWholeFile(path, written), c.commit || c.other) << where;
    EXPECT_EQ(written, c.commit ? "the new bytes" : c.other ? "another's bytes" : "") << where;
    EXPECT_EQ(Names(dir).size(), c.commit || c.other ? 1u : 0u) << where;
  }
  fs::remove_all(dir);
}

TEST(Output, AFullDiskIsReportedTheSameWayOnEitherThread) {
  for (bool background : {false, true}) {
    tool::Output out("/dev/full");
    std::string error;
    ASSERT_TRUE(out.Prepare(tool::Output::Writer::kTool, &error) && out.Open(&error)) << error;
    if (background) out.WriteInBackground();
    for (int i = 0; i < 20; ++i) {
      out.buffer().append(100000, 'x');
      out.Drain();
    }
    EXPECT_FALSE(out.Finish(&error));
    EXPECT_EQ(error, "cannot write the file: No space left on device") << background;
  }
}

// Paragraphs of every size, past the batch bounds both in number and in bytes.
std::vector<host::DeliveredParagraph> Paragraphs() {
  std::vector<host::DeliveredParagraph> all(3000);
  std::mt19937 random(11);
  for (size_t i = 0; i < all.size(); ++i) {
    all[i].tagName = "p" + std::to_string(i);
    all[i].stream.assign(random() % (i % 300 == 0 ? 65535 : 600), static_cast<uint8_t>(i));
  }
  return all;
}

TEST(Pipeline, HandsEveryParagraphOnInOrderOnOneThread) {
  const std::vector<host::DeliveredParagraph> given = Paragraphs();
  std::vector<std::string> seen;
  std::vector<size_t> sizes;
  std::vector<std::thread::id> threads;
  {
    tool::Pipeline<host::DeliveredParagraph> pipeline([&](host::DeliveredParagraph& d) {
      seen.push_back(d.tagName);
      sizes.push_back(d.stream.size());
      threads.push_back(std::this_thread::get_id());
    });
    EXPECT_EQ(pipeline.threaded(), tool::ToolThreads());
    for (host::DeliveredParagraph copy : given) pipeline.Put(copy, copy.stream.size());
    pipeline.Finish();
    ASSERT_EQ(seen.size(), given.size());
    for (size_t i = 0; i < given.size(); ++i) {
      EXPECT_EQ(seen[i], given[i].tagName);
      EXPECT_EQ(sizes[i], given[i].stream.size()) << i;
    }
    for (const std::thread::id& id : threads) EXPECT_EQ(id, threads.front());
    EXPECT_EQ(threads.front() != std::this_thread::get_id(), pipeline.threaded());
  }
}

TEST(Pipeline, WhatTheWriterThrowsComesBackAtTheEnd) {
  size_t consumed = 0;
  tool::Pipeline<host::DeliveredParagraph> pipeline([&](host::DeliveredParagraph& d) {
    if (d.tagName == "p1000") throw std::runtime_error("cannot format " + d.tagName);
    ++consumed;
  });
  std::vector<host::DeliveredParagraph> given = Paragraphs();
  try {
    for (host::DeliveredParagraph& d : given) pipeline.Put(d, d.stream.size());
    pipeline.Finish();
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "cannot format p1000");
  }
  EXPECT_EQ(consumed, 1000u);  // nothing after the one that failed
}

}  // namespace
}  // namespace tagtext
