#!/usr/bin/env python3
"""Prints the benchmark table from the results that bench/run collected.

usage: report.py RESULTS-DIR CORPUS-DIR [--filter=DIR] [--big=NAME]
                 [--prose=NAME] [--tables=NAME] NAME...

The peers (wc -l, cmark, md4c, the write floor) come from RESULTS-DIR; the
import and export figures and the peak memory from the filter folder
(RESULTS-DIR unless --filter names another: the commit measured before).

MB are 10^6 bytes. Import and export figures are MB of tagged text per
second (read, respectively written); the limit is wc -l over the tagged-text
file; md4c and cmark are MB of Markdown per second. The ratios against the
peers compare the time for the same content: import/md4c is md4c's time on
the Markdown divided by the import's time on the tagged text.
"""
import json
import os
import statistics
import sys


def load(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def hyperfine_median(path, command_prefix=None):
    data = load(path)
    if not data:
        return None
    for result in data["results"]:
        if command_prefix is None or result["command"].startswith(command_prefix):
            return result["median"]
    return None


def gbench_rates(*paths):
    """run name -> median bytes per second, over one or more result files."""
    rates = {}
    for path in paths:
        gbench_rates_into(rates, load(path))
    return rates


def gbench_rates_into(rates, data):
    if not data:
        return rates
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        if b.get("aggregate_name") == "median" or (b.get("run_type") == "iteration" and b["run_name"] not in rates):
            if "bytes_per_second" in b:
                rates[b["run_name"].removesuffix("/real_time")] = b["bytes_per_second"]
    return rates


def rate_from_time(size, seconds):
    if seconds is None or seconds <= 0:
        return None
    return size / seconds


def fmt(value, digits=0):
    return "n/a" if value is None else f"{value:,.{digits}f}"


def ratio(a, b):
    return "n/a" if a is None or b is None or b == 0 else f"{a / b:.2f}"


def main():
    results, corpus = sys.argv[1], sys.argv[2]
    options = {"filter": results, "big": None, "prose": None, "tables": None}
    names = []
    for arg in sys.argv[3:]:
        if arg.startswith("--") and "=" in arg:
            key, value = arg[2:].split("=", 1)
            options[key] = value
        else:
            names.append(arg)
    folder = options["filter"]
    filter_rates = gbench_rates(*(os.path.join(folder, f) for f in sorted(os.listdir(folder))
                                  if f.startswith("filter") and f.endswith(".json")))
    md4c_rates = gbench_rates(os.path.join(results, "md4c.json"))
    startup = os.path.join(results, "startup.json")
    wc_startup = hyperfine_median(startup, "wc ") or 0.0
    cmark_startup = hyperfine_median(startup, "cmark ") or 0.0

    header = ["corpus", "MB", "import MB/s", "export MB/s", "limit MB/s", "md4c MB/s",
              "cmark MB/s", "import/limit", "export/limit", "import/md4c", "import/cmark",
              "peak RSS KB"]
    rows = []
    figures = {}
    for name in names:
        tagged = os.path.getsize(os.path.join(corpus, name + ".txt"))
        markdown = os.path.getsize(os.path.join(corpus, name + ".md"))
        imp = filter_rates.get("import/" + name)
        exp = filter_rates.get("export/" + name)
        wc = hyperfine_median(os.path.join(results, f"wc-{name}.json"))
        try:
            with open(os.path.join(results, f"wc-{name}.copies")) as f:
                copies = int(f.read())
        except OSError:
            copies = 1
        limit = rate_from_time(tagged * copies, None if wc is None else wc - wc_startup)
        md4c = md4c_rates.get("md4c/" + name)
        cm = hyperfine_median(os.path.join(results, f"cmark-{name}.json"))
        cmark = rate_from_time(markdown, None if cm is None else cm - cmark_startup)
        # Same content: compare times, each parser on its own notation.
        imp_time = None if imp is None else tagged / imp
        md4c_time = None if md4c is None else markdown / md4c
        cmark_time = None if cmark is None else markdown / cmark
        figures[name] = dict(imp=imp, exp=exp, limit=limit, md4c_time=md4c_time, imp_time=imp_time)
        rows.append([name, fmt(tagged / 1e6, 1), fmt(imp and imp / 1e6), fmt(exp and exp / 1e6),
                     fmt(limit and limit / 1e6), fmt(md4c and md4c / 1e6), fmt(cmark and cmark / 1e6),
                     ratio(imp, limit), ratio(exp, limit), ratio(md4c_time, imp_time),
                     ratio(cmark_time, imp_time), ""])

    rss = {}
    for size in ("1M", "200M"):
        try:
            with open(os.path.join(folder, f"memory-{size}.txt")) as f:
                values = [int(line.split()[0]) for line in f if line.strip()]
        except OSError:
            values = []
        rss[size] = statistics.median(values) if values else None
        path = os.path.join(corpus, f"formatted-{size}.txt")
        mb = os.path.getsize(path) / 1e6 if os.path.exists(path) else None
        rows.append([f"formatted-{size} (memory)", fmt(mb, 1)] + ["-"] * 9 + [fmt(rss[size])])

    widths = [max(len(header[i]), *(len(r[i]) for r in rows)) for i in range(len(header))]
    def line(cells):
        return "| " + " | ".join(c.rjust(w) if i else c.ljust(w) for i, (c, w) in enumerate(zip(cells, widths))) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 1) + ":" if i else "-" * (w + 2) for i, w in enumerate(widths)) + "|")
    for r in rows:
        print(line(r))

    # The targets of this round, each with the figure it was measured against.
    def check(value, goal):
        return "n/a" if value is None else ("met" if value >= goal else "NOT met")

    def time_ratio(name):
        f = figures.get(name)
        if not f or f["md4c_time"] is None or f["imp_time"] is None:
            return None
        return f["md4c_time"] / f["imp_time"]

    big = figures.get(options["big"] or "", {})
    prose = figures.get(options["prose"] or "", {})
    floor_time = hyperfine_median(os.path.join(results, "floor.json"))
    out_path = os.path.join(results, "..", "out", (options["big"] or "") + ".out")
    floor = rate_from_time(os.path.getsize(out_path), floor_time) if os.path.exists(out_path) else None
    growth = None if rss["1M"] is None or rss["200M"] is None else rss["200M"] - rss["1M"]
    imp_mb = big.get("imp") and big["imp"] / 1e6
    exp_floor = None if big.get("exp") is None or floor is None else big["exp"] / floor
    floor_new_time = hyperfine_median(os.path.join(results, "floor-new.json"))
    floor_new = rate_from_time(os.path.getsize(out_path), floor_new_time) if os.path.exists(out_path) else None
    exp_floor_new = None if big.get("exp") is None or floor_new is None else big["exp"] / floor_new
    imp_wc = None if prose.get("imp") is None or not prose.get("limit") else prose["imp"] / prose["limit"]
    targets = [
        (f"import MB/s, {options['big']}", imp_mb, 1000, fmt(imp_mb)),
        (f"import / md4c, {options['big']} (same content)", time_ratio(options["big"]), 5, None),
        (f"import / md4c, {options['tables']}", time_ratio(options["tables"]), 2, None),
        (f"export / write floor ({fmt(floor and floor / 1e6)} MB/s: dd bs=65527 of the exported file)",
         exp_floor, 0.8, None),
        (f"export / write floor onto a new file ({fmt(floor_new and floor_new / 1e6)} MB/s)",
         exp_floor_new, 0.5, None),
        (f"import / wc -l, {options['prose']}", imp_wc, 0.25, None),
    ]
    print()
    print("| target | figure | goal | |")
    print("|---|---:|---:|---|")
    for label, value, goal, shown in targets:
        print(f"| {label} | {shown or fmt(value, 2)} | {goal:,} | {check(value, goal)} |")
    flat = None if growth is None else (1024 - growth)
    print(f"| peak memory, formatted-200M vs formatted-1M (growth KB) | {fmt(growth)} | <= 1,024 | "
          f"{check(flat, 0)} |")


if __name__ == "__main__":
    main()
