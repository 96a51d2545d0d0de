#!/usr/bin/env python3
"""Debian's neovim, headless, as a real client of `tagtext lsp`: the
catalogue with a planted fault shows check's findings at their lines and
columns, and a hover on <B> explains it.

Usage: neovim_test.py NVIM TAGTEXT SOURCE_DIR"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from tally import check, finish  # noqa: E402

NVIM, TAGTEXT, SOURCE = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
HERE = os.path.dirname(os.path.abspath(__file__))

with tempfile.TemporaryDirectory() as work:
    planted = os.path.join(work, "catalogue.txt")
    data = open(os.path.join(SOURCE, "examples", "catalogue.txt"), "rb").read()
    with open(planted, "wb") as f:
        f.write(data.replace(b"<B>spade", b"<B>sp<Q>ade"))
    out = os.path.join(work, "answer.json")
    subprocess.run([NVIM, "--headless", "-u", "NONE", "-i", "NONE",
                    "-c", f"lua arg_tagtext={json.dumps(TAGTEXT)}; arg_out={json.dumps(out)}",
                    "-c", f"luafile {os.path.join(HERE, 'neovim_probe.lua')}", planted],
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=120, check=False)
    answer = json.load(open(out))
    findings = [json.loads(line) for line in subprocess.run(
        [TAGTEXT, "check", "--all", "--format", "json", planted], capture_output=True, text=True,
        check=False).stdout.splitlines()]
    want = [(f["code"], f["line"] - 1, f["column"] - 1) for f in findings if f["type"] == "finding"]
    got = [(a["code"], a["line"], a["col"]) for a in answer if a["kind"] == "diagnostic"]
    check("neovim shows check's findings at their places", got, want)
    check("the planted fault is among them", ("TT200", 6, 10) in got, True)
    hovers = [a["value"] for a in answer if a["kind"] == "hover"]
    check("a hover on <B> says bold", len(hovers) == 1 and "bold: the weight 7" in hovers[0], True)

finish()
