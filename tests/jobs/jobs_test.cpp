// Jobs side by side: many import and export jobs open at once, on threads and
// interleaved on one, each with its own reference host. Every job must give
// the bytes, paragraphs and findings that the same job gives alone through the
// six entry points. The ThreadSanitizer build runs this program too.
#include "jobs/jobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/finding_collector.h"
#include "host/notation.h"
#include "host/reference_host.h"
#include "tests/cases/case_tables.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

using host::ReferenceHost;

// One file to import, with its host's settings.
struct Input {
  std::string name;
  std::string settings;
  std::string path;
};

// What one import and the export of its paragraphs give.
struct Outcome {
  std::string listing;
  std::string importFindings;
  std::string exported;
  std::string exportFindings;
  bool operator==(const Outcome&) const = default;
};

std::string ShowFindings(const std::vector<host::RawFinding>& findings) {
  std::string out;
  for (const host::RawFinding& f : findings)
    out += std::to_string(f.code) + "@" + std::to_string(f.fileOffset) + "/" +
           std::to_string(f.paragraph) + "/" + std::to_string(f.streamOffset) + " " +
           std::to_string(f.count) + " " + host::QuoteText(f.bytes) + "\n";
  return out;
}

// Every case table's input and the examples, each in a file of its own.
std::vector<Input> Corpus() {
  std::vector<Input> inputs;
  for (const cases::ImportCase* c : cases::AllImportCases()) {
    Input in{c->name, c->settings, testing::ScratchPath("input")};
    EXPECT_TRUE(host::WriteWholeFile(in.path, std::string(c->input)));
    inputs.push_back(std::move(in));
  }
  for (const char* example : {"catalogue.txt", "letter.txt"}) {
    std::string path = std::string(TAGTEXT_SOURCE_DIR) + "/examples/" + example;
    std::string bytes;
    EXPECT_TRUE(host::ReadWholeFile(path, bytes)) << path;
    // Long enough that the jobs of other threads run while this one does.
    std::string many;
    for (int i = 0; i < 200; ++i) many += bytes;
    Input in{example, "", testing::ScratchPath("example")};
    EXPECT_TRUE(host::WriteWholeFile(in.path, many));
    inputs.push_back(std::move(in));
  }
  return inputs;
}

// Imports `in` and exports what came back to `outPath`, on `h`, whose
// findings `collector` takes.
Outcome ImportAndExport(ReferenceHost& h, host::FindingCollector& collector, const Input& in,
                        const std::string& outPath) {
  Outcome o;
  host::ImportRecord record = h.Import(in.path);
  o.listing = host::FormatImportListing(record);
  o.importFindings = ShowFindings(collector.Take());
  std::vector<host::ExportInput> paragraphs;
  for (host::DeliveredParagraph& p : record.paragraphs) {
    host::ExportInput e{p.labelText, p.tagName, std::move(p.stream), p.tableFlag};
    host::PadStreamEnd(e.stream);
    paragraphs.push_back(std::move(e));
  }
  host::ExportRecord exported = h.Export(outPath, paragraphs);
  EXPECT_NE(exported.initResult, 0) << outPath;
  EXPECT_TRUE(host::ReadWholeFile(outPath, o.exported)) << outPath;
  o.exported += "\nstatus " + std::to_string(exported.statusAtExit);
  o.exportFindings = ShowFindings(collector.Take());
  return o;
}

// Each input alone, through the entry points and their default job.
std::vector<Outcome> OneAtATime(const std::vector<Input>& inputs) {
  std::vector<Outcome> out;
  for (const Input& in : inputs) {
    ReferenceHost h(testing::Settings(in.settings));
    host::FindingCollector collector;
    out.push_back(ImportAndExport(h, collector, in, testing::ScratchPath("alone")));
  }
  return out;
}

