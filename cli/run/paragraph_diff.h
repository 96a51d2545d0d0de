// `tagtext diff A B`: two tagged-text files compared paragraph by paragraph,
// as the import delivers them: by tag, label, table flag and content (text
// and formatting in the listing's notation). A paragraph is the same,
// changed (what differs named, the content's changed runs shown), moved, or
// only on one side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/reference_host.h"

namespace tagtext::tool {

struct InputOptions;

struct DiffParagraph {
  std::string tag, label;  // host bytes
  uint32_t table = 0;
  std::string content;  // the stream in the listing's notation
};
std::vector<DiffParagraph> DiffParagraphsOf(const host::ImportRecord& record);

// A run of the content that differs: the notation on each side ("" for none).
struct ContentHunk {
  std::string removed, added;
  std::string formatting;  // the record in force where the run starts on B's side ("{}": the tag's)
};

struct ParagraphChange {
  enum class Kind : uint8_t { kSame, kChanged, kMoved, kRemoved, kAdded };
  Kind kind = Kind::kSame;
  size_t a = 0, b = 0;             // paragraph numbers from 1; 0 where it has none
  std::vector<std::string> what;   // changed: "tag", "label", "table", "content"
  std::vector<ContentHunk> hunks;  // changed content
};

// Every paragraph of either side once, in the order of B (A's removed ones
// where they stood).
std::vector<ParagraphChange> CompareParagraphs(const std::vector<DiffParagraph>& a,
                                               const std::vector<DiffParagraph>& b);

struct DiffCommand {
  std::vector<std::string> files;  // A B, or git's seven arguments with --git
  std::string format = "text";
  bool git = false;  // as git's external diff driver: PATH OLD HEX MODE NEW HEX MODE, exit 0
};

// 0 the same, 1 they differ, 2 trouble (a file unread, an import that could not run).
int RunDiff(const DiffCommand& command, const host::HostSettings& host, const InputOptions& input);

}  // namespace tagtext::tool
