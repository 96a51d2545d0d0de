// What a document or a command line can make pandoc do: read no file but
// the document, run no script, outlive the tool by nothing, take no more
// memory than its bound.

#include <csignal>
#include <string>

#include "tests/pandoc/bridge.h"

namespace tagtext {
namespace {

using testing::Result;

// A document that reads a file beside its folder into its text.
struct Include {
  const char* name;
  const char* file;
  const char* text;
};

const Include kIncludes[] = {
    {"rst include", "evil.rst", "Hi\n\n.. include:: ../secret.txt\n"},
    {"LaTeX listing", "evil.tex",
     "\\documentclass{article}\\begin{document}\n\\lstinputlisting{../secret.txt}\n"
     "\\end{document}\n"},
    {"LaTeX input", "input.tex", "Hi \\input{../secret.txt}\n"},
    {"org INCLUDE", "evil.org", "#+INCLUDE: \"../secret.txt\"\nHi\n"},
    {"rst include of an absolute path", "absolute.rst", "Hi\n\n.. include:: SECRET\n"},
};

TEST_F(Bridge, ADocumentReadsNoFileButItself) {
  Write("secret.txt", "the secret text\n");
  fs::create_directories(dir_ / "doc");
  for (const Include& row : kIncludes) {
    std::string text = row.text;
    const size_t at = text.find("SECRET");
    if (at != std::string::npos) text.replace(at, 6, (dir_ / "secret.txt").string());
    Write(std::string("doc/") + row.file, text);
    fs::remove(dir_ / "doc/out.txt");
    Result r =
        testing::Shell(dir_ / "doc", testing::ToolCommand() + " convert " + row.file + " out.txt");
    EXPECT_EQ(r.rc, 0) << row.name << "\n" << r.err;
    std::string out = Read("doc/out.txt");
    EXPECT_NE(out, "") << row.name;
    EXPECT_EQ(out.find("secret text"), std::string::npos) << row.name << "\n" << out;
    // pandoc says what it did not read.
    EXPECT_NE(r.err.find("secret.txt"), std::string::npos) << row.name << "\n" << r.err;
  }
}

// A --from or --to value; only a format and extensions pandoc lists pass.
struct FormatValue {
  const char* option;
  const char* value;
  int rc;
  const char* message;  // on standard error
};

const FormatValue kFormatValues[] = {
    {"--to", "html5+w.lua", 2, "\"w.lua\" is not an extension of html5"},
    {"--to", "w.lua", 2, "not a format pandoc writes"},
    {"--to", "./w.lua", 2, "not a format pandoc writes"},
    {"--to", "SCRIPT", 2, "not a format pandoc writes"},
    {"--to", "markdown+smart+w.lua", 2, "\"w.lua\" is not an extension of markdown"},
    {"--to", "markdown-w.lua", 2, "\"w.lua\" is not an extension of markdown"},
    {"--to", "markdown+", 2, "\"\" is not an extension of markdown"},
    {"--to", "markdown++smart", 2, "\"\" is not an extension of markdown"},
    {"--to", "markdown+nosuch", 2, "\"nosuch\" is not an extension of markdown"},
    {"--to", "+smart", 2, "not a format pandoc writes"},
    {"--to", "markdown ", 2, "not a format pandoc writes"},
    {"--to", "markdown;touch PWNED", 2, "not a format pandoc writes"},
    {"--to", "$(touch PWNED)", 2, "not a format pandoc writes"},
    {"--to", "html5+smart/../w.lua", 2, "is not an extension of html5"},
    {"--to", "Markdown", 2, "not a format pandoc writes"},
    {"--to", "docx-", 2, "\"\" is not an extension of docx"},
    {"--to", "json", 0, ""},  // the tool's own
    {"--to", "markdown-simple_tables+smart", 0, ""},
    {"--to", "gfm", 0, ""},
    {"--from", "w.lua", 2, "not a format pandoc reads"},
    {"--from", "markdown+w.lua", 2, "\"w.lua\" is not an extension of markdown"},
    {"--from", "html+raw_html", 0, ""},
    {"--from", "commonmark+sourcepos", 0, ""},
};

TEST_F(Bridge, AFormatValueIsCheckedWholeAgainstPandocsLists) {
  // Each of these would run if pandoc were handed it as a format.
  const std::string script = "os.execute(\"touch PWNED\")\n";
  for (const char* name : {"w.lua", "html5+w.lua", "markdown+w.lua", "markdown+smart+w.lua"})
    Write(name, script);
  Write("doc.txt", "Hello\r\n\r\n");
  Write("doc.md", "Hello\n");
  for (const FormatValue& row : kFormatValues) {
    std::string value = row.value;
    if (value == "SCRIPT") value = (dir_ / "w.lua").string();
    const bool reading = std::string(row.option) == "--from";
    Result r = reading ? Tool(std::string("convert doc.md out.txt --from '") + value + "'")
                       : Tool(std::string("import doc.txt --to '") + value + "' -o out.any");
    EXPECT_EQ(r.rc, row.rc) << row.option << " " << value << "\n" << r.err;
    const std::string said = std::string("tagtext: ") + row.option + " " + value + ": ";
    if (row.rc == 2) {
      EXPECT_EQ(r.err.compare(0, said.size(), said), 0) << value << "\n" << r.err;
      EXPECT_NE(r.err.find(row.message), std::string::npos) << value << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "PWNED")) << value;
  }
  // A Lua writer named straight is no format either.
  Result lua = Tool("convert doc.txt out.html --to w.lua");
  EXPECT_EQ(lua.rc, 2) << lua.err;
  EXPECT_FALSE(fs::exists(dir_ / "PWNED"));
}

// Every writer writes, sandboxed where Debian's pandoc can be, and says
// nothing of data files it cannot find.
TEST_F(Bridge, EveryWriterWritesInOrOutOfTheSandbox) {
  Write("doc.txt", "@Title = A title\r\n\r\nHello\r\n\r\n");
  for (const char* to : {"markdown", "gfm", "latex", "rst", "org", "rtf", "plain", "html5", "html4",
                         "revealjs", "docx", "odt", "epub", "epub2", "pptx"}) {
    Result r = Tool(std::string("import doc.txt --to ") + to + " -o out.any");
    EXPECT_EQ(r.rc, 0) << to << "\n" << r.err;
    EXPECT_EQ(r.err, "") << to;
    EXPECT_GT(fs::file_size(dir_ / "out.any"), 0u) << to;
  }
}

// A stand-in for pandoc that answers the format lists as pandoc does, then
// keeps writing its standard output (where the tool has pandoc write, both
// ways) until it is stopped (at most a minute), its process id in
// pandoc.pid; a file named by -o other than "-" is written too, so that a
// tool that named one would leave it.
const char kSlowPandoc[] = R"(#!/bin/sh
case " $* " in *" --list-"*) exec pandoc "$@";; esac
out=/dev/null; prev=
for a; do [ "$prev" = -o ] && [ "$a" != - ] && out=$a; prev=$a; done
echo $$ > "$PANDOC_PID"
i=0
while [ $i -lt 6000 ]; do echo written; echo written >> "$out"; sleep 0.01; i=$((i + 1)); done
)";

