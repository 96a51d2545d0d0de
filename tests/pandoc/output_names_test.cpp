// What a file's name makes of an output, in import, convert and a batch:
// one map, each name its own writer, and a name nothing writes refused.

#include <string>

#include "tests/pandoc/bridge.h"

namespace tagtext {
namespace {

using testing::Result;

// One command line and what it must leave behind. Each row of the table below is run through the
// built tool by the first test, and its rc decides how opens is read: 0 makes it a prefix of the
// file written, 2 makes it a part of stderr with no file left on disk.
struct Named {
  const char* command;
  const char* file;  // the file written
  int rc;
  const char* opens;  // what the file opens with; what stderr holds for rc 2
};

const Named kNamed[] = {
    {"import letter.txt -o a.json", "a.json", 0, "{\n  \"format\": \"tagtext-document\""},
    {"import letter.txt -o A.JSON", "A.JSON", 0, "{\n  \"format\": \"tagtext-document\""},
    {"import letter.txt -o a.jsonl", "a.jsonl", 0, "{\"format\":\"tagtext-document\""},
    {"import letter.txt -o a.pandoc.json", "a.pandoc.json", 0, "{\"blocks\":["},
    {"import letter.txt -o a.listing", "a.listing", 0, "paragraph 1"},
    {"import letter.txt -o a.txt", "a.txt", 0, "paragraph 1"},  // the listing is text
    {"import letter.txt -o a.html", "a.html", 0, "<!DOCTYPE html>"},
    {"import letter.txt -o a.docx", "a.docx", 0, "PK"},
    {"import letter.txt -o a.md", "a.md", 0, "# A letter"},
    {"convert letter.txt b.json", "b.json", 0, "{\n  \"format\": \"tagtext-document\""},
    {"convert letter.txt b.pandoc.json", "b.pandoc.json", 0, "{\"blocks\":["},
    {"convert letter.txt b.txt", "b.txt", 0, "@Z_STYLE70 = \r\n"},
    {"convert letter.txt b.odt", "b.odt", 0, "PK"},
    {"convert letter.txt b.html", "b.html", 0, "<!DOCTYPE html>\n<html xmlns"},  // pandoc's
    {"convert letter.txt b.htm --to html", "b.htm", 0, "<!DOCTYPE html>\n<html lang"},
    {"convert model.json c.txt", "c.txt", 0, "@Z_STYLE70 = \r\n"},
    {"convert letter.txt b.jsonl --to listing", "b.jsonl", 0, "paragraph 1"},
    {"import letter.txt -o a.pdf", "a.pdf", 2,
     "tagtext: a.pdf: pandoc makes a PDF only through a PDF engine (LaTeX), which tagtext does "
     "not run"},
    {"convert letter.txt b.PDF", "b.PDF", 2, "tagtext: b.PDF: pandoc makes a PDF only"},
    {"import letter.txt --to pdf -o a.out", "a.out", 2, "tagtext: --to pdf: pandoc makes a PDF"},
    {"convert letter.txt b.doc", "b.doc", 2, "tagtext: b.doc: pandoc writes no .doc"},
    {"convert letter.listing d.txt", "d.txt", 2, "convert reads no listing"},
};

TEST_F(Bridge, AnOutputsNameChoosesItsWriter) {
  ASSERT_EQ(Shell("cp '" TAGTEXT_SOURCE_DIR "/examples/letter.txt' letter.txt").rc, 0);
  // The row "convert model.json c.txt" reads this file, and the row "convert letter.listing d.txt"
  // reads the next one, so both must exist before the loop.
  ASSERT_EQ(Tool("import letter.txt --to json -o model.json").rc, 0);
  Write("letter.listing", "paragraph 1\n");
  for (const Named& row : kNamed) {
    // Without this, a file left from another row could pass for this row's output, or break the
    // check that a refusal writes nothing.
    fs::remove(dir_ / row.file);
    Result r = Tool(std::string(row.command) + " -q");
    EXPECT_EQ(r.rc, row.rc) << row.command << "\n" << r.err;
    if (row.rc == 2) {
      EXPECT_NE(r.err.find(row.opens), std::string::npos) << row.command << "\n" << r.err;
      EXPECT_FALSE(fs::exists(dir_ / row.file)) << row.command;
      continue;
    }
    const std::string written = Read(row.file);
    // A file shorter than the expected opening gives a shorter string here and fails the
    // comparison; it does not throw.
    EXPECT_EQ(written.substr(0, std::string(row.opens).size()), row.opens)
        << row.command << "\n"
        << written.substr(0, 200);
  }
}

TEST_F(Bridge, ABatchNamesItsOutputsByTheSameMap) {
  ASSERT_EQ(Shell("mkdir in && cp '" TAGTEXT_SOURCE_DIR
                  "/examples/letter.txt' in/a.txt && cp in/a.txt in/b.txt")
                .rc,
            0);
  for (const char* to : {"json", "jsonl", "listing", "pandoc", "docx", "markdown"}) {
    // Each format starts with no out folder, so the count of two below covers this run's files
    // alone.
    fs::remove_all(dir_ / "out");
    Result r = Tool(std::string("import in/a.txt in/b.txt --to ") + to + " -o out/ -q");
    ASSERT_EQ(r.rc, 0) << to << "\n" << r.err;
    int files = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
      ++files;
      // The name the batch gave reads back as the format it holds.
      const std::string name = entry.path().filename().string();
      // The first dot counts, not the last: a.pandoc.json gives again.pandoc.json, where the last
      // dot would leave again.json, another format.
      Result again = Tool("import in/a.txt -q -o again." + name.substr(name.find('.') + 1));
      EXPECT_EQ(again.rc, 0) << name << again.err;
      const std::string ext = name.substr(name.find('.'));
      // A docx is a zip archive that can carry time stamps, so two runs need not agree byte for
      // byte.
      if (std::string(to) != "docx") {
        // Both inputs are copies of one letter, so the single file made from in/a.txt can stand
        // against either output.
        EXPECT_EQ(Read("again" + ext), Read("out/" + name)) << to << " " << name;
      }
    }
    EXPECT_EQ(files, 2) << to;
  }
}

}  // namespace
}  // namespace tagtext
