"""The Python package against the tool: every function gives what the
command line gives on the examples and on the case tables' inputs (the
import seeds of the fuzz corpus, its first byte dropped), errors carry the
tool's messages and places, and 32 threads at once give what one gives.

Run by scripts/test-python; TAGTEXT_TOOL names the built tool.
"""

import io
import json
import os
import subprocess
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import tagtext

ROOT = Path(__file__).resolve().parents[2]
TOOL = os.environ.get("TAGTEXT_TOOL", str(ROOT / "build/default/cli/tagtext"))


def tool(*args, check=True):
    r = subprocess.run([TOOL, *map(str, args)], capture_output=True)
    if check and r.returncode not in (0, 3):
        raise AssertionError(f"tagtext {' '.join(map(str, args))}: {r.stderr.decode()}")
    return r


@pytest.fixture(scope="session")
def corpus(tmp_path_factory):
    """Every example and every import case, each a file of its own."""
    folder = tmp_path_factory.mktemp("corpus")
    files = [ROOT / "examples/letter.txt", ROOT / "examples/catalogue.txt"]
    for seed in sorted((ROOT / "fuzz/corpus/import").iterdir()):
        path = folder / (seed.name + ".txt")
        path.write_bytes(seed.read_bytes()[1:])
        files.append(path)
    assert len(files) > 300
    return files


def map_files(function, files):
    with ThreadPoolExecutor(8) as pool:
        return list(pool.map(function, files))


def writer(document, to):
    return {"listing": document.listing, "json": document.to_json,
            "jsonl": document.to_jsonl, "html": document.to_html}[to]


@pytest.mark.parametrize("to", ["listing", "json", "jsonl", "html"])
def test_import_writes_what_the_tool_writes(corpus, to, tmp_path):
    texts = []

    def differs(path):
        raw = tool("import", "--to", to, path).stdout
        want = raw.decode()
        texts.append(raw)
        document = tagtext.import_text(path)
        got = writer(document, to)()
        # The same from the bytes, and through convert.
        from_bytes = tagtext.import_text(path.read_bytes(), name=str(path))
        same = writer(from_bytes, to)() if to != "html" else got
        # The bytes written to a path, to a file object, and by a convert
        # to a path that keeps no paragraph.
        out, streamed = tmp_path / (path.name + ".out"), tmp_path / (path.name + ".conv")
        writer(document, to)(file=out)
        sink = io.BytesIO()
        writer(document, to)(file=sink)
        found = tagtext.convert(path, to=to, output=streamed)
        written = [out.read_bytes(), sink.getvalue(), streamed.read_bytes()]
        ok = got == want == same == tagtext.convert(path, to=to) and written == [raw] * 3
        ok = ok and found == document.findings == tagtext.convert(path, to, output=io.BytesIO())
        return None if ok else path.name

    assert [d for d in map_files(differs, corpus) if d] == []
    # The JSON writers' text of both kinds was compared: ASCII alone (made
    # into a str part by part) and text with UTF-8 beyond it (decoded whole).
    if to in ("json", "jsonl"):
        assert {max(t, default=0) < 0x80 for t in texts} == {True, False}


def test_a_failed_write_leaves_the_old_file(tmp_path):
    old = tmp_path / "out.jsonl"
    old.write_bytes(b"old")
    with pytest.raises(tagtext.TagtextError) as raised:
        tagtext.convert(tmp_path / "missing.txt", to="jsonl", output=old)
    assert raised.value.place == str(tmp_path / "missing.txt")
    assert old.read_bytes() == b"old"
    document = tagtext.import_text(ROOT / "examples/letter.txt")
    nowhere = tmp_path / "no-such-folder" / "out.jsonl"
    for write in (lambda: document.to_jsonl(file=nowhere),
                  lambda: tagtext.convert(ROOT / "examples/letter.txt", "json", output=nowhere)):
        with pytest.raises(tagtext.TagtextError) as raised:
            write()
        assert str(nowhere) in raised.value.place
    with pytest.raises(TypeError):
        document.listing(file=12)


def test_paragraphs_iterate_as_the_json_model(corpus):
    for path in corpus[:40]:
        model = json.loads(tool("import", "--to", "json", path).stdout)
        document = tagtext.import_text(path)
        assert list(document) == model["paragraphs"], path.name
        assert len(document) == len(model["paragraphs"])
        if len(document):
            assert document[-1] == model["paragraphs"][-1]


FIELDS = ("code", "name", "message", "severity", "line", "column", "offset", "fix", "option")


def test_check_finds_what_the_tool_finds(corpus):
    def differs(path):
        lines = tool("check", "--format", "json", "--all", path).stdout.decode().splitlines()
        want = [json.loads(line) for line in lines]
        want = [{k: f.get(k) for k in FIELDS} | {"bytes": bytes(f["bytes"])}
                for f in want if f["type"] == "finding"]
        got = [{k: getattr(f, k) for k in FIELDS} | {"bytes": f.bytes}
               for f in tagtext.check(path)]
        from_bytes = [{k: getattr(f, k) for k in FIELDS} | {"bytes": f.bytes}
                      for f in tagtext.check(path.read_bytes(), name=str(path))]
        return None if got == want == from_bytes else path.name

    results = map_files(differs, corpus)
    assert [d for d in results if d] == []
    # Findings were compared, not only empty lists.
    assert sum(len(tagtext.check(p)) for p in corpus) > 50


