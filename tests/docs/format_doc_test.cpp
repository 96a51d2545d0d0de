// docs/format.md shows each example file beside the listing that
// `tagtext import --host exact FILE` prints for it. Every example is imported here with
// the built tool and its listing compared, byte for byte.
//
// In the page, a fenced block of the kind "tagtext" is an example file: each
// of its lines ends in CR LF, or in LF alone when the fence says "lf"; any
// other words on the fence are options of the import ("--plain"). The next
// fenced block must be of the kind "listing".
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/test_support.h"

namespace tagtext {
namespace {

struct Example {
  int line = 0;  // of the example's fence in the page
  std::string options;
  std::string file;
  std::string listing;
};

// False with a message when a block is not closed or an example has no listing.
bool ReadExamples(const std::string& page, std::vector<Example>& examples, std::string* error) {
  std::istringstream in(page);
  std::string line;
  int number = 0;
  Example* pending = nullptr;  // an example still waiting for its listing
  while (std::getline(in, line)) {
    ++number;
    if (line.rfind("```", 0) != 0) continue;
    const std::string kind = line.substr(3);
    const int fence = number;
    std::string body;
    bool closed = false;
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
      ++number;
      if (line == "```") {
        closed = true;
        break;
      }
      lines.push_back(line);
    }
    if (!closed) {
      *error = "line " + std::to_string(fence) + ": the block is not closed";
      return false;
    }
    if (kind.rfind("tagtext", 0) == 0) {
      if (pending != nullptr) {
        *error = "line " + std::to_string(pending->line) + ": an example without its listing";
        return false;
      }
      Example e;
      e.line = fence;
      std::istringstream words(kind.substr(7));
      std::string word, lineEnd = "\r\n";
      while (words >> word) {
        if (word == "lf") {
          lineEnd = "\n";
        } else {
          e.options += " '" + word + "'";
        }
      }
      for (const std::string& l : lines) e.file += l + lineEnd;
      examples.push_back(e);
      pending = &examples.back();
    } else if (kind == "listing") {
      if (pending == nullptr) {
        *error = "line " + std::to_string(fence) + ": a listing without its example";
        return false;
      }
      for (const std::string& l : lines) pending->listing += l + "\n";
      pending = nullptr;
    } else if (pending != nullptr) {
      *error = "line " + std::to_string(pending->line) + ": an example without its listing";
      return false;
    }
  }
  if (pending != nullptr) {
    *error = "line " + std::to_string(pending->line) + ": an example without its listing";
    return false;
  }
  return true;
}

// Standard output of `tagtext import --host exact FILE OPTIONS`.
std::string Listing(const Example& e, const std::string& scratch) {
  const std::string file = scratch + ".txt", out = scratch + ".out";
  host::WriteWholeFile(file, e.file);
  const std::string command = "'" TAGTEXT_BINARY_DIR "/cli/tagtext' import --host exact '" + file +
                              "'" + e.options + " > '" + out + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  std::string listing;
  host::ReadWholeFile(out, listing);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    listing += "(tagtext exited with status " + std::to_string(status) + ")\n";
  return listing;
}

std::vector<Example> PageExamples() {
  std::string page;
  EXPECT_TRUE(host::ReadWholeFile(TAGTEXT_SOURCE_DIR "/docs/format.md", page));
  std::vector<Example> examples;
  std::string error;
  EXPECT_TRUE(ReadExamples(page, examples, &error)) << "docs/format.md: " << error;
  return examples;
}

TEST(FormatPage, EveryExampleGivesTheListingBesideIt) {
  const std::vector<Example> examples = PageExamples();
  EXPECT_GE(examples.size(), 15u) << "docs/format.md: examples went missing";
  const std::string scratch = testing::ScratchPath("format-example");
  for (const Example& e : examples)
    EXPECT_EQ(Listing(e, scratch), e.listing)
        << "docs/format.md, the example at line " << e.line << ":\n"
        << e.file;
}

// The reader of the page itself: a listing that went astray is an error,
// not an example that is never checked.
TEST(FormatPage, AnExampleWithoutItsListingIsAnError) {
  const char* const pages[] = {
      "```tagtext\nx\n```\n",
      "```tagtext\nx\n```\n```sh\ny\n```\n```listing\nz\n```\n",
      "```listing\nz\n```\n",
      "```tagtext\nx\n",
  };
  for (const char* page : pages) {
    std::vector<Example> examples;
    std::string error;
    EXPECT_FALSE(ReadExamples(page, examples, &error)) << page;
  }
  std::vector<Example> examples;
  std::string error;
  ASSERT_TRUE(
      ReadExamples("```tagtext lf --plain\na\nb\n```\n\n```listing\nl\n```\n", examples, &error))
      << error;
  ASSERT_EQ(examples.size(), 1u);
  EXPECT_EQ(examples[0].file, "a\nb\n");
  EXPECT_EQ(examples[0].options, " '--plain'");
  EXPECT_EQ(examples[0].listing, "l\n");
}

}  // namespace
}  // namespace tagtext
