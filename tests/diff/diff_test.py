#!/usr/bin/env python3
"""`tagtext diff`: known edits named exactly (a changed tag, a moved
paragraph, a changed bold run, a label, an added and a removed paragraph),
identical files exit 0, JSON beside text, and git's textconv and external
diff driver in a temporary repository.

Usage: diff_test.py TAGTEXT SOURCE_DIR"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tally import check, finish  # noqa: E402

TAGTEXT, SOURCE = os.path.abspath(sys.argv[1]), sys.argv[2]


def paragraphs(*texts):
    return "".join(t + "\r\n\r\n" for t in texts).encode()


BASE = ["@Title = Spring", "@Heading = Tools", "Our <B>spade<D> is steel.", "<$TNote 1>Delivery.", "@Quote = Dig."]

# (name, B's paragraphs, exit code, the text lines expected (after the --- and +++ lines),
#  the JSON changes as (change, a, b, differs or None)).
CASES = [
    ("identical", BASE, 0, ["tagtext diff: the same (5 paragraphs)"], []),
    ("a changed tag", [BASE[0], "@Subhead = Tools", *BASE[2:]], 1,
     ['~ paragraph 2 -> 2 tag="Subhead" label="" table=0x0: tag', '  - tag="Heading"', '  + tag="Subhead"',
      "tagtext diff: 1 changed, 0 moved, 0 removed, 0 added, 4 the same"],
     [("changed", 2, 2, ["tag"])]),
    ("a moved paragraph", [BASE[0], BASE[4], *BASE[1:4]], 1,
     ['> paragraph 5 moved to 2 tag="Quote" label="" table=0x0',
      "tagtext diff: 0 changed, 1 moved, 0 removed, 0 added, 4 the same"],
     [("moved", 5, 2, None)]),
    ("a changed bold run", [*BASE[:2], "Our <B>shovel<D> is steel.", *BASE[3:]], 1,
     ['~ paragraph 3 -> 3 tag="" label="" table=0x0: content', "  @ in {weight=7}", '  - "spade"', '  + "shovel"',
      "tagtext diff: 1 changed, 0 moved, 0 removed, 0 added, 4 the same"],
     [("changed", 3, 3, ["content"])]),
    ("a run made italic", [*BASE[:2], "Our <I>spade<D> is steel.", *BASE[3:]], 1,
     ['~ paragraph 3 -> 3 tag="" label="" table=0x0: content', "  @ in {}", "  - {weight=7}",
      "  + {style=I inherit=0}", "tagtext diff: 1 changed, 0 moved, 0 removed, 0 added, 4 the same"],
     [("changed", 3, 3, ["content"])]),
    ("a changed label", [*BASE[:3], "<$TNote 2>Delivery.", BASE[4]], 1,
     ['~ paragraph 4 -> 4 tag="" label="Note 2" table=0x0: label', '  - label="Note 1"', '  + label="Note 2"',
      "tagtext diff: 1 changed, 0 moved, 0 removed, 0 added, 4 the same"],
     [("changed", 4, 4, ["label"])]),
    ("one added, one removed", [*BASE[:4]], 1,
     ['- paragraph 5 tag="Quote" label="" table=0x0', '    "Dig." end',
      "tagtext diff: 0 changed, 0 moved, 1 removed, 0 added, 4 the same"],
     [("removed", 5, None, None)]),
    ("one added", [*BASE, "@Quote = Sow."], 1,
     ['+ paragraph 6 tag="Quote" label="" table=0x0', '    "Sow." end',
      "tagtext diff: 0 changed, 0 moved, 0 removed, 1 added, 5 the same"],
     [("added", None, 6, None)]),
]


def run(*args, cwd=None, env=None):
    return subprocess.run([TAGTEXT, *args], capture_output=True, text=True, check=False, cwd=cwd, env=env)


def main():
    with tempfile.TemporaryDirectory() as work:
        a = os.path.join(work, "a.txt")
        with open(a, "wb") as f:
            f.write(paragraphs(*BASE))
        for name, texts, code, lines, changes in CASES:
            b = os.path.join(work, "b.txt")
            with open(b, "wb") as f:
                f.write(paragraphs(*texts))
            out = run("diff", a, b)
            check(f"{name}: exit", out.returncode, code)
            check(f"{name}: text", out.stdout.splitlines(), [f"--- {a}", f"+++ {b}", *lines])
            out = run("diff", "--format", "json", a, b)
            records = [json.loads(line) for line in out.stdout.splitlines()]
            got = [(r["change"], r.get("a"), r.get("b"), r.get("differs")) for r in records if r["type"] == "paragraph"]
            check(f"{name}: json", got, changes)
            check(f"{name}: json exit", out.returncode, code)
        check("a file that cannot be read: exit 2", run("diff", a, os.path.join(work, "none.txt")).returncode, 2)
        check("one file: exit 2", run("diff", a).returncode, 2)

        # git: the listing as textconv, and the paragraph diff as the external driver.
        repo = os.path.join(work, "repo")
        os.mkdir(repo)
        env = dict(os.environ, GIT_CONFIG_NOSYSTEM="1", HOME=work, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@t",
                   GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@t")

        def git(*args):
            return subprocess.run(["git", *args], capture_output=True, text=True, check=False, cwd=repo, env=env)

        git("init", "-q")
        with open(os.path.join(repo, ".gitattributes"), "w") as f:
            f.write("*.txt diff=tagtext\n")
        git("config", "diff.tagtext.textconv", f"{shlex.quote(TAGTEXT)} import")
        with open(os.path.join(repo, "catalogue.txt"), "wb") as f:
            f.write(open(os.path.join(SOURCE, "examples", "catalogue.txt"), "rb").read())
        git("add", ".")
        git("commit", "-q", "-m", "first")
        changed = open(os.path.join(SOURCE, "examples", "catalogue.txt"), "rb").read().replace(b"<B>spade<D>", b"<B>shovel<D>")
        with open(os.path.join(repo, "catalogue.txt"), "wb") as f:
            f.write(changed)
        out = git("diff")
        removed = [line for line in out.stdout.splitlines() if line.startswith("-") and not line.startswith("---")]
        added = [line for line in out.stdout.splitlines() if line.startswith("+") and not line.startswith("+++")]
        check("git textconv: one paragraph's line out, one in",
              (len(removed), len(added), "spade" in "".join(removed), "shovel" in "".join(added)), (1, 1, True, True))
        check("git textconv: the paragraph's listing line", removed[:1] and removed[0].startswith('-  "Our " {weight=7} "spade"'), True)

        git("config", "diff.tagtext.command", f"{shlex.quote(TAGTEXT)} diff --git")
        out = git("diff")
        check("git driver: exit", out.returncode, 0)
        check("git driver: the change named", [line for line in out.stdout.splitlines() if line.startswith(("~", "  "))],
              ['~ paragraph 3 -> 3 tag="" label="" table=0x0: content', "  @ in {weight=7}", '  - "spade"', '  + "shovel"'])
        check("git driver: the file named", "--- a/catalogue.txt" in out.stdout and "+++ b/catalogue.txt" in out.stdout, True)


main()
finish()