// Whether the process is gone (or a zombie no one waits for).
const char kGone[] =
    R"(gone() { [ ! -e /proc/$1 ] || grep -q '^[0-9]* ([^)]*) Z' /proc/$1/stat; })";

struct Ending {
  const char* name;
  const char* signal;
  int rc;  // the tool's exit status as the shell sees it
};

const Ending kEndings[] = {
    {"interrupt", "INT", 130}, {"terminate", "TERM", 143},   {"hang-up", "HUP", 129},
    {"quit", "QUIT", 131},     {"closed pipe", "PIPE", 141}, {"kill", "KILL", 137},
};

TEST_F(Bridge, PandocEndsWithTheToolHoweverItEnds) {
  Write("slow-pandoc", kSlowPandoc);
  fs::permissions(dir_ / "slow-pandoc", fs::perms::owner_all);
  fs::create_directories(dir_ / "tmp");
  Write("doc.txt", "Hello\r\n\r\n");
  Write("doc.md", "Hello\n");
  for (const Ending& end : kEndings) {
    // Both ways: pandoc writing a document, and pandoc reading one.
    for (const char* command : {"convert doc.txt out.docx", "convert doc.md out.txt"}) {
      const std::string what = std::string(end.name) + ": " + command;
      const std::string out = std::string(command).substr(std::string(command).rfind(' ') + 1);
      Write(out, "the old output");
      fs::remove(dir_ / "pandoc.pid");
      Result r = Shell(std::string(kGone) +
                       "\nexport PANDOC_PID=\"$PWD/pandoc.pid\" TMPDIR=\"$PWD/tmp\" "
                       "TAGTEXT_PANDOC=\"$PWD/slow-pandoc\"\n" +
                       // SIGINT and SIGQUIT as a foreground command has them,
                       // not ignored as a shell leaves them for one in the background.
                       "env --default-signal=INT,QUIT " + testing::ToolCommand() + " " + command +
                       " & tool=$!\n" +
                       "i=0; while [ ! -s pandoc.pid ] && [ $i -lt 500 ]; do sleep 0.02; "
                       "i=$((i + 1)); done\n"
                       "kill -" +
                       end.signal +
                       " $tool; wait $tool; echo \"rc=$?\"\n"
                       "p=$(cat pandoc.pid)\n"
                       // The parent-death signal reaches pandoc a moment later.
                       "i=0; while ! gone $p && [ $i -lt 250 ]; do sleep 0.02; i=$((i + 1)); "
                       "done\n"
                       "if gone $p; then echo gone; else echo running; kill -9 $p; fi\n"
                       "ls -A tmp; ls -A | grep tagtext || true");
      // No temporary file left, after a kill too: pandoc reads and writes
      // through descriptors, of files that have no name.
      const std::string ended = "rc=" + std::to_string(end.rc) + "\ngone\n";
      EXPECT_EQ(r.out, ended) << what << "\n" << r.err;
      // Nothing written: the old output as it was.
      EXPECT_EQ(Read(out), "the old output") << what;
      for (const auto& entry : fs::directory_iterator(dir_ / "tmp")) fs::remove(entry.path());
      for (const auto& entry : fs::directory_iterator(dir_))
        if (entry.path().filename().string().find(".tagtext-") != std::string::npos)
          fs::remove(entry.path());
    }
  }
}

