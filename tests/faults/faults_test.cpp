// Faults a host meets in the field, through the shipped library: a full
// disk, a file that vanishes or turns unreadable during the import, files
// that cannot be opened or created, and a host that starts a job while
// another is still open.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tagtext/filter_api.h"
#include "tests/support/test_support.h"

namespace tagtext {
namespace {

using testing::Bytes;
using testing::Paragraph;
using testing::ScratchPath;

int OpenDescriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    n += entry.is_symlink() ? 1 : 0;
  return n;
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  host::ReadWholeFile(path, bytes);
  return bytes;
}

// --- a full disk ---------------------------------------------------------

struct FullDiskCase {
  const char* name;
  const char* settings;
  std::vector<size_t> paragraphBytes;  // one paragraph of that many letters each
  std::vector<uint32_t> statusAfterParagraph;
  uint32_t statusAtExit;
};

// Shown by name: gtest would otherwise print the bytes, padding included.
void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, ReportsTheFailedBlockAfterItsParagraphAndAtExit) {
  const FullDiskCase& c = GetParam();
  std::vector<host::ExportInput> paragraphs;
  for (size_t n : c.paragraphBytes)
    paragraphs.push_back(Paragraph(host::QuoteText(std::string(n, 'a')) + " end"));
  host::ReferenceHost h(testing::Settings(c.settings));
  host::ExportRecord r = h.Export("/dev/full", paragraphs);
  ASSERT_EQ(1, r.initResult);
  EXPECT_EQ(c.statusAfterParagraph, r.statusAfterParagraph);
  EXPECT_EQ(c.statusAtExit, r.statusAtExit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullDisk,
    ::testing::Values(
        FullDiskCase{"small_paragraphs_fail_at_exit", "", {5, 5}, {0, 0}, 8},
        FullDiskCase{"a_block_fails_inside_the_second_paragraph", "", {5, 70000, 5}, {0, 8, 8}, 8},
        FullDiskCase{
            "the_failure_replaces_an_initial_status", "status=4", {5, 70000, 5}, {4, 8, 8}, 8},
        FullDiskCase{"two_failed_blocks", "", {70000, 70000}, {8, 8}, 8}),
    [](const auto& row) { return std::string(row.param.name); });

// --- a file that goes away during the import -------------------------------

// The host's NewParagraph, wrapped: at the first paragraph the file is made
// to vanish, so that the next block read meets it gone.
enum class Vanish { kTruncated, kUnreadable };
struct VanishingFile {
  std::string path;
  Vanish how;
  bool done = false;
  intptr_t(TAGTEXT_CALL* newParagraph)(intptr_t, const char*, const char*) = nullptr;
};
VanishingFile* vanishing = nullptr;

void MakeUnreadable(const std::string& path) {
  // Point the module's descriptor of the file at a directory: every read
  // on it fails from now on.
  std::string target = std::filesystem::canonical(path).string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() != target) continue;
    int fd = std::stoi(entry.path().filename().string());
    int directory = ::open("/", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    ASSERT_EQ(fd, ::dup2(directory, fd));
    ::close(directory);
    return;
  }
  FAIL() << "the module holds no descriptor of " << path;
}

intptr_t TAGTEXT_CALL NewParagraphThenVanish(intptr_t context, const char* tag, const char* label) {
  if (!vanishing->done) {
    vanishing->done = true;
    if (vanishing->how == Vanish::kTruncated) {
      EXPECT_EQ(0, ::truncate(vanishing->path.c_str(), 0));
      std::remove(vanishing->path.c_str());
    } else {
      MakeUnreadable(vanishing->path);
    }
  }
  return vanishing->newParagraph(context, tag, label);
}

class VanishingInput : public ::testing::TestWithParam<Vanish> {};

