// The tagtext command line: check, import, export, convert, roundtrip.
#pragma once

namespace tagtext::tool {

// Exit codes: 0 done (roundtrip: every paragraph survived), 1 failure or a
// finding under --strict (roundtrip: a paragraph or part of the file did not
// survive), 2 usage errors (roundtrip: any trouble), 3 the import did not
// read the file to its end (a paragraph cut at the bound, an early
// end-of-file mark); what was read is still written.
int RunCommandLine(int argc, char** argv);

}  // namespace tagtext::tool
