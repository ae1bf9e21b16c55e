#!/usr/bin/env python3
"""Reads determinant_bench's JSON output and prints, as a Markdown table,
determinant()'s time at each order and entry size with its ratio to FLINT
and to the old cofactor expansion."""
import json
import sys


def times(report, name):
    """The median of the repetitions where there are several, else the one time."""
    found = {}
    for b in report["benchmarks"]:
        parts = b["run_name"].split("/")
        if parts[0] != name or len(parts) != 3:
            continue
        key = (int(parts[1]), int(parts[2]))
        if b.get("aggregate_name") == "median" or (b["run_type"] == "iteration" and key not in found):
            found[key] = b["real_time"]
    return found


def main():
    report = json.load(open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin)
    ours, flint, old = (times(report, name) for name in ("BM_determinant", "BM_flint", "BM_old_cofactor"))
    print("| order | entries | determinant (ns) | FLINT (ns) | ratio to FLINT | old cofactor (ns) | ratio to old |")
    print("|---:|---|---:|---:|---:|---:|---:|")
    for (n, entries), t in sorted(ours.items(), key=lambda item: (item[0][1], item[0][0])):
        row = [str(n), "-9 .. 9" if entries == 0 else "32-bit", f"{t:.0f}"]
        row += [f"{flint[n, entries]:.0f}", f"{t / flint[n, entries]:.2f}"] if (n, entries) in flint else ["", ""]
        row += [f"{old[n, entries]:.0f}", f"{t / old[n, entries]:.3g}"] if (n, entries) in old else ["", ""]
        print("| " + " | ".join(row) + " |")


main()