TEST_P(VanishingInput, CountsAsTheEndOfTheFile) {
  // Paragraphs of 23 bytes each over several read blocks, laid out so that
  // the first block ends inside one.
  std::string text = "first\r\n\r\n";
  while (text.size() < 300000) text += "a paragraph of text\r\n\r\n";
  std::string path = ScratchPath("vanishing");
  ASSERT_TRUE(host::WriteWholeFile(path, text));
  host::ReferenceHost h;
  HostServices table = *h.services();
  VanishingFile file{path, GetParam()};
  file.newParagraph = table.NewParagraph;
  table.NewParagraph = &NewParagraphThenVanish;
  vanishing = &file;
  int descriptors = OpenDescriptors();
  ASSERT_EQ(1, FilterImportInit(path.c_str(), &table));
  FilterImportData();
  FilterImportExit();
  vanishing = nullptr;
  std::remove(path.c_str());
  EXPECT_EQ(descriptors, OpenDescriptors());

  const host::ImportRecord& r = h.importRecord();
  EXPECT_EQ(0u, h.statusWord());
  // What was read before the file vanished is delivered; the paragraph at
  // the block's end is cut there, and nothing after it comes.
  ASSERT_GE(r.paragraphs.size(), 3u);
  EXPECT_LT(r.paragraphs.size(), 300000u / 23);
  EXPECT_EQ("\"first\" end", host::FormatStream(r.paragraphs[0].stream));
  for (size_t n = 1; n + 1 < r.paragraphs.size(); ++n)
    EXPECT_EQ("\"a paragraph of text\" end", host::FormatStream(r.paragraphs[n].stream))
        << "paragraph " << n + 1;
  std::string last = host::FormatStream(r.paragraphs.back().stream);
  EXPECT_EQ(0u, std::string("\"a paragraph of text\" end").find(last.substr(0, last.size() - 5)))
      << last;
}

INSTANTIATE_TEST_SUITE_P(Cases, VanishingInput,
                         ::testing::Values(Vanish::kTruncated, Vanish::kUnreadable),
                         [](const auto& row) {
                           return std::string(row.param == Vanish::kTruncated
                                                  ? "removed_and_emptied"
                                                  : "unreadable");
                         });

// --- Init that cannot open or create its file ------------------------------

struct BadPathCase {
  const char* name;
  bool exporting;
  std::string (*path)();
};

// Shown by name: gtest would otherwise print the bytes, padding included.
void PrintTo(const BadPathCase& c, std::ostream* os) { *os << c.name; }

std::string ADirectory() {
  std::string dir = ScratchPath("directory");
  std::filesystem::create_directories(dir);
  return dir;
}
std::string InAMissingDirectory() { return ScratchPath("missing") + "/file.txt"; }
// Not even root may create a file at the top of /proc.
std::string UnderProc() { return "/proc/tagtext-cannot-be-created.txt"; }

class BadPath : public ::testing::TestWithParam<BadPathCase> {};

