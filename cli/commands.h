// The tagtext command line: import, export, convert, roundtrip.
#pragma once

namespace tagtext::tool {

// Exit codes: 0 done (roundtrip: every paragraph survived), 1 failure
// (roundtrip: a paragraph did not survive), 2 usage errors (roundtrip: any
// trouble).
int RunCommandLine(int argc, char** argv);

}  // namespace tagtext::tool
