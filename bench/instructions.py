#!/usr/bin/env python3
"""Prints instructions a byte of one import and one export job per corpus.

usage: instructions.py RESULTS-DIR

bench/run leaves, for each 1 MB corpus NAME, callgrind-{import,export}-NAME.out
(instructions counted inside the entry points of that direction only) and
callgrind-{import,export}-NAME.bytes (the bytes of tagged text read,
respectively written). Import figures are a byte read, export figures a byte
written.
"""
import os
import re
import sys

TARGETS = {  # (direction, corpus) -> instructions a byte this round aims at
    ("import", "formatted-1M"): 9,
    ("import", "tables-1M"): 14,
    ("import", "prose-1M"): 2.5,
    ("export", "formatted-1M"): 7,
    ("export", "prose-1M"): 2,
}


def instructions(path):
    """The total of a callgrind out file: its 'totals:' or 'summary:' line."""
    try:
        with open(path) as f:
            for line in f:
                match = re.match(r"(?:totals|summary):\s+(\d+)", line)
                if match:
                    return int(match.group(1))
    except OSError:
        pass
    return None


def read_bytes(path):
    try:
        with open(path) as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    results = sys.argv[1]
    print("| instructions a byte (callgrind) | import | goal | export | goal |")
    print("|---|---:|---:|---:|---:|")
    for name in ("formatted-1M", "tables-1M", "prose-1M"):
        cells = [name]
        for direction in ("import", "export"):
            stem = os.path.join(results, f"callgrind-{direction}-{name}")
            count, size = instructions(stem + ".out"), read_bytes(stem + ".bytes")
            cells.append("n/a" if not count or not size else f"{count / size:.1f}")
            goal = TARGETS.get((direction, name))
            cells.append("-" if goal is None else f"{goal:g}")
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
