#!/usr/bin/env python3
"""The large-order benchmark: our determinant against FLINT, NTL, PARI and
LinBox on the same seeded matrices, each case in a fresh process
(bench/large_orders.cpp), and the whole program `determinante < input`.

Prints Markdown tables of seconds (medians) with the ratio ours/FLINT, on
one thread and on all cores, and checks that every library's value has the
same fingerprint as FLINT's proven determinant; a mismatch is printed on
standard error and makes the exit status 1. Progress goes to standard error.

  bench/large_orders.py                      # the whole grid, then the check
  bench/large_orders.py --orders 200,500 --entries full --libraries ours-1,flint-1
  bench/large_orders.py --check              # order 1000, full range: ours == FLINT in full

A run longer than --cap seconds is stopped and reported as "> CAP"; a
configuration that hit the cap, or whose time at the previous order scaled
by the cube of the orders exceeds it, is not run at larger orders (shown
"> CAP*"). Runs under --repeat-below seconds are repeated --repeat times in
all, alternating between the configurations.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PRIMES = (2305843009213693951, 1000000007, 998244353)  # as in large_orders.cpp

# name: (large_orders library, threads, one thread?)  "program" is the whole program.
CONFIGS = {
    "ours-1": ("ours", 1, True),
    "flint-1": ("flint", 1, True),
    "flint-divisor-1": ("flint-divisor", 1, True),
    "ntl-1": ("ntl", 1, True),
    "pari-1": ("pari", 1, True),
    "linbox-1": ("linbox", 1, True),
    "ours-all": ("ours", 0, False),
    "flint-all": ("flint", 0, False),
    "program": (None, 0, False),
}
NOT_THE_DETERMINANT = {"flint-divisor-1"}  # a divisor of it: not compared
REFERENCE = "flint-1"
ENTRIES = {"small": "-9 .. 9", "full": "32-bit"}


def largest_order():
    text = (ROOT / "lib" / "determinant.hpp").read_text()
    return int(re.search(r"LARGEST_ORDER\s*=\s*(\d+)", text).group(1))


def environment(one_thread):
    env = dict(os.environ)
    env.pop("DETERMINANTE_THREADS", None)
    env.pop("OPENBLAS_NUM_THREADS", None)
    if one_thread:
        env["DETERMINANTE_THREADS"] = "1"
        env["OPENBLAS_NUM_THREADS"] = "1"  # FLINT and LinBox call OpenBLAS
    return env


def fingerprint(value):
    """The same text as large_orders.cpp prints after det=."""
    sign = "-" if value < 0 else "+"
    return ":".join([sign, str(abs(value).bit_length())] + [str(value % p) for p in PRIMES])


class Run:
    def __init__(self, wall=None, cpu=None, det=None, timed_out=False, skipped=False, error=None):
        self.wall, self.cpu, self.det = wall, cpu, det
        self.timed_out, self.skipped, self.error = timed_out, skipped, error


def run_case(tools, program, config, n, entries, seed, cap, inputs):
    library, threads, one_thread = CONFIGS[config]
    env = environment(one_thread)
    if library is None:
        command, stdin = [str(program)], open(inputs[n, entries], "rb")
    else:
        command, stdin = [str(tools / "large_orders"), library, str(n), entries, str(seed), str(threads)], None
    start = time.monotonic()
    try:
        done = subprocess.run(command, stdin=stdin, capture_output=True, text=True, env=env, timeout=cap)
    except subprocess.TimeoutExpired:
        return Run(timed_out=True)
    finally:
        if stdin:
            stdin.close()
    wall = time.monotonic() - start
    if done.returncode != 0:
        return Run(error=done.stderr.strip() or f"exit status {done.returncode}")
    if done.stderr.strip():
        print(f"  {config}: {done.stderr.strip()}", file=sys.stderr)
    if library is None:
        found = re.search(r"Determinante: (-?\d+)", done.stdout)
        if not found:
            return Run(error="no determinant in the program's output")
        return Run(wall=wall, det=fingerprint(int(found.group(1))))
    fields = dict(item.split("=", 1) for item in done.stdout.split())
    return Run(wall=float(fields["wall"]), cpu=float(fields["cpu"]), det=fields["det"])


def available(tools, program, configs):
    """The configurations this build can run (a peer is built only where found)."""
    found = []
    for config in configs:
        library = CONFIGS[config][0]
        if library is None:
            ok = program.exists()
        else:
            ok = subprocess.run([str(tools / "large_orders"), library, "2", "small", "1"],
                                capture_output=True, env=environment(True)).returncode == 0
        if ok:
            found.append(config)
        else:
            print(f"{config}: not in this build, left out", file=sys.stderr)
    return found


def grid(args, tools, program, configs, inputs):
    """results[config, n, entries] = (median Run, all runs); in order of size."""
    results = {}
    for entries in args.entries:
        previous = {}  # config -> (order, seconds or None when it hit the cap)
        for n in args.orders:
            todo = []
            for config in configs:
                last = previous.get(config)
                if last and (last[1] is None or last[1] * (n / last[0]) ** 3 > args.cap):
                    results[config, n, entries] = (Run(skipped=True), [])
                    previous[config] = (n, None)
                else:
                    todo.append(config)
            if "program" in todo:
                path = Path(args.workdir) / f"input_{n}_{entries}"
                with open(path, "wb") as out:
                    subprocess.run([str(tools / "make_input"), str(n), str(args.seed), entries], stdout=out, check=True)
                inputs[n, entries] = path
            runs = {config: [] for config in todo}
            for repetition in range(args.repeat):
                for config in todo:
                    done = runs[config]
                    if repetition > 0 and (done[-1].wall is None or done[-1].wall >= args.repeat_below):
                        continue
                    r = run_case(tools, program, config, n, entries, args.seed, args.cap, inputs)
                    done.append(r)
                    shown = "> cap" if r.timed_out else (r.error if r.error else f"{r.wall:.4g} s")
                    print(f"order {n} {entries} {config}: {shown}", file=sys.stderr)
            for config in todo:
                done = runs[config]
                walls = [r.wall for r in done if r.wall is not None]
                if walls:
                    median = statistics.median_low(walls)
                    best = next(r for r in done if r.wall == median)
                    results[config, n, entries] = (best, done)
                    previous[config] = (n, median)
                else:
                    results[config, n, entries] = (done[0], done)
                    previous[config] = (n, None)
            if "program" in todo:
                inputs[n, entries].unlink()
    return results


def check_agreement(results, configs, orders, entries_list):
    """Every determinant's fingerprint against FLINT's (or, without FLINT, ours)."""
    reference = REFERENCE if REFERENCE in configs else "ours-1"
    mismatches = []
    for entries in entries_list:
        for n in orders:
            ref = results.get((reference, n, entries))
            if not ref or ref[0].det is None:
                # FLINT did not finish: compare with any proven value there is.
                ref = next((results[c, n, entries] for c in configs
                            if c not in NOT_THE_DETERMINANT and results[c, n, entries][0].det), None)
            if not ref:
                continue
            for config in configs:
                if config in NOT_THE_DETERMINANT:
                    continue
                for r in results[config, n, entries][1]:
                    if r.det is not None and r.det != ref[0].det:
                        mismatches.append((config, n, entries, r.det, ref[0].det))
    for config, n, entries, got, want in mismatches:
        print(f"MISMATCH: {config} at order {n}, {entries} entries: {got}, reference {want}", file=sys.stderr)
    return {(c, n, e) for c, n, e, _, _ in mismatches}


def seconds(run, cap):
    if run.timed_out:
        return f"> {cap:g}"
    if run.skipped:
        return f"> {cap:g}*"
    if run.error:
        return "error"
    t = run.wall
    digits = 0 if t >= 100 else 1 if t >= 10 else 2 if t >= 1 else 3 if t >= 0.1 else 4
    return f"{t:.{digits}f}"


def ratio(ours, theirs, cap):
    if theirs.wall is None:
        return ""
    if ours.wall is None:
        return f"> {cap / theirs.wall:.2g}" if ours.timed_out or ours.skipped else ""
    return f"{ours.wall / theirs.wall:.2f}"


def table(title, columns, rows):
    print(f"\n{title}\n")
    print("| " + " | ".join(columns) + " |")
    print("|" + "|".join("---:" if i != 1 else "---" for i in range(len(columns))) + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


def print_tables(results, configs, orders, entries_list, cap, mismatches):
    def cell(config, n, entries):
        if config not in configs:
            return ""
        text = seconds(results[config, n, entries][0], cap)
        return text + " MISMATCH" if (config, n, entries) in mismatches else text

    def get(config, n, entries):
        return results[config, n, entries][0] if config in configs else Run()

    cases = [(n, e) for e in entries_list for n in orders]
    table("One thread (seconds; ours/FLINT is the ratio of the two)",
          ["order", "entries", "ours", "FLINT", "ours/FLINT", "FLINT divisor step", "NTL", "PARI", "LinBox proven"],
          [[str(n), ENTRIES[e], cell("ours-1", n, e), cell("flint-1", n, e),
            ratio(get("ours-1", n, e), get("flint-1", n, e), cap), cell("flint-divisor-1", n, e),
            cell("ntl-1", n, e), cell("pari-1", n, e), cell("linbox-1", n, e)] for n, e in cases])

    def cpu(config, n, e):
        r = get(config, n, e)
        return f"{r.cpu:.3g}" if r.cpu is not None else ""

    if "ours-all" in configs or "flint-all" in configs:
        table(f"All cores ({os.cpu_count()}; seconds, and the CPU seconds of all threads)",
              ["order", "entries", "ours", "ours CPU", "FLINT", "FLINT CPU", "ours/FLINT"],
              [[str(n), ENTRIES[e], cell("ours-all", n, e), cpu("ours-all", n, e), cell("flint-all", n, e),
                cpu("flint-all", n, e), ratio(get("ours-all", n, e), get("flint-all", n, e), cap)]
               for n, e in cases])
    if "program" in configs:
        table("As users see it: `determinante < input` (start, reading, all cores) "
              "against FLINT's time in process",
              ["order", "entries", "determinante", "FLINT, one thread", "ratio", "FLINT, all cores", "ratio"],
              [[str(n), ENTRIES[e], cell("program", n, e), cell("flint-1", n, e),
                ratio(get("program", n, e), get("flint-1", n, e), cap), cell("flint-all", n, e),
                ratio(get("program", n, e), get("flint-all", n, e), cap)] for n, e in cases])
    print(f"\n`> {cap:g}`: stopped at the cap; `> {cap:g}*`: not run, as the time at the previous order, "
          "scaled by the cube of the orders, exceeds the cap.")


def full_check(tools, n, seed):
    """Ours against FLINT in full, both on all cores."""
    print(f"check: order {n}, full-range entries, ours against FLINT in full", file=sys.stderr)
    sys.stdout.flush()  # the tables before the check's lines
    done = subprocess.run([str(tools / "large_orders"), "check", str(n), "full", str(seed), "0"],
                          env=environment(False))
    return done.returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    default_orders = sorted({50, 100, 200, 500, 1000, 2000, largest_order()})
    parser.add_argument("--orders", default=",".join(map(str, default_orders)))
    parser.add_argument("--entries", default="small,full")
    parser.add_argument("--libraries", default=",".join(CONFIGS), help="of: " + " ".join(CONFIGS))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--cap", type=float, default=240)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--repeat-below", type=float, default=20)
    parser.add_argument("--build", default=str(ROOT / "build" / "bench"))
    parser.add_argument("--no-build", action="store_true", help="do not build the bench preset first")
    parser.add_argument("--check", action="store_true", help="only the full comparison at order 1000")
    parser.add_argument("--no-check", action="store_true", help="skip the full comparison after the grid")
    args = parser.parse_args()
    sys.set_int_max_str_digits(0)
    args.orders = [int(n) for n in args.orders.split(",")]
    args.entries = args.entries.split(",")
    if not args.no_build:
        subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    build = Path(args.build)
    tools, program = build / "bench", build / "determinante"
    if args.check:
        return 0 if full_check(tools, 1000, args.seed) else 1

    configs = available(tools, program, args.libraries.split(","))
    start = time.monotonic()
    with tempfile.TemporaryDirectory() as workdir:
        args.workdir = workdir
        results = grid(args, tools, program, configs, {})
    mismatches = check_agreement(results, configs, args.orders, args.entries)
    print_tables(results, configs, args.orders, args.entries, args.cap, mismatches)
    print(f"\nSeed {args.seed}; the grid took {time.monotonic() - start:.0f} s.")
    agreed = not mismatches
    if not args.no_check:
        agreed = full_check(tools, 1000, args.seed) and agreed
    return 0 if agreed else 1


sys.exit(main())
