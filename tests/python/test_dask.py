"""An archive converted on a Dask cluster of four worker processes, as
docs/many-files.md's recipe runs it: every file has one record, bad files
are recorded and not run again, a file that hangs is stopped at its time
cap while the cluster goes on, and a huge one is converted whole.

Run by scripts/test-python (Debian's python3-dask and python3-distributed).
"""

import json
import os
from pathlib import Path

import dask.bag as db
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
    fingerprints = {(r["version"], r["options"]) for r in records}
    assert fingerprints == {(tagtext.__version__, r["options"]) for r in records[:1]}

    for path, kind in kinds.items():
        r = by_file[path]
        output = Path(r["output"])
        assert output.is_relative_to(out), r
        if kind in ("small", "huge"):
            assert r["status"] == "ok" and not r["retry"], r
            want = tagtext.import_text(path).to_jsonl().encode()
            assert output.read_bytes() == want, path
            assert r["bytes"] == len(want)
            assert r["sha256"] is not None and len(r["outputSha256"]) == 64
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
