// A user's input made into a file the module can open: standard input is
// kept in a temporary file, and a file the input options change is
// prepared into one, a piece at a time, so that nothing is held whole in
// memory. Afterwards the module's findings are placed in the user's own
// bytes by one more pass over them.
#pragma once

#include <string>
#include <vector>

#include "cli/findings/findings_report.h"
#include "cli/support/input_text.h"

namespace tagtext::tool {

class ModuleInput {
 public:
  explicit ModuleInput(const InputOptions& options) : options_(options) {}
  ~ModuleInput();
  ModuleInput(const ModuleInput&) = delete;
  ModuleInput& operator=(const ModuleInput&) = delete;

  // Before Open: the preparation keeps the first `first` characters it
  // loses and the latest, and counts the others (lostPassed).
  void KeepLost(size_t first) { keepLost_ = first; }
  uint64_t lostPassed() const { return lostPassed_; }
  // Before Open: a progress line while standard input or a pipe is copied
  // (--progress, or on a terminal once the copy is large).
  void ShowProgress(bool asked) { progress_ = asked; }
  // `name` is a file or "-" for standard input; false with a message.
  bool Open(const std::string& name, std::string* error);
  // What the module opens.
  const std::string& path() const { return prepared_.empty() ? original_ : prepared_; }
  // The file that holds the user's own bytes.
  const std::string& originalPath() const { return original_; }
  // The module's findings, and the preparation's own, placed and described.
  std::vector<Report> Place(const std::vector<RawFinding>& raw) const;
  // After Open: the options the file is read with (auto resolved), and the
  // line ends found ("" unless --line-ends auto or --input-encoding auto
  // made Open look).
  const InputOptions& used() const { return options_; }
  std::string lineEndsFound() const { return looked_ ? looks_.lineEndsFound() : ""; }

 private:
  OffsetMap MapFor(const std::vector<RawFinding>& raw) const;
  InputOptions options_;
  std::string original_;   // the user's bytes: the file named, or the copy of standard input
  std::string stdinCopy_;  // a temporary file, or ""
  std::string prepared_;   // a temporary file, or "" when the options change nothing
  OffsetMap map_;          // of no piece: whether anything changed, and the sizes
  std::vector<LostCharacter> lost_;
  size_t keepLost_ = 0;
  bool progress_ = false;
  uint64_t lostPassed_ = 0;
  uint64_t originalSize_ = 0, preparedSize_ = 0;
  EncodingChoice choice_;
  InputLooks looks_;
  bool looked_ = false;
};

}  // namespace tagtext::tool
