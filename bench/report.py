#!/usr/bin/env python3
"""Prints the benchmark table from the results that bench/run collected.

usage: report.py RESULTS-DIR CORPUS-DIR NAME...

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


def gbench_rates(path):
    """run name -> median bytes per second."""
    data = load(path)
    rates = {}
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
    results, corpus, names = sys.argv[1], sys.argv[2], sys.argv[3:]
    filter_rates = gbench_rates(os.path.join(results, "filter.json"))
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
        limit = rate_from_time(tagged, None if wc is None else wc - wc_startup)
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
            with open(os.path.join(results, f"memory-{size}.txt")) as f:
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

    # The targets, on the prose-with-formatting corpus.
    main_name = next((n for n in names if n.startswith("formatted-")), None)
    if main_name:
        f = figures[main_name]
        growth = None if rss["1M"] is None or rss["200M"] is None else rss["200M"] - rss["1M"]
        def check(ok):
            return "n/a" if ok is None else ("met" if ok else "NOT met")
        print()
        print(f"Targets on {main_name}:")
        print(f"- import >= 1000 MB/s: {fmt(f['imp'] and f['imp'] / 1e6)} MB/s, {check(f['imp'] and f['imp'] >= 1e9)}")
        print(f"- import >= 25 % of the limit: {ratio(f['imp'], f['limit'])}, "
              f"{check(f['imp'] and f['limit'] and f['imp'] >= 0.25 * f['limit'])}")
        print(f"- export >= 1000 MB/s: {fmt(f['exp'] and f['exp'] / 1e6)} MB/s, {check(f['exp'] and f['exp'] >= 1e9)}")
        print(f"- import >= 5 x md4c on the same content: {ratio(f['md4c_time'], f['imp_time'])}, "
              f"{check(f['md4c_time'] and f['imp_time'] and f['md4c_time'] >= 5 * f['imp_time'])}")
        print(f"- peak memory growth 1 MB -> 200 MB <= 1024 KB: {fmt(growth)} KB, "
              f"{check(None if growth is None else growth <= 1024)}")


if __name__ == "__main__":
    main()
