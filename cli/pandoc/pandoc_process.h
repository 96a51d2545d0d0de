// Runs Debian's pandoc as a child process. The arguments go to it as an
// argument vector, never through a shell, and every file name follows "--",
// so no name is read as an option or interpreted in any way. Every reader
// runs in pandoc's sandbox (no file but the one named is read), and so does
// every writer that can (see PandocFromJsonFile). pandoc lives no longer than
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
// `from` ("" lets pandoc choose by the extension) into pandoc's JSON.
bool PandocToJson(const std::string& input, const std::string& from, std::string& json,
                  std::string* error);

// The same from a file of pandoc's JSON.
bool PandocFromJsonFile(const std::string& jsonPath, const std::string& to,
                        const std::string& output, std::string* error);

// Writes pandoc's JSON with pandoc's writer `to` into the file `output`.
bool PandocFromJson(const std::string& json, const std::string& to, const std::string& output,
                    std::string* error);

// Whether pandoc's writer `to` runs in its sandbox (see PandocFromJsonFile).
bool PandocWriterSandboxed(const std::string& to);

}  // namespace tagtext::tool