TEST_F(Bridge, PandocsMemoryIsBoundedAndTheBoundIsSaid) {
  // About 300 KB of tagged text, which pandoc holds in some 50 MB.
  std::string text = "@Z_STYLE70 = \r\n\r\n";
  while (text.size() < 300000)
    text += "A paragraph of <B>bold<B*> words, <I>italic<I*> ones, and plain words.\r\n\r\n";
  Write("big.txt", text);
  Write("out.docx", "the old output");
  Result bounded =
      Shell("TAGTEXT_PANDOC_MEMORY=20 " + testing::ToolCommand() + " convert big.txt out.docx");
  EXPECT_EQ(bounded.rc, 1) << bounded.err;
  EXPECT_NE(bounded.err.find("tagtext: out.docx: pandoc needed more memory than the 20 MB it "
                             "may take here; the document is too big for this machine, or "
                             "TAGTEXT_PANDOC_MEMORY=MEGABYTES gives it more"),
            std::string::npos)
      << bounded.err;
  EXPECT_EQ(Read("out.docx"), "the old output");
  // The same document within the default bound, and without one.
  for (const char* bound : {"", "TAGTEXT_PANDOC_MEMORY=0 ", "TAGTEXT_PANDOC_MEMORY=2000 "}) {
    Result r = Shell(bound + testing::ToolCommand() + " convert big.txt out.docx");
    EXPECT_EQ(r.rc, 0) << bound << r.err;
  }
  for (const char* bad : {"many", "-1", "12MB", " 5"}) {
    Result r = Shell(std::string("TAGTEXT_PANDOC_MEMORY='") + bad + "' " + testing::ToolCommand() +
                     " convert big.txt out.docx");
    EXPECT_EQ(r.rc, 1) << bad;
    EXPECT_NE(r.err.find(std::string("TAGTEXT_PANDOC_MEMORY=") + bad +
                         ": wants a whole number of megabytes"),
              std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace tagtext
