// Runs Debian's pandoc as a child process. The arguments go to it as an
// argument vector, never through a shell, and every file name follows "--",
// so no name is read as an option or interpreted in any way.
#pragma once

#include <string>
#include <vector>

namespace tagtext::tool {

// The program run: $TAGTEXT_PANDOC when set, otherwise "pandoc" on the PATH.
std::string PandocProgram();

// Runs the program with `arguments`; standard input, output and error are
// the tool's own. False with a message when it cannot be started (a missing
// pandoc names the Debian package), is killed, or exits other than 0.
bool RunPandoc(const std::vector<std::string>& arguments, std::string* error);

// Whether pandoc reads (writes, with `output`) the format named, its
// extensions set aside; false with a message when pandoc cannot be run.
bool PandocKnowsFormat(const std::string& format, bool output, bool& known, std::string* error);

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

}  // namespace tagtext::tool
