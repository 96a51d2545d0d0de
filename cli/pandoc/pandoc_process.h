// Runs Debian's pandoc as a child process. The arguments go to it as an
// argument vector, never through a shell, and every file name follows "--",
// so no name is read as an option or interpreted in any way. Every reader
// runs in pandoc's sandbox (no file but the one named is read), and so does
// every writer that can (see PandocFromJson). pandoc lives no longer than
// the tool: it is killed when the tool ends, however it ends, and its heap is
// bounded (PandocMemoryBound).
#pragma once

#include <string>
#include <vector>

namespace tagtext::tool {

// The program run: $TAGTEXT_PANDOC when set, otherwise "pandoc" on the PATH.
std::string PandocProgram();

// The heap pandoc may take, in megabytes: $TAGTEXT_PANDOC_MEMORY when set
// (0: no bound), otherwise half the machine's memory. False with a message
// when the variable is not a number.
bool PandocMemoryBound(unsigned long long& megabytes, std::string* error);

// Runs the program with `arguments`; standard input, output and error are
// the tool's own. False with a message when it cannot be started (a missing
// pandoc names the Debian package), is killed, runs out of its memory bound
// or exits other than 0.
bool RunPandoc(const std::vector<std::string>& arguments, std::string* error);

// Checks a whole format value, a name and its "+ext"/"-ext" changes, against
// pandoc's own lists of the formats it reads (writes, with `output`) and of
// that format's extensions. `problem` is "" when pandoc knows every part,
// otherwise what it does not know; false with a message when pandoc cannot
// be run.
bool CheckPandocFormatValue(const std::string& value, bool output, std::string& problem,
                            std::string* error);

// Reads `input` (a file, "-" for standard input) with pandoc's reader
// `from` ("" lets pandoc choose by the extension) into pandoc's JSON, which
// comes through a pipe.
bool PandocToJson(const std::string& input, const std::string& from, std::string& json,
                  std::string* error);

// pandoc's JSON for the way out, held in a file with no name (O_TMPFILE in
// the temporary folder; where the system has none, a named file whose name
// is taken off as soon as it is made), so that nothing is left of it
// however the tool ends, SIGKILL included.
class PandocInput {
 public:
  PandocInput() = default;
  ~PandocInput();
  PandocInput(const PandocInput&) = delete;
  PandocInput& operator=(const PandocInput&) = delete;
  bool Open(std::string* error);
  // Appends `bytes`.
  bool Write(const std::string& bytes, std::string* error) const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Writes `json` with pandoc's writer `to` into the descriptor `output` (the
// file the tool made for the output, or its standard output): pandoc reads
// its standard input and writes its standard output, and names no file.
bool PandocFromJson(const PandocInput& json, const std::string& to, int output, std::string* error);

// Whether pandoc's writer `to` runs in its sandbox (see PandocFromJson).
bool PandocWriterSandboxed(const std::string& to);

}  // namespace tagtext::tool