def test_export_writes_what_the_tool_writes(corpus, tmp_path):
    def differs(path):
        model = tmp_path / (path.name + ".json")
        out = tmp_path / (path.name + ".out")
        model.write_bytes(tool("import", "--to", "json", path).stdout)
        tool("export", model, "-o", out)
        document = json.loads(model.read_text())
        got = tagtext.export_text(document["paragraphs"])
        same = [tagtext.export_text(document), tagtext.convert(model, to="tagged"),
                tagtext.export_text(tagtext.import_text(path))]
        return None if all(g == out.read_bytes() for g in [got, *same]) else path.name

    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tagtext.TagtextWarning)
        assert [d for d in map_files(differs, corpus) if d] == []


@pytest.mark.parametrize(
    "host, options",
    [
        ("exact", {}),
        (json.loads((ROOT / "examples/catalogue.profile.json").read_text()), {}),
        (None, {"plain": True, "doubled_brackets": True}),
        (None, {"default_tag": "Body Text"}),
        (None, {"line_ends": "lf", "input_encoding": "windows-1252"}),
    ],
)
def test_host_profiles_and_options_are_the_tools(tmp_path, host, options):
    args = []
    if host == "exact":
        args += ["--host", "exact"]
    elif host is not None:
        profile = tmp_path / "host.json"
        profile.write_text(json.dumps(host))
        args += ["--host", profile]
    flags = {"plain": "--plain", "doubled_brackets": "--doubled-brackets"}
    for key, value in options.items():
        if key in flags:
            args.append(flags[key])
        else:
            args += ["--" + key.replace("_", "-"), value]
    for path in [ROOT / "examples/letter.txt", ROOT / "examples/catalogue.txt"]:
        for to in ("jsonl", "html"):
            want = tool("import", "--to", to, *args, path).stdout.decode()
            assert tagtext.convert(path, to, host, **options) == want, (path.name, to)
            from_bytes = tagtext.convert(path.read_bytes(), to, host, name=str(path), **options)
            assert from_bytes == want, (path.name, to, "bytes")


def test_a_host_profile_changes_what_is_written():
    catalogue = ROOT / "examples/catalogue.txt"
    profile = json.loads((ROOT / "examples/catalogue.profile.json").read_text())
    plain = tagtext.import_text(catalogue)
    assert tagtext.import_text(catalogue, "exact").to_jsonl() != plain.to_jsonl()
    assert tagtext.import_text(catalogue, profile).to_html() != plain.to_html()


def tool_error(*args):
    r = tool(*args, check=False)
    assert r.returncode != 0
    return r.stderr.decode().strip().removeprefix("tagtext: ")


@pytest.mark.parametrize(
    "document",
    [
        {"format": "tagtext-document", "version": 1,
         "paragraphs": [{"tag": "x", "label": "", "content": [{"kind": "nope"}]}]},
        {"format": "tagtext-document", "version": 1,
         "paragraphs": [{"tag": "ok", "label": "", "content": []},
                        {"tag": 7, "label": "", "content": []}]},
    ],
)
def test_export_errors_say_what_the_tool_says(tmp_path, document):
    path = tmp_path / "bad.json"
    path.write_text(json.dumps(document))
    want = tool_error("export", path, "-o", tmp_path / "out.txt")
    with pytest.raises(tagtext.TagtextError) as raised:
        tagtext.export_text(document, name=str(path))
    assert str(raised.value) == want
    assert raised.value.place == str(path)


def test_errors_name_their_place(tmp_path):
    missing = tmp_path / "missing.txt"
    with pytest.raises(tagtext.TagtextError) as raised:
        tagtext.import_text(missing)
    assert raised.value.place == str(missing)
    assert "No such file" in raised.value.message
    with pytest.raises(tagtext.TagtextError) as raised:
        tagtext.import_text(b"x", {"fonts": "not a list"})
    assert raised.value.place == "host"
    with pytest.raises(TypeError):
        tagtext.import_text(12)
    with pytest.raises(tagtext.TagtextError):
        tagtext.convert(b"x", to="pdf")


def test_thirty_two_threads_give_what_one_gives(corpus):
    files = corpus * 2

    def run(path):
        document = tagtext.import_text(path)
        return document.to_jsonl(), [f.offset for f in document.findings], tagtext.export_text(document)

    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tagtext.TagtextWarning)
        alone = [run(p) for p in files]
        with ThreadPoolExecutor(32) as pool:
            together = list(pool.map(run, files))
    assert together == alone


def test_the_module_runs_without_the_gil():
    # One thread imports a long file while this one counts. The switch
    # interval is made so long that nothing takes the GIL from a thread that
    # holds it: had the import kept it, this thread would wake only after
    # the import, and count nothing.
    import sys
    import time

    big = (ROOT / "examples/catalogue.txt").read_bytes() * 20000
    started, done = threading.Event(), threading.Event()
    count = 0

    def importing():
        started.set()
        tagtext.import_text(big)
        done.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(30)
    try:
        worker = threading.Thread(target=importing)
        worker.start()
        started.wait()
        while not done.is_set():
            count += 1
            if count % 1000 == 0:
                time.sleep(0)  # lets the import take the GIL back when it is done
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert count > 1000


def test_a_long_document_writes_what_the_tool_writes(tmp_path):
    # Long enough that the JSON Lines are written in parts on threads.
    path = tmp_path / "long.txt"
    path.write_bytes((ROOT / "examples/catalogue.txt").read_bytes() * 2000)
    document = tagtext.import_text(path)
    assert len(document) > 8 * 4096
    assert document.to_jsonl() == tool("import", "--to", "jsonl", path).stdout.decode()
    assert document.listing() == tool("import", "--to", "listing", path).stdout.decode()
