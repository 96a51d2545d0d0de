"""tagtext.convert_many: many files converted on the module's own threads.

Each output is compared byte for byte with `tagtext convert IN OUT`; a file
that cannot be converted is recorded, never raised; eight threads give the
outputs and records one thread gives (but for what a run measures).
"""

import os
import shutil

import pytest

import tagtext
from test_package import ROOT, TOOL, tool, corpus  # noqa: F401 (a fixture)

MEASURED = {"seconds", "peakBytes"}


@pytest.fixture(scope="module")
def files(corpus, tmp_path_factory):  # noqa: F811
    """The examples and the import cases, and inputs that cannot be converted:
    each bad one with the status its record must hold."""
    folder = tmp_path_factory.mktemp("bad")
    (folder / "a-folder.txt").mkdir()
    bad = {
        str(folder / "missing.txt"): "failed",
        str(folder / "a-folder.txt"): "failed",
    }
    return list(map(str, corpus)), bad


def converted(files, out, threads):
    good, bad = files
    paths = good[:len(good) // 2] + list(bad) + good[len(good) // 2:]
    return paths, tagtext.convert_many(paths, out, threads=threads)


@pytest.mark.parametrize("threads", [1, 8])
def test_outputs_are_the_tools_and_bad_files_are_recorded(files, tmp_path, threads):
    good, bad = files
    paths, records = converted(files, tmp_path / "many", threads)
    assert [r["file"] for r in records] == paths
    wrong = []
    for r in records:
        if r["file"] in bad:
            if (r["status"], r["retry"], os.path.exists(r["output"])) != (bad[r["file"]], False, False):
                wrong.append((r["file"], r))
            assert r["findings"] and r["findings"][0].startswith(f"tagtext: {r['file']}: ")
            continue
        expected = tmp_path / "tool" / os.path.basename(r["file"])
        expected.parent.mkdir(exist_ok=True)
        ran = tool("convert", r["file"], expected, check=False)
        if ran.returncode not in (0, 3):
            if r["status"] != "failed" or os.path.exists(r["output"]):
                wrong.append((r["file"], "the tool refused it", ran.stderr.decode(), r))
        elif r["status"] != "ok" or open(r["output"], "rb").read() != expected.read_bytes():
            wrong.append((r["file"], r))
    assert not wrong
    assert sum(r["status"] == "ok" for r in records) > 300


def test_eight_threads_give_what_one_gives(files, tmp_path):
    def run(threads):
        out = tmp_path / f"out-{threads}"
        paths, records = converted(files, out, threads)
        outputs = {name: (out / name).read_bytes() for name in sorted(os.listdir(out))}
        fields = [{k: v for k, v in r.items() if k not in MEASURED} for r in records]
        for r in fields:
            r["output"] = os.path.relpath(r["output"], out)
        return fields, outputs

    one, eight = run(1), run(8)
    assert eight == one
    assert len(one[1]) > 300


def test_a_fault_of_the_run_is_an_error_to_retry(tmp_path):
    blocked = tmp_path / "a-file"
    blocked.write_bytes(b"")
    source = tmp_path / "letter.txt"
    shutil.copyfile(ROOT / "examples/letter.txt", source)
    [out_blocked] = tagtext.convert_many([source], blocked, threads=2)
    assert (out_blocked["status"], out_blocked["retry"]) == ("error", True)
    [over_input] = tagtext.convert_many([source], tmp_path, threads=2)
    assert (over_input["status"], over_input["retry"]) == ("failed", False)
    assert "would write over the input" in over_input["findings"][0]
    assert source.read_bytes() == (ROOT / "examples/letter.txt").read_bytes()
    with pytest.raises(ValueError):
        tagtext.convert_many([source], tmp_path / "out", threads=0)
