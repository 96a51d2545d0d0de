#!/usr/bin/env python3
"""`tagtext lsp` driven by a client of the tests' own (lsp_client.py):
diagnostics equal to `check --all --format json` on every example and fuzz
seed, updated on change, and tables of hover, symbol, completion and
code-action cases.

Usage: lsp_test.py TAGTEXT SOURCE_DIR"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_client import Client  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tally import check, finish  # noqa: E402

TAGTEXT, SOURCE = sys.argv[1], sys.argv[2]
PROFILE = os.path.join(SOURCE, "examples", "catalogue.profile.json")


def position_of(data, offset):
    """The LSP position (UTF-16 units) of a byte offset, lines ending in CR LF, LF or CR."""
    line, start, k = 0, 0, 0
    while k < offset:
        if data[k:k + 2] == b"\r\n":
            if k + 1 == offset:  # at the LF of a CR LF: still the CR's line
                break
            line, start, k = line + 1, k + 2, k + 2
            continue
        if data[k] in b"\r\n":
            line, start = line + 1, k + 1
        k += 1
    return line, len(data[start:offset].decode("utf-8", "replace").encode("utf-16-le")) // 2


def expected_diagnostics(paths):
    """What check says of the files, by file."""
    out = subprocess.run([TAGTEXT, "check", "--all", "--format", "json", *paths],
                         capture_output=True, check=False).stdout.decode()
    by_file = {path: [] for path in paths}
    for line in out.splitlines():
        finding = json.loads(line)
        if finding["type"] == "finding":
            by_file[finding["file"]].append(finding)
    return by_file


def diagnostics_against_check(client, work):
    seeds = [os.path.join(SOURCE, "examples", name) for name in sorted(os.listdir(os.path.join(SOURCE, "examples")))
             if name.endswith(".txt")]
    for folder, _, names in sorted(os.walk(os.path.join(SOURCE, "fuzz", "corpus"))):
        seeds += [os.path.join(folder, name) for name in sorted(names)]
    # The editor holds text: a file that is not UTF-8 it reads as 8-bit
    # characters, and the server checks the UTF-8 of that text. check runs
    # on the same bytes.
    held, texts = [], []
    for k, seed in enumerate(seeds):
        data = open(seed, "rb").read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            text = data.decode("latin-1")
        path = os.path.join(work, f"seed{k}.txt")
        with open(path, "wb") as f:
            f.write(text.encode("utf-8"))
        held.append(path)
        texts.append(text)
    expected = expected_diagnostics(held)
    compared = findings = 0
    for seed, path, text in zip(seeds, held, texts):
        uri = "file://" + path
        got = client.open(uri, text)
        client.close(uri)
        data = text.encode("utf-8")
        want = []
        for f in expected[path]:
            line, character = position_of(data, f["offset"])
            message = f["message"] + (f" (use {f['option']})" if "option" in f else "")
            want.append((f["code"], message, f["line"] - 1, line, character))
        mine = [(d["code"], d["message"], d["range"]["start"]["line"], d["range"]["start"]["line"],
                 d["range"]["start"]["character"]) for d in got]
        check(f"diagnostics of {os.path.relpath(seed, SOURCE)}", mine, want)
        compared += 1
        findings += len(want)
    check("seeds compared", compared > 1000, True)
    check("findings compared", findings > 1000, True)


CATALOGUE = open(os.path.join(SOURCE, "examples", "catalogue.txt"), "rb").read().decode()


def at(text, probe, offset=0, occurrence=0):
    """The LSP position of `probe` (its `occurrence`) in text, plus `offset` characters."""
    k = -1
    for _ in range(occurrence + 1):
        k = text.index(probe, k + 1)
    line = text.count("\n", 0, k)
    start = text.rfind("\n", 0, k) + 1
    return {"line": line, "character": len(text[start:k + offset].encode("utf-16-le")) // 2}


# Hover: (text, probe, offset into it, words the hover holds; None for no hover).
HOVER_CASES = [
    (CATALOGUE, "<B>spade", 1, ["**code group** `<B>`", "bold: the weight 7"]),
    (CATALOGUE, '<F"Helvetica">', 2, ["the font", 'the host\'s font "Helvetica" (number 2, id 102']),
    (CATALOGUE, "<P9.5>", 1, ["the size in points", "9.5 points"]),
    (CATALOGUE, "<P255>", 1, ["back to the tag's size"]),
    (CATALOGUE, "<C2>", 1, ["the host's colour 2: model 5, components 0,0,200,0"]),
    (CATALOGUE, "<I!>", 2, ["italic", "switched off"]),
    (CATALOGUE, "@Heading", 2, ["**paragraph tag** `Heading`", "A heading of level 2"]),
    (CATALOGUE, "@Title", 1, ["A heading of level 1", "The document's title"]),
    (CATALOGUE, "@Z_STYLE70", 1, ["The style header"]),
    (CATALOGUE, "@Z_TBL_BEG", 3, ["A table tag"]),
    (CATALOGUE, "<$Iindex", 2, ["**special item 0**"]),
    (CATALOGUE, "<$Ffootnote", 1, ["**special item 2: allows `<E>` inside**"]),
    (CATALOGUE, "<$TNote 2>", 4, ["**label** `<$TNote 2>`"]),
    (CATALOGUE, "<@233>", 2, ["the character 233 of the host's character set (\"é\""]),
    (CATALOGUE, "<R>", 1, ["a line break inside the paragraph"]),
    (CATALOGUE, "spade", 2, None),
    ("<I>no header<I!>\r\n\r\n", "<I!>", 1, ["states the whole set of styles afresh"]),
    ("a <Q>b 1 << 2 > 3 <300> <130>\r\n\r\n", "<Q>", 1, ["`Q` is no code letter"]),
    ("a <Q>b 1 << 2 > 3 <300> <130>\r\n\r\n", "<<", 0, ["**doubled bracket** `<<`"]),
    ("a <Q>b 1 << 2 > 3 <300> <130>\r\n\r\n", " > ", 1, ["closes nothing"]),
    ("a <Q>b 1 << 2 > 3 <300> <130>\r\n\r\n", "<300>", 1, ["gives nothing"]),
    ("a <Q>b 1 << 2 > 3 <300> <130>\r\n\r\n", "<130>", 1, ["code page 437"]),
    ('<F"Garamond"><C7>x\r\n\r\n', "Garamond", 0, ["which the host profile does not name"]),
    ('<F"Garamond"><C7>x\r\n\r\n', "<C7>", 1, ["which the host's palette does not have"]),
]

# Document symbols: (text, the outline as (name, kind, first line, children)).
SYMBOL_CASES = [
    ("@Title = T\r\n\r\n@Heading = H\r\n\r\nbody\r\nmore\r\n\r\n@Heading = H2\r\n\r\n@Quote = q\r\n\r\n",
     [("Title", 3, 0, [("Heading", 3, 2, [("(no tag)", 15, 4, [])]), ("Heading", 3, 7, [("Quote", 15, 9, [])])])]),
    ("@Z_TBL_BEG = \r\n\r\ncell\r\n\r\n@Z_TBL_END = \r\n\r\n@@at\r\n\r\n@ = empty\r\n",
     [("Z_TBL_BEG", 23, 0, []), ("(no tag)", 15, 2, []), ("Z_TBL_END", 23, 4, []), ("(no tag)", 15, 6, []),
      ("(empty tag)", 15, 8, [])]),
]


def outline(symbols):
    return [(s["name"], s["kind"], s["range"]["start"]["line"], outline(s.get("children", []))) for s in symbols]


# Completion: (text, position after this probe, labels that must be offered, the new text of the first).
COMPLETION_CASES = [
    ("@\r\n\r\n@Quote = x\r\n", "@", ["Title", "Heading", "Z_STYLE70", "Z_TBL_BEG", "Quote"], ("Title", "Title = ")),
    ("@He\r\n", "@He", ["Heading"], ("Heading", "Heading = ")),
    ('a <F"He\r\n', '<F"He', ["Times", "Helvetica", "Courier", "Symbol"], ("Helvetica", 'Helvetica"')),
    ("a <BC\r\n", "<BC", ["0", "2"], ("2", "2")),
    ("a <$\r\n", "<$", ["F", "T", "E", "U"], ("F", "F")),
    ("a <\r\n", "a <", ["B", "P", "F", "R"], ("B", "B")),
]

# Code actions: (text, the finding's code, the text after the fix).
ACTION_CASES = [
    ("a > b\r\n\r\n", "TT202", "a >> b\r\n\r\n"),
    ("a <Q>b\r\n\r\n", "TT200", "a <<Q>b\r\n\r\n"),
    ("caf\u00e9 \u201cq\u201d\r\n\r\n", "TT105", "caf<@233> \u201cq\u201d\r\n\r\n"),
    ("one\rtwo\r\n\r\n", "TT101", "one\r\ntwo\r\n\r\n"),
]


def apply(text, edits):
    data = text
    for edit in sorted(edits, key=lambda e: (e["range"]["start"]["line"], e["range"]["start"]["character"]), reverse=True):
        lines = data.splitlines(keepends=True) or [""]

        def offset(p):
            prefix = "".join(lines[:p["line"]])
            line = lines[p["line"]] if p["line"] < len(lines) else ""
            units, k = 0, 0
            while units < p["character"] and k < len(line):
                units += len(line[k].encode("utf-16-le")) // 2
                k += 1
            return len(prefix) + k
        begin, end = offset(edit["range"]["start"]), offset(edit["range"]["end"])
        data = data[:begin] + edit["newText"] + data[end:]
    return data


def main():
    client = Client(TAGTEXT, "--host", PROFILE)
    answer = client.initialize()
    capabilities = answer["result"]["capabilities"]
    check("capabilities", sorted(capabilities), ["codeActionProvider", "completionProvider", "documentSymbolProvider",
                                                 "hoverProvider", "positionEncoding", "textDocumentSync"])
    with tempfile.TemporaryDirectory() as work:
        diagnostics_against_check(client, work)

    # The catalogue with a planted fault: the finding at its line and column,
    # gone once the text is mended.
    uri = "file:///catalogue.txt"
    planted = CATALOGUE.replace("<B>spade", "<B>sp<Q>ade")
    got = client.open(uri, planted)
    check("planted fault: its finding", [(d["code"], d["range"]["start"]) for d in got][:1],
          [("TT200", at(planted, "<Q>", 1))])
    check("mended: no finding", client.change(uri, 2, CATALOGUE), [])
    check("broken again: the finding comes back", [d["code"] for d in client.change(uri, 3, planted)][:1], ["TT200"])
    client.close(uri)

    for k, (text, probe, offset, words) in enumerate(HOVER_CASES):
        uri = f"file:///hover{k}.txt"
        client.open(uri, text)
        hover = client.request("textDocument/hover", {"textDocument": {"uri": uri},
                                                      "position": at(text, probe, offset)})["result"]
        if words is None:
            check(f"hover on {probe!r}+{offset}: none", hover, None)
        else:
            value = hover["contents"]["value"] if hover else ""
            check(f"hover on {probe!r}+{offset}", [w for w in words if w not in value], [])
        client.close(uri)

    for k, (text, want) in enumerate(SYMBOL_CASES):
        uri = f"file:///symbols{k}.txt"
        client.open(uri, text)
        symbols = client.request("textDocument/documentSymbol", {"textDocument": {"uri": uri}})["result"]
        check(f"symbols case {k}", outline(symbols), want)
        client.close(uri)

    for k, (text, probe, labels, (first, new_text)) in enumerate(COMPLETION_CASES):
        uri = f"file:///completion{k}.txt"
        client.open(uri, text)
        items = client.request("textDocument/completion", {"textDocument": {"uri": uri},
                                                           "position": at(text, probe, len(probe))})["result"]
        offered = [item["label"] for item in items]
        check(f"completion after {probe!r}: offered", [label for label in labels if label not in offered], [])
        chosen = [item for item in items if item["label"] == first]
        if chosen:
            edited = apply(text, [chosen[0]["textEdit"]])
            check(f"completion after {probe!r}: {first} inserted", new_text in edited, True)
        client.close(uri)

    for k, (text, code, fixed) in enumerate(ACTION_CASES):
        uri = f"file:///action{k}.txt"
        diagnostics = client.open(uri, text)
        mine = [d for d in diagnostics if d["code"] == code]
        check(f"code action for {code}: the finding", len(mine) >= 1, True)
        if not mine:
            continue
        actions = client.request("textDocument/codeAction", {"textDocument": {"uri": uri}, "range": mine[0]["range"],
                                                             "context": {"diagnostics": mine[:1]}})["result"]
        check(f"code action for {code}: one", len(actions), 1)
        if actions:
            after = apply(text, actions[0]["edit"]["changes"][uri])
            check(f"code action for {code}: the text", after, fixed)
            check(f"code action for {code}: that finding gone",
                  len([d for d in client.change(uri, 2, after) if d["code"] == code]), len(mine) - 1)
        client.close(uri)

    unknown = client.request("textDocument/rename", {"textDocument": {"uri": "file:///none"}})
    check("a method the server lacks", unknown.get("error", {}).get("code"), -32601)
    answer, code = client.stop()
    check("shutdown, then exit: exit code 0", (answer.get("result", "missing"), code), (None, 0))


main()
finish()