TEST_P(BadPath, InitReturnsZeroAndDataAndExitDoNothing) {
  const BadPathCase& c = GetParam();
  std::string path = c.path();
  host::ReferenceHost h;
  HostServices* table = h.services();
  int descriptors = OpenDescriptors();
  if (c.exporting) {
    EXPECT_EQ(0, FilterExportInit(path.c_str(), table));
  } else {
    EXPECT_EQ(0, FilterImportInit(path.c_str(), table));
    EXPECT_TRUE(h.calls().empty()) << "the import Init only keeps the table";
  }
  size_t calls = h.calls().size();
  h.statusWord() = 77;
  std::vector<uint8_t> stream = Bytes("\"text\" end");
  if (c.exporting) {
    EXPECT_EQ(1, FilterExportData("label", "Heading", stream.data(), 0));
    EXPECT_EQ(1, FilterExportExit());
  } else {
    EXPECT_EQ(1, FilterImportData());
    EXPECT_EQ(1, FilterImportExit());
  }
  EXPECT_EQ(calls, h.calls().size()) << "no host call after a failed Init";
  EXPECT_EQ(77u, h.statusWord());
  EXPECT_TRUE(h.importRecord().paragraphs.empty());
  EXPECT_EQ(descriptors, OpenDescriptors());
  if (c.path != &ADirectory) {
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadPath,
    ::testing::Values(BadPathCase{"import_a_directory", false, &ADirectory},
                      BadPathCase{"import_in_a_missing_directory", false, &InAMissingDirectory},
                      BadPathCase{"import_a_missing_file_under_proc", false, &UnderProc},
                      BadPathCase{"export_to_a_directory", true, &ADirectory},
                      BadPathCase{"export_in_a_missing_directory", true, &InAMissingDirectory},
                      BadPathCase{"export_under_proc", true, &UnderProc}),
    [](const auto& row) { return std::string(row.param.name); });

// --- a second Init without Exit --------------------------------------------

const char kHeader[] = "@Z_STYLE70 = \r\n\r\n";

TEST(SecondInit, FinishesAnOpenExportAsItsExitWould) {
  std::string first = ScratchPath("first"), second = ScratchPath("second");
  host::ReferenceHost h;
  int descriptors = OpenDescriptors();
  std::vector<uint8_t> one = Bytes("\"one\" end"), two = Bytes("\"two\" end");
  ASSERT_EQ(1, FilterExportInit(first.c_str(), h.services()));
  FilterExportData("", "", one.data(), 0);
  ASSERT_EQ(1, FilterExportInit(second.c_str(), h.services()));
  EXPECT_EQ(std::string(kHeader) + "one\r\n\r\n", FileBytes(first))
      << "the first file is written out and closed";
  FilterExportData("", "", two.data(), 0);
  FilterExportExit();
  EXPECT_EQ(std::string(kHeader) + "two\r\n\r\n", FileBytes(second));
  EXPECT_EQ(descriptors, OpenDescriptors());
}

TEST(SecondInit, FinishesAnOpenImportAndReadsTheNewFile) {
  std::string first = ScratchPath("first"), second = ScratchPath("second");
  ASSERT_TRUE(host::WriteWholeFile(first, "first file"));
  ASSERT_TRUE(host::WriteWholeFile(second, "second file"));
  host::ReferenceHost h;
  int descriptors = OpenDescriptors();
  ASSERT_EQ(1, FilterImportInit(first.c_str(), h.services()));
  ASSERT_EQ(1, FilterImportInit(second.c_str(), h.services()));
  FilterImportData();
  FilterImportExit();
  ASSERT_EQ(1u, h.importRecord().paragraphs.size());
  EXPECT_EQ("\"second file\" end", host::FormatStream(h.importRecord().paragraphs[0].stream));
  EXPECT_EQ(descriptors, OpenDescriptors());
}

TEST(SecondInit, OfTheOtherDirectionFinishesTheOpenJob) {
  std::string text = ScratchPath("text"), out = ScratchPath("out"), back = ScratchPath("back");
  ASSERT_TRUE(host::WriteWholeFile(text, "some text"));
  host::ReferenceHost h;
  int descriptors = OpenDescriptors();
  std::vector<uint8_t> one = Bytes("\"one\" end");
  ASSERT_EQ(1, FilterImportInit(text.c_str(), h.services()));
  ASSERT_EQ(1, FilterExportInit(out.c_str(), h.services()));
  FilterImportData();  // the import job is closed: nothing happens
  EXPECT_TRUE(h.importRecord().paragraphs.empty());
  FilterExportData("", "", one.data(), 0);
  EXPECT_EQ(0, FilterImportInit(back.c_str(), h.services())) << "no such file";
  EXPECT_EQ(std::string(kHeader) + "one\r\n\r\n", FileBytes(out))
      << "the export is written out and closed";
  FilterImportExit();
  EXPECT_EQ(descriptors, OpenDescriptors());
}

}  // namespace
}  // namespace tagtext

namespace tagtext {
namespace {

// --- one job after another -------------------------------------------------

TEST(JobAfterJob, AnImportDoesNotDependOnTheFileImportedBefore) {
  // A character code right before a straight quote: the quote rule looks at
  // the byte before it, which must come from this file and no other.
  const std::string file = "<44\"x";
  std::vector<std::string> listings;
  for (const char* before : {"(", "x", ""}) {
    testing::Import(before);
    listings.push_back(testing::Listing(file));
  }
  EXPECT_EQ(listings[0], listings[1]);
  EXPECT_EQ(listings[1], listings[2]);
}

}  // namespace
}  // namespace tagtext
