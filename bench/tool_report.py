#!/usr/bin/env python3
"""Prints the table of the tool's commands that bench/tool collected.

usage: tool_report.py RESULTS-DIR CORPUS-DIR

Per command and size: the median wall time, MB of tagged text per second
(the tagged-text file's size over the time, for every command, so that the
rates compare), and the median peak resident set. Then the targets: peak
memory on 100 MB within 32 MB of 1 MB, import to JSON and listing at least a
quarter of the module's import, export from JSON at least a quarter of the
module's export, time linear in size (per-byte cost at 100 MB within 1.2x
of 10 MB), and many files at -j cores at least 0.7 x cores x one job.
"""
import json
import os
import sys


def gbench_rates(path):
    try:
        with open(path) as f:
            data = json.load(f)
    except (OSError, ValueError):
        return {}
    rates = {}
    for b in data.get("benchmarks", []):
        if "bytes_per_second" not in b or b.get("error_occurred"):
            continue
        name = b["run_name"].removesuffix("/real_time")
        # The median of the repetitions, or the one run when there was one.
        if b.get("aggregate_name") == "median" or (b.get("run_type") == "iteration" and name not in rates):
            rates[name] = b["bytes_per_second"]
    return rates


def main():
    results, corpus = sys.argv[1], sys.argv[2]
    rows = {}
    order = []
    sizes = []
    with open(os.path.join(results, "tool.tsv")) as f:
        for line in f:
            # The sixth field, CPU seconds, is missing in older tables.
            size, name, seconds, rss, rc, *more = line.rstrip("\n").split("\t")
            if size not in sizes:
                sizes.append(size)
            if name not in order:
                order.append(name)
            rows[(size, name)] = (None if seconds == "-" else float(seconds),
                                  None if rss == "-" else int(rss), int(rc),
                                  float(more[0]) if more and more[0] not in ("", "-") else None)
    module = gbench_rates(os.path.join(results, "tool-module.json"))
    mb = {}
    for size in sizes:
        path = os.path.join(corpus, f"formatted-{size}.txt")
        if os.path.exists(path):
            mb[size] = os.path.getsize(path) / 1e6

    file_sizes = [s for s in sizes if s in mb]
    header = ["command"] + [f"{s}: s / MB/s / peak MB" for s in file_sizes]
    table = []
    for name in order:
        if not any((s, name) in rows for s in file_sizes):
            continue
        cells = [name]
        for s in file_sizes:
            r = rows.get((s, name))
            if r is None:
                cells.append("n/a")
            elif r[2] != 0:
                cells.append(f"failed (exit {r[2]})")
            else:
                rate = mb[s] / r[0] if r[0] > 0 else float("inf")
                cells.append(f"{r[0]:.3f} / {rate:,.0f} / {r[1] / 1024:,.1f}")
        table.append(cells)
    for s in file_sizes:
        imp = module.get(f"import/formatted-{s}")
        exp = module.get(f"export/formatted-{s}")
        table.append([f"module import ({s})", f"{imp / 1e6:,.0f} MB/s" if imp else "n/a"] +
                     [""] * (len(file_sizes) - 1))
        table.append([f"module export ({s})", f"{exp / 1e6:,.0f} MB/s" if exp else "n/a"] +
                     [""] * (len(file_sizes) - 1))
    widths = [max(len(r[i]) for r in table + [header]) for i in range(len(header))]
    print("| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |")
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in table:
        print("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")

    many = [(n, rows[("many", n)]) for n in order if ("many", n) in rows]
    if many:
        print()
        for name, (seconds, _, failed, _) in many:
            print(f"- many files, {name}: {seconds:.3f} s, {failed} not converted")

    def check(ok):
        return "n/a" if ok is None else ("met" if ok else "NOT met")

    print()
    print("Targets:")
    lo, hi = ("1M", "100M")
    for name in order:
        a, b = rows.get((lo, name)), rows.get((hi, name))
        if a and b and a[1] and b[1]:
            growth = (b[1] - a[1]) / 1024
            print(f"- {name}: peak memory 100 MB - 1 MB = {growth:,.1f} MB (<= 32): {check(growth <= 32)}")
        elif a and b:
            print(f"- {name}: peak memory: n/a (a run failed)")
        elif a or b:
            print(f"- {name}: peak memory: n/a (not measured at both {lo} and {hi})")
    big = hi if hi in mb else None
    if big:
        imp = module.get(f"import/formatted-{big}")
        exp = module.get(f"export/formatted-{big}")
        for name, ref, what in (("import --to json", imp, "import"), ("import --to listing", imp, "import"),
                                ("export from json", exp, "export")):
            r = rows.get((big, name))
            if r and r[0] and ref:
                share = mb[big] * 1e6 / r[0] / ref
                # The tool may use several threads, the module's figure is one:
                # the share in CPU time says what the threads cost.
                cpu = f"; in CPU time {mb[big] * 1e6 / r[3] / ref:.2f}" if r[3] else ""
                print(f"- {name} on {big}: {share:.2f} of the module's {what} (>= 0.25): {check(share >= 0.25)}"
                      f"{cpu}")
    if "10M" in mb and "100M" in mb:
        for name in order:
            a, b = rows.get(("10M", name)), rows.get(("100M", name))
            if a and b and a[0] and b[0]:
                growth = (b[0] / mb["100M"]) / (a[0] / mb["10M"])
                print(f"- {name}: per-byte cost 100 MB / 10 MB = {growth:.2f} (<= 1.2): {check(growth <= 1.2)}")
    one = rows.get(("many", "convert -j 1"))
    try:
        with open(os.path.join(results, "tool-cores")) as f:
            cores = int(f.read())
    except (OSError, ValueError):
        cores = None
    par = rows.get(("many", f"convert -j {cores}")) if cores else None
    if one and par and (one[2] or par[2]):
        # A run that converted fewer files says nothing of the speed.
        print(f"- many files: n/a ({one[2]} and {par[2]} files not converted)")
    elif one and par and one[0] and par[0]:
        speedup = one[0] / par[0]
        print(f"- many files: -j {cores} is {speedup:.1f} x one job (>= {0.7 * cores:.1f}): "
              f"{check(speedup >= 0.7 * cores)}")


if __name__ == "__main__":
    main()
