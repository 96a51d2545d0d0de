"""Archive-scale figures, side by side in one run: the Python package
against the tool, threads against one, convert_many's threads against one,
the batch's worker processes against one and against the package's
threads, a Dask cluster of four worker processes against one. Called by
bench/archive.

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


def main() -> None:
    """Everything runs here: Dask's worker processes import this file
    again, and must not run the figures themselves."""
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
        t_file = median(lambda: tagtext.import_text(big).to_jsonl(out))
        row("package: import_text(100 MB).to_jsonl(path)", t_file, f"{t_tool / t_file:.2f} of the tool's speed")
        t_conv = median(lambda: tagtext.convert(big, "jsonl", output=out))
        row("package: convert(100 MB, 'jsonl', output=path)", t_conv, f"{t_tool / t_conv:.2f} of the tool's speed")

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

        # The same files in one call that runs the module's own threads,
        # the GIL let go once for the whole call.
        many_out = outdir / "convert-many"

        def convert_many(threads):
            records = tagtext.convert_many(files, many_out, threads=threads)
            assert all(r["status"] == "ok" for r in records) and len(records) == len(files)

        m1 = median(lambda: convert_many(1))
        row(f"package: convert_many, {nfiles} files of 100 KB, threads=1", m1)
        m8 = median(lambda: convert_many(8))
        row(f"package: convert_many, {nfiles} files of 100 KB, threads=8", m8, f"{m1 / m8:.2f}x")
        m15 = median(lambda: convert_many(15))
        row(f"package: convert_many, {nfiles} files of 100 KB, threads=15", m15, f"{m1 / m15:.2f}x")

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

        # Dask: the files in 16 partitions, each a task of tagtext.batch.convert_files
        # (a child process a task, a time cap a file), on a LocalCluster of one
        # worker process and of four; the cluster's start is not timed.
        import dask.bag as db
        from dask.distributed import Client, LocalCluster
        from tagtext.batch import convert_files

        paths = [str(p) for p in files]
        dask_times = {}
        for workers in (1, 4):
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster):
                runs = iter(range(1000))

                def on_dask():
                    # A folder of its own each run: the tasks' keys differ,
                    # so that no run takes the results an earlier one left on
                    # the workers.
                    out = str(outdir / f"dask-{workers}-{next(runs)}")
                    records = (db.from_sequence(paths, npartitions=16)
                               .map_partitions(convert_files, out=out, timeout=60).compute())
                    assert all(r["status"] == "ok" for r in records) and len(records) == len(paths)

                dask_times[workers] = median(on_dask)
        row(f"dask: {nfiles} files, 1 worker process", dask_times[1])
        row(f"dask: {nfiles} files, 4 worker processes", dask_times[4], f"{dask_times[1] / dask_times[4]:.2f}x")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    load = os.getloadavg()
    with open(results / "archive.tsv", "w") as f:
        f.write(f"# load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} on {os.cpu_count()} cores\n")
        for what, seconds, note in rows:
            f.write(f"{what}\t{seconds:.4f}\t{note}\n")
    print(f"load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f} on {os.cpu_count()} cores")


if __name__ == "__main__":
    main()