TEST(JobsSideBySide, SixteenThreadsGiveWhatEachJobGivesAlone) {
  const std::vector<Input> inputs = Corpus();
  const std::vector<Outcome> expected = OneAtATime(inputs);
  // Every bit of an outcome is compared; an empty one would prove nothing.
  ASSERT_GT(inputs.size(), 50u);
  ASSERT_FALSE(expected.back().exported.empty());

  constexpr size_t kThreads = 16;
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread takes every input, starting at its own place, so that at
      // any moment the threads work on different files; its host and jobs
      // serve all of them in turn, the settings changed between files.
      std::string out = testing::ScratchPath("thread");
      for (size_t k = 0; k < inputs.size(); ++k) {
        size_t i = (k + t * inputs.size() / kThreads) % inputs.size();
        ReferenceHost h(testing::Settings(inputs[i].settings), host::OwnJobs());
        host::FindingCollector collector(h);
        if (!(ImportAndExport(h, collector, inputs[i], out) == expected[i]))
          failures[t].push_back(inputs[i].name);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (size_t t = 0; t < kThreads; ++t)
    EXPECT_TRUE(failures[t].empty()) << "thread " << t << " differs on " << failures[t].size()
                                     << " files, the first " << failures[t].front();
}

TEST(JobsSideBySide, JobsInterleavedOnOneThreadKeepApart) {
  // Two exports open at once, their paragraphs alternating, and an import run
  // between two of them: the way a conversion runs both in one process.
  const std::vector<Input> inputs = Corpus();
  const Input& a = inputs[inputs.size() - 2];
  const Input& b = inputs[inputs.size() - 1];
  ReferenceHost readA{host::HostSettings{}, host::OwnJobs()};
  ReferenceHost readB{host::HostSettings{}, host::OwnJobs()};
  host::ImportRecord ra = readA.Import(a.path);
  host::ImportRecord rb = readB.Import(b.path);
  ASSERT_GT(ra.paragraphs.size(), 10u);
  ASSERT_GT(rb.paragraphs.size(), 10u);
  auto input = [](const host::DeliveredParagraph& p) {
    host::ExportInput e{p.labelText, p.tagName, p.stream, p.tableFlag};
    host::PadStreamEnd(e.stream);
    return e;
  };
  std::vector<host::ExportInput> pa, pb;
  for (const auto& p : ra.paragraphs) pa.push_back(input(p));
  for (const auto& p : rb.paragraphs) pb.push_back(input(p));
  const std::string aloneA = testing::Export(pa);
  const std::string aloneB = testing::Export(pb);

  ReferenceHost writeA{host::HostSettings{}, host::OwnJobs()};
  ReferenceHost writeB{host::HostSettings{}, host::OwnJobs()};
  ReferenceHost reader{host::HostSettings{}, host::OwnJobs()};
  std::string outA = testing::ScratchPath("a"), outB = testing::ScratchPath("b");
  ASSERT_TRUE(writeA.BeginExport(outA));
  ASSERT_TRUE(writeB.BeginExport(outB));
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    if (i < pa.size()) writeA.ExportParagraph(pa[i]);
    if (i == 3) {
      EXPECT_EQ(host::FormatImportListing(reader.Import(b.path)), host::FormatImportListing(rb));
    }
    if (i < pb.size()) writeB.ExportParagraph(pb[i]);
  }
  writeB.EndExport();
  writeA.EndExport();
  std::string gotA, gotB;
  ASSERT_TRUE(host::ReadWholeFile(outA, gotA));
  ASSERT_TRUE(host::ReadWholeFile(outB, gotB));
  EXPECT_EQ(gotA, aloneA);
  EXPECT_EQ(gotB, aloneB);
}

