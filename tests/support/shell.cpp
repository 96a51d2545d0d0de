/*
 * Runs a command line through the system shell and hands back its exit code and both output
 * streams. Shell does the work through the dot files in the given folder, RunTool only puts the
 * built tool in front of the arguments, and ExpectOutcome compares the result. Runs in one folder
 * share these files, so they must not overlap.
 */
#include "tests/support/shell.h"

#include <sys/wait.h>

#include <cstdlib>

#include "host/reference_host.h"

namespace tagtext::testing {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::string bytes;
  host::ReadWholeFile(path.string(), bytes);
  return bytes;
}

std::string ToolCommand() { return "'" TAGTEXT_BINARY_DIR "/cli/tagtext'"; }

Result Shell(const fs::path& dir, const std::string& command, const std::string& input,
             const std::string& redirect) {
  host::WriteWholeFile((dir / ".stdin").string(), input);
  // No output of an earlier run is read as this one's.
  fs::remove(dir / ".stdout");
  fs::remove(dir / ".stderr");
  // The redirections belong to the brace group, which starts after cd, so the dot files are found
  // in dir and a command of several parts is captured whole.
  const std::string line = "cd '" + dir.string() + "' && { " + command + "; } < .stdin " +
                           (redirect.empty() ? "> .stdout" : redirect) + " 2> .stderr";
  const int status = std::system(line.c_str());
  Result r;
  // A shell ended by a signal gives -1, which no real exit code, 0 to 255, can equal.
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Slurp(dir / ".stdout");
  r.err = Slurp(dir / ".stderr");
  return r;
}

Result RunTool(const fs::path& dir, const std::string& args, const std::string& input,
               const std::string& redirect) {
  return Shell(dir, ToolCommand() + " " + args, input, redirect);
}

void ExpectOutcome(const std::string& what, const Result& r, int rc, const std::string& out,
                   const std::string& err) {
  EXPECT_EQ(r.rc, rc) << what << "\n" << r.out.substr(0, 2000) << r.err;
  auto expect = [&](const std::string& got, const std::string& want, const char* which) {
    // An empty string is found in any text, so without this branch an expectation of no output
    // would pass whatever came.
    if (want.empty())
      EXPECT_EQ(got, "") << what << " (" << which << ")";
    else
      EXPECT_NE(got.find(want), std::string::npos) << what << " (" << which << ")\n"
                                                   << got.substr(0, 2000);  // enough to see a fault
  };
  expect(r.out, out, "standard output");
  expect(r.err, err, "standard error");
}

}  // namespace tagtext::testing
