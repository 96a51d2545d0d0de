"""Archive-scale figures, side by side in one run: the Python package
against the tool, threads against one, the batch's worker processes against
one and against the package's threads. Called by bench/archive.

    python3 bench/archive.py TOOL CORPUS-DIR RESULTS-DIR

CORPUS-DIR holds formatted-100M.txt and formatted-100K.txt (tagtext-corpus).
Each figure is the median of TAGTEXT_BENCH_REPS runs (3); the machine's load
average is written beside the figures, as a loaded machine lowers the ratios.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import tagtext

tool, corpus, results = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
reps = int(os.environ.get("TAGTEXT_BENCH_REPS", "3"))
nfiles = int(os.environ.get("TAGTEXT_BENCH_FILES", "1000"))
results.mkdir(parents=True, exist_ok=True)
work = Path(tempfile.mkdtemp(prefix="tagtext-bench-archive."))
rows = []


def median(run):
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def row(what, seconds, note=""):
    rows.append((what, seconds, note))
    print(f"{what:60s} {seconds:9.3f} s  {note}", flush=True)


try:
    big = corpus / "formatted-100M.txt"
    out = work / "out.jsonl"
    t_tool = median(lambda: subprocess.run([tool, "import", "--to", "jsonl", big, "-o", out], check=True))
    row("tool: import --to jsonl, 100 MB", t_tool)
    t_pkg = median(lambda: out.write_text(tagtext.import_text(big).to_jsonl()))
    row("package: import_text(100 MB).to_jsonl() written", t_pkg, f"{t_tool / t_pkg:.2f} of the tool's speed")

    small = corpus / "formatted-100K.txt"
    many = work / "many"
    many.mkdir()
    for i in range(nfiles):
        shutil.copyfile(small, many / f"f{i:04}.txt")
    files = sorted(many.iterdir())
    outdir = work / "many-out"
    outdir.mkdir()

    def convert_all(threads):
        def one(path):
            (outdir / path.name).write_bytes(tagtext.export_text(tagtext.import_text(path)))

        with ThreadPoolExecutor(threads) as pool:
            list(pool.map(one, files))

    t1 = median(lambda: convert_all(1))
    row(f"package: {nfiles} files of 100 KB converted, 1 thread", t1)
    t8 = median(lambda: convert_all(8))
    row(f"package: {nfiles} files of 100 KB converted, 8 threads", t8, f"{t1 / t8:.2f}x")
    t15t = median(lambda: convert_all(15))
    row(f"package: {nfiles} files of 100 KB converted, 15 threads", t15t, f"{t1 / t15t:.2f}x")

    def batch(jobs):
        shutil.rmtree(outdir)
        outdir.mkdir()
        subprocess.run([tool, "convert", "-r", many, "-j", str(jobs), "-o", f"{outdir}/"], check=True)

    b1 = median(lambda: batch(1))
    row(f"tool: convert -r, {nfiles} files, -j 1 (worker processes)", b1)
    b8 = median(lambda: batch(8))
    row(f"tool: convert -r, {nfiles} files, -j 8", b8, f"{b1 / b8:.2f}x")
    b15 = median(lambda: batch(15))
    row(f"tool: convert -r, {nfiles} files, -j 15", b15, f"{b1 / b15:.2f}x")
    row("processes against threads at 15", b15, f"threads take {t15t / b15:.2f} of the processes' time")
finally:
    shutil.rmtree(work, ignore_errors=True)

load = os.getloadavg()
with open(results / "archive.tsv", "w") as f:
    f.write(f"# load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} on {os.cpu_count()} cores\n")
    for what, seconds, note in rows:
        f.write(f"{what}\t{seconds:.4f}\t{note}\n")
print(f"load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} on {os.cpu_count()} cores")
