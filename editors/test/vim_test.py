#!/usr/bin/env python3
"""Drives vim headless over the tagged-text syntax, filetype detection and
the compiler file, and compares what it shows with the expected groups and
with the findings of `tagtext check --format json`.

Usage: vim_test.py VIM TAGTEXT"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from tally import check, finish  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RUNTIME = os.path.join(HERE, "..", "vim")
VIM, TAGTEXT = sys.argv[1], sys.argv[2]


def run_vim(work, commands):
    """Runs vim on a script of commands; the script writes its answer as JSON."""
    out = os.path.join(work, "answer.json")
    script = os.path.join(work, "probe.vim")
    with open(script, "w") as f:
        f.write("set nocompatible\n")
        f.write(f"set runtimepath^={RUNTIME}\n")
        f.write("filetype on\nsyntax on\n")
        f.write("let g:answer = []\n")
        f.write(commands)
        f.write(f"\ncall writefile([json_encode(g:answer)], '{out}')\nqall!\n")
    subprocess.run([VIM, "-Nu", "NONE", "-i", "NONE", "-n", "-es", "-S", script],
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=False, timeout=60)
    with open(out) as f:
        return json.load(f)


# Syntax: (the file's lines, [(line, the text probed, which of its occurrences, offset in it, group)]).
SYNTAX_CASES = [
    (["@Heading = A heading", "second line @Not = a tag", "", "@@home is text"], [
        (1, "@Heading", 0, 1, "tagtextTagName"),
        (1, "A heading", 0, 0, ""),
        (2, "@Not", 0, 1, ""),
        (4, "@@", 0, 0, "tagtextAtEscape"),
    ]),
    (["@Z_STYLE70 = ", "", "@Z_TBL_CELL_BEG = ", "", "@Caf<@233> = a"], [
        (1, "Z_STYLE70", 0, 0, "tagtextHeader"),
        (3, "Z_TBL_CELL_BEG", 0, 0, "tagtextTableTag"),
        (5, "<@233>", 0, 1, "tagtextCharCode"),
    ]),
    (['<P12.5B>size <F"Courier">font <I!>off <C3>red <Z>x <B<I>y'], [
        (1, "P12", 0, 0, "tagtextLetter"),
        (1, "12.5", 0, 0, "tagtextValue"),
        (1, "B>", 0, 0, "tagtextLetter"),
        (1, "size", 0, 0, ""),
        (1, '"Courier"', 0, 0, "tagtextFontName"),
        (1, "I!", 0, 0, "tagtextStyleLetter"),
        (1, "I!", 0, 1, "tagtextSwitch"),
        (1, "C3", 0, 1, "tagtextValue"),
        (1, "Z>", 0, 0, ""),
        (1, "Z>", 0, 1, "tagtextStray"),
        (1, "B<I>", 0, 2, "tagtextStyleLetter"),
    ]),
    (["a<R>b <65> <@233> <5> <300> << >> > <$Fnote <E> >> in> <$Gend >> <$Zno"], [
        (1, "R", 0, 0, "tagtextSpecialLetter"),
        (1, "<65>", 0, 0, "tagtextCharCode"),
        (1, "<@233>", 0, 0, "tagtextCharCode"),
        (1, "<5>", 0, 0, "tagtextBadCharCode"),
        (1, "<300>", 0, 0, "tagtextBadCharCode"),
        (1, "<<", 0, 0, "tagtextEscape"),
        (1, ">>", 0, 0, "tagtextEscape"),
        (1, " > ", 0, 1, "tagtextStray"),
        (1, "<$F", 0, 0, "tagtextItemStart"),
        (1, "note", 0, 0, "tagtextItem"),
        (1, "E>", 0, 0, "tagtextSpecialLetter"),
        (1, ">> in", 0, 0, "tagtextEscape"),
        (1, "in>", 0, 2, "tagtextItemStart"),
        (1, "end >>", 0, 4, "tagtextItemStart"),
        (1, "end >>", 0, 5, "tagtextStray"),
        (1, "<$Zno", 0, 0, "tagtextBadItem"),
    ]),
]

# Filetype detection: (file name, first line, filetype).
FILETYPE_CASES = [
    ("notes.tagtext", "plain words", "tagtext"),
    ("catalogue.txt", "@Z_STYLE70 = ", "tagtext"),
    ("readme.txt", "plain words", "text"),
]


def column_of(text, probe, occurrence, offset):
    at = -1
    for _ in range(occurrence + 1):
        at = text.index(probe, at + 1)
    return at + offset + 1


with tempfile.TemporaryDirectory() as work:
    for number, (lines, probes) in enumerate(SYNTAX_CASES):
        path = os.path.join(work, f"case{number}.tagtext")
        with open(path, "wb") as f:
            f.write(b"".join(line.encode() + b"\r\n" for line in lines))
        commands = f"edit {path}\n"
        for line, probe, occurrence, offset, _ in probes:
            column = column_of(lines[line - 1], probe, occurrence, offset)
            commands += (f"call add(g:answer, [&fileformat, synIDattr(synID({line}, {column}, 1), 'name')])\n")
        answer = run_vim(work, commands)
        for (line, probe, occurrence, offset, group), (fileformat, got) in zip(probes, answer):
            check(f"syntax case {number} line {line} {probe!r}+{offset}", got, group)
            check(f"syntax case {number}: line ends", fileformat, "dos")

    for name, first, filetype in FILETYPE_CASES:
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(first.encode() + b"\r\n\r\nmore\r\n")
        answer = run_vim(work, f"edit {path}\ncall add(g:answer, &filetype)\n")
        check(f"filetype of {name} starting {first!r}", answer, [filetype])

    # The compiler file reads what `check` prints: each finding at its line
    # and column, as a warning, with its message and code.
    faulty = os.path.join(work, "faulty.txt")
    with open(faulty, "wb") as f:
        f.write(b"@Z_STYLE70 = \r\n\r\nPrices in <Q>euro, caf\xe9\r\nsecond line >\r\n\r\n")
    findings = [json.loads(line) for line in subprocess.run(
        [TAGTEXT, "check", "--all", "--format", "json", faulty],
        capture_output=True, text=True, check=False).stdout.splitlines()]
    findings = [f for f in findings if f["type"] == "finding"]
    answer = run_vim(work, f"""compiler tagtext
let &makeprg = '{TAGTEXT} check --all'
silent make! {faulty}
for e in getqflist()
  call add(g:answer, [bufname(e.bufnr), e.lnum, e.col, e.type, e.text, e.valid])
endfor
""")
    valid = [entry for entry in answer if entry[5]]
    check("the compiler file: findings in the quickfix list", len(valid), len(findings))
    check("the compiler file: at least three findings", len(findings) >= 3, True)
    for entry, finding in zip(valid, findings):
        check(f"quickfix entry of {finding['code']}", entry[:5],
              [faulty, finding["line"], finding["column"], "w",
               finding["message"] + (f" (use {finding['option']})" if "option" in finding else "")
               + f" [{finding['code']}]"])
    check("the summary line is not an entry", [e for e in answer if not e[5]], [])

finish()
