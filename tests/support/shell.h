// Runs command lines as a person at a shell does, in a scratch folder: the
// built tagtext tool, pandoc, python. Standard input comes from a file, so
// that a run never waits on the terminal (CI has no standard input).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tagtext::testing {

struct Result {
  int rc = -1;  // the exit code; -1 when the command did not exit
  std::string out, err;
};

// The file's bytes; "" when it cannot be read.
std::string Slurp(const std::filesystem::path& path);

// The built tool, quoted for the shell.
std::string ToolCommand();

// Runs `command` in `dir` with `input` on standard input. Standard output is
// captured, unless `redirect` (a shell redirection such as "> /dev/full")
// sends it elsewhere.
Result Shell(const std::filesystem::path& dir, const std::string& command,
             const std::string& input = "", const std::string& redirect = "");

// The same for the tool with `args`.
Result RunTool(const std::filesystem::path& dir, const std::string& args,
               const std::string& input = "", const std::string& redirect = "");

// Checks a run of `what`: its exit code, and that each of standard output
// and standard error holds the part given, or nothing at all where that is "".
void ExpectOutcome(const std::string& what, const Result& r, int rc, const std::string& out,
                   const std::string& err);

}  // namespace tagtext::testing