TEST(JobsSideBySide, AnImportThatExportsEachParagraphItDelivers) {
  // The export runs inside the import's callbacks, each on a host of its
  // own with its own answers: the import's quotes are not the export's.
  const std::vector<Input> inputs = Corpus();
  const Input& a = inputs[inputs.size() - 1];
  const std::string importSettings = "quotes=171,187,139,155 dash=151";
  std::vector<host::ExportInput> alone;
  std::string listing;
  {
    ReferenceHost reader(testing::Settings(importSettings));
    host::ImportRecord r = reader.Import(a.path);
    listing = host::FormatImportListing(r);
    for (const auto& p : r.paragraphs) {
      alone.push_back({p.labelText, p.tagName, p.stream, p.tableFlag});
      host::PadStreamEnd(alone.back().stream);
    }
  }
  ASSERT_NE(listing, host::FormatImportListing(ReferenceHost().Import(a.path)));
  const std::string expected = testing::Export(alone);

  ReferenceHost reader(testing::Settings(importSettings), host::OwnJobs());
  ReferenceHost writer{host::HostSettings{}, host::OwnJobs()};
  const std::string out = testing::ScratchPath("nested");
  ASSERT_TRUE(writer.BeginExport(out));
  std::string nestedListing;
  size_t number = 0;
  host::ImportRecord r = reader.Import(a.path, [&](host::DeliveredParagraph& p) {
    host::AppendListingParagraph(++number, p, nestedListing);
    host::ExportInput e{p.labelText, p.tagName, p.stream, p.tableFlag};
    host::PadStreamEnd(e.stream);
    writer.ExportParagraph(e);
  });
  writer.EndExport();
  nestedListing += host::FormatListingEnd(r);
  EXPECT_EQ(nestedListing, listing);
  std::string got;
  ASSERT_TRUE(host::ReadWholeFile(out, got));
  EXPECT_EQ(got, expected);
}

// A host whose NewParagraph calls back into the job that called it, and into
// another job, before it plays the reference host's part.
struct CallingBack {
  static inline jobs::Import* self = nullptr;
  static inline jobs::Import* other = nullptr;
  static inline HostServices* table = nullptr;
  static inline std::string path;
  static inline intptr_t(TAGTEXT_CALL* newParagraph)(intptr_t, const char*, const char*) = nullptr;
  static inline std::vector<std::string> seen;

  static intptr_t TAGTEXT_CALL NewParagraph(intptr_t context, const char* tag, const char* label) {
    if (seen.empty()) {
      seen.emplace_back(self->Open(path.c_str(), table) ? "own open" : "own open refused");
      self->Run();  // nothing: the job is running
      self->Close();
      seen.emplace_back(self->IsOpen() ? "own still open" : "own closed");
      seen.emplace_back(other->Open(path.c_str(), table) ? "other opened" : "other refused");
      other->Close();
    }
    return newParagraph(context, tag, label);
  }
};

TEST(JobsSideBySide, ACallbackReachesOtherJobsButNotItsOwn) {
  std::string path = testing::ScratchPath("callback");
  const std::string text = "@Heading = one\r\n\r\ntwo\r\n";
  ASSERT_TRUE(host::WriteWholeFile(path, text));
  host::ReferenceHost h;
  HostServices table = *h.services();
  CallingBack::newParagraph = table.NewParagraph;
  table.NewParagraph = &CallingBack::NewParagraph;
  jobs::Import self, other;
  CallingBack::self = &self;
  CallingBack::other = &other;
  CallingBack::table = &table;
  CallingBack::path = path;
  ASSERT_TRUE(self.Open(path.c_str(), &table));
  h.importRecord().initResult = 1;  // the record the host keeps, as Import would
  self.Run();
  self.Close();
  EXPECT_EQ(CallingBack::seen,
            (std::vector<std::string>{"own open refused", "own still open", "other opened"}));
  // The job went on as if nobody had called.
  EXPECT_EQ(host::FormatImportListing(h.importRecord()), testing::Listing(text));
  EXPECT_EQ(h.importRecord().paragraphs.size(), 2u);
}

TEST(JobsSideBySide, OpenRefusesWhatInitRefuses) {
  host::ReferenceHost h;
  std::string missing = testing::ScratchPath("missing") + "/none.txt";
  struct Case {
    const char* what;
    const char* path;
    HostServices* table;
  } table[] = {
      {"no path", nullptr, h.services()},
      {"no host", missing.c_str(), nullptr},
      {"a file that is not there", missing.c_str(), h.services()},
  };
  for (const Case& c : table) {
    jobs::Import importing;
    jobs::Export exporting;
    EXPECT_FALSE(importing.Open(c.path, c.table)) << c.what;
    EXPECT_FALSE(importing.IsOpen()) << c.what;
    EXPECT_FALSE(exporting.Open(c.path, c.table)) << c.what;
    EXPECT_FALSE(exporting.IsOpen()) << c.what;
  }
}

}  // namespace
}  // namespace tagtext
