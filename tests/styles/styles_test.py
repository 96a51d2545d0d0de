#!/usr/bin/env python3
"""`check --styles` and `lsp --styles`: a table of files and style lists with
the findings expected at their places, the list's faults named with their
JSON path, the language server giving the same findings and offering the
list's names, and the example list valid against its schema.

Usage: styles_test.py TAGTEXT SOURCE_DIR"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lsp"))
from lsp_client import Client  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tally import check, finish  # noqa: E402

TAGTEXT, SOURCE = sys.argv[1], sys.argv[2]

LIST = {"paragraphStyles": ["Title", "Heading", "Caf\u00e9"], "fonts": ["Helvetica"],
        "colours": {"Red": 2, "None": 0}, "styleHeader": True}
HEADER = "@Z_STYLE70 = \r\n\r\n"

# (the file, the list, the findings as (code, line, column, what is named)).
CASES = [
    (HEADER + "@Title = ok\r\n\r\n@Caf<@233> = ok\r\n\r\n@Z_TBL_BEG = \r\n\r\n", LIST, []),
    (HEADER + "@Headline = x\r\n\r\n", LIST, [("TT501", 3, 2, "Headline")]),
    (HEADER + "@Cafe = x\r\n\r\n", LIST, [("TT501", 3, 2, "Cafe")]),
    (HEADER + 'a <F"Courier">b <F"Helvetica">c <F255>d <F1>e <F2>f <F9>g\r\n\r\n', LIST,
     [("TT502", 3, 4, '"Courier"'), ("TT502", 3, 42, 'number 1 ("Times")'), ("TT502", 3, 54, "number 9")]),
    (HEADER + "a <C3>b <C2>c <C255>d <C0>e <C3,0,0,255,0,0,0>f <BC7>g\r\n\r\n", LIST,
     [("TT503", 3, 4, "3"), ("TT503", 3, 51, "7")]),
    ("@Headline = no header\r\n\r\n", LIST, [("TT504", 1, 1, ""), ("TT501", 1, 2, "Headline")]),
    ("@Headline = no header\r\n\r\n", {"fonts": []}, []),
    (HEADER + "@Headline = <F\"Courier\"><C3>\r\n\r\n", {"paragraphStyles": []}, [("TT501", 3, 2, "Headline")]),
]

# Faults of a list: (the list, the words of the fault).
BAD_LISTS = [
    ({"fonts": 3}, "/fonts: a list of names"),
    ({"fonts": ["A", 4]}, "/fonts/1: a name"),
    ({"colours": {"Red": 300}}, "/colours/Red: the host's colour number"),
    ({"style": []}, "/style: no such key"),
    ([], "a style list is a JSON object"),
]


def run_check(work, text, style_list):
    path, lst = os.path.join(work, "file.txt"), os.path.join(work, "list.json")
    with open(path, "wb") as f:
        f.write(text.encode())
    with open(lst, "w") as f:
        json.dump(style_list, f)
    return subprocess.run([TAGTEXT, "check", "--all", "--format", "json", "--styles", lst, path],
                          capture_output=True, text=True, check=False)


def main():
    with tempfile.TemporaryDirectory() as work:
        for k, (text, style_list, want) in enumerate(CASES):
            out = run_check(work, text, style_list)
            findings = [json.loads(line) for line in out.stdout.splitlines()]
            got = [(f["code"], f["line"], f["column"], f["message"]) for f in findings if f["type"] == "finding"]
            check(f"case {k}: codes and places", [g[:3] for g in got], [w[:3] for w in want])
            check(f"case {k}: each names what it found", [w[3] in g[3] for g, w in zip(got, want)], [True] * len(want))
        for style_list, words in BAD_LISTS:
            out = run_check(work, HEADER, style_list)
            check(f"bad list {style_list!r}: exit 1", out.returncode, 1)
            check(f"bad list {style_list!r}: says {words!r}", words in out.stderr, True)

        # The server checks against the same list, and offers its names.
        lst = os.path.join(work, "list.json")
        with open(lst, "w") as f:
            json.dump(LIST, f)
        client = Client(TAGTEXT, "--styles", lst)
        client.initialize()
        text, _, want = CASES[3]
        got = client.open("file:///fonts.txt", text)
        check("the server: the style list's findings", [(d["code"], d["range"]["start"]["line"] + 1,
                                                         d["range"]["start"]["character"] + 1) for d in got],
              [w[:3] for w in want])
        client.open("file:///tags.txt", "@\r\n")
        items = client.request("textDocument/completion", {"textDocument": {"uri": "file:///tags.txt"},
                                                           "position": {"line": 0, "character": 1}})["result"]
        check("the server offers the list's styles", {"Title", "Caf\u00e9"} <= {i["label"] for i in items}, True)
        client.open("file:///font.txt", 'a <F"\r\n')
        items = client.request("textDocument/completion", {"textDocument": {"uri": "file:///font.txt"},
                                                           "position": {"line": 0, "character": 5}})["result"]
        check("the server offers the list's fonts", "Helvetica" in {i["label"] for i in items}, True)
        client.stop()

    try:
        import jsonschema
    except ImportError:
        jsonschema = None
    if jsonschema is not None:
        schema = json.load(open(os.path.join(SOURCE, "docs", "style-list.schema.json")))
        jsonschema.Draft202012Validator.check_schema(schema)
        example = json.load(open(os.path.join(SOURCE, "examples", "catalogue.styles.json")))
        check("the example list is valid", list(jsonschema.Draft202012Validator(schema).iter_errors(example)), [])
        check("a wrong key is not", bool(list(jsonschema.Draft202012Validator(schema).iter_errors({"style": []}))), True)
    out = subprocess.run([TAGTEXT, "check", "--styles", os.path.join(SOURCE, "examples", "catalogue.styles.json"),
                          os.path.join(SOURCE, "examples", "catalogue.txt")], capture_output=True, text=True, check=False)
    # The findings on standard output (none), the summary on standard error.
    check("the catalogue keeps to its list", (out.returncode, out.stdout.strip(), out.stderr.strip()),
          (0, "", "tagtext check: no findings in 1 file"))


main()
finish()
