"""An archive converted on a Dask cluster of four worker processes, as
docs/many-files.md's recipe runs it: every file has one record, bad files
are recorded and not run again, a file that hangs is stopped at its time
cap while the cluster goes on, and a huge one is converted whole.

Run by scripts/test-python (Debian's python3-dask and python3-distributed).
"""

import hashlib
import json
import os
import signal
from pathlib import Path

import dask.bag as db
import pytest
from dask.distributed import Client, LocalCluster

import tagtext
from tagtext.batch import convert_files, write_report

ROOT = Path(__file__).resolve().parents[2]
CAP = 4.0 # seconds a file may take


def make_archive(folder):
    """2,000 entries: small files from the examples and the import cases,
    folders and vanished files posing as files, one that hangs, one huge.
    The kinds by path."""
    seeds = [ROOT / "examples/letter.txt", ROOT / "examples/catalogue.txt"]
    seeds += sorted((ROOT / "fuzz/corpus/import").iterdir())[:200]
    kinds = {}
    for i in range(1980):
        path = folder / f"part-{i % 7}" / f"f{i:04}.txt"
        path.parent.mkdir(exist_ok=True)
        seed = seeds[i % len(seeds)]
        data = seed.read_bytes()
        path.write_bytes(data if seed.parent.name == "examples" else data[1:])
        kinds[path] = "small"
    for i in range(8):
        (folder / f"folder-{i}.txt").mkdir()
        kinds[folder / f"folder-{i}.txt"] = "bad"
    for i in range(10):
        kinds[folder / f"vanished-{i}.txt"] = "bad"  # listed, then gone before its turn
    (folder / "hang.txt").write_bytes(b"@Body:never read\r\n")
    kinds[folder / "hang.txt"] = "hang"
    huge = folder / "huge.txt"
    huge.write_bytes((ROOT / "examples/catalogue.txt").read_bytes() * 25000)
    kinds[huge] = "huge"
    assert len(kinds) == 2000
    return kinds


def test_a_dask_cluster_converts_an_archive(tmp_path, monkeypatch):
    archive, out = tmp_path / "archive", tmp_path / "converted"
    archive.mkdir()
    kinds = make_archive(archive)
    assert (archive / "huge.txt").stat().st_size > 25_000_000
    # The worker processes inherit the hook from this one.
    monkeypatch.setenv("TAGTEXT_TEST_HANG_ON", "hang.txt")
    paths = sorted(str(p) for p in kinds)
    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        workers = sorted(client.run(os.getpid).values())
        assert len(workers) == 4
        records = (db.from_sequence(paths, npartitions=16)
                   .map_partitions(convert_files, out=str(out), root=str(archive), timeout=CAP)
                   .compute())
        # No worker was lost, so no task ran twice: the hang was a child's.
        assert sorted(client.run(os.getpid).values()) == workers
    write_report(records, str(tmp_path / "report.jsonl"))
    report = [json.loads(line) for line in (tmp_path / "report.jsonl").read_text().splitlines()]
    assert report == records

    # One record a file, each file once.
    assert sorted(r["file"] for r in records) == paths
    by_file = {Path(r["file"]): r for r in records}
    fingerprints = {(r["version"], r["optionsSha256"]) for r in records}
    assert fingerprints == {(tagtext.__version__, r["optionsSha256"]) for r in records[:1]}

    for path, kind in kinds.items():
        r = by_file[path]
        output = Path(r["output"])
        assert output.is_relative_to(out), r
        if kind in ("small", "huge"):
            assert r["status"] == "ok" and not r["retry"], r
            document = tagtext.import_text(path)
            want = document.to_jsonl().encode()
            assert output.read_bytes() == want, path
            assert r["paragraphs"] == len(document) and r["bytes"] == path.stat().st_size
            assert r["inputSha256"] == hashlib.sha256(path.read_bytes()).hexdigest()
            assert r["outputSha256"] == hashlib.sha256(want).hexdigest()
            assert r["peakBytes"] > 0
        elif kind == "bad":
            assert r["status"] == "failed" and not r["retry"], r
            assert str(path) in r["findings"][0]
            assert not output.exists()
        else:
            assert r["status"] == "timeout" and not r["retry"], r
            assert CAP <= r["seconds"] < 2 * CAP  # stopped at the cap, not later
            assert "time cap" in r["findings"][0]
            assert not output.exists()
    # The layout below the archive is kept.
    assert (out / "part-3" / "f0003.jsonl").exists()


@pytest.mark.parametrize(
    "hook, status, retry",
    [
        ({"TAGTEXT_TEST_SIGNAL_ON": f"x.txt:{int(signal.SIGSEGV)}"}, "crashed", False),
        ({"TAGTEXT_TEST_SIGNAL_ON": f"x.txt:{int(signal.SIGABRT)}"}, "crashed", False),
        ({"TAGTEXT_TEST_SIGNAL_ON": f"x.txt:{int(signal.SIGKILL)}"}, "error", True),
        ({"TAGTEXT_TEST_HANG_ON": "x.txt"}, "timeout", False),
        ({}, "ok", False),
    ],
)
def test_a_child_lost_on_a_file_is_recorded_and_the_next_file_goes_on(
        tmp_path, monkeypatch, hook, status, retry):
    for key, value in hook.items():
        monkeypatch.setenv(key, value)
    files = [tmp_path / name for name in ("a.txt", "x.txt", "b.txt")]
    for f in files:
        f.write_bytes((ROOT / "examples/letter.txt").read_bytes())
    records = convert_files(files, str(tmp_path / "out"), timeout=2)
    assert [(r["status"], r["retry"]) for r in records] == [
        ("ok", False), (status, retry), ("ok", False)], records
    assert (tmp_path / "out/b.jsonl").exists()
    assert (tmp_path / "out/x.jsonl").exists() == (status == "ok")
