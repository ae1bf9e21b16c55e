#!/usr/bin/env python3
"""Each structured class (tests/structured_matrices.hpp) against random
full-range matrices of the same order: our determinant, each case in a fresh
process (bench/large_orders.cpp), on one thread and on all cores, the class
and the random matrix run alternately. Prints a Markdown table of the ratios
class / random (medians of each class's own alternated runs), with the
seconds: CPU seconds on one thread (which waiting for a core on a busy
machine leaves out), wall seconds on all cores. The random row gives the
median and the range of all random runs. A case stopped at --cap seconds
shows as "> ratio".

  bench/structured_table.py --orders 512,1024 --repeat 3
  bench/structured_table.py --orders 1024 --classes sign,hadamard --threads 0

Orders are best powers of two: the Hadamard class has no other.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CLASSES = ("unimodular det2 det-7 sign circulant hadamard permutation triangular block-diagonal "
           "multiples-2^20 lifting-primes singular-mod-primes xorshift kronecker").split()


def run(tools, kind, n, seed, threads, cap):
    """Seconds, or None when stopped at the cap: on one thread the CPU time,
    which waiting for a core on a busy machine leaves out; else the wall time."""
    env = dict(os.environ)
    env.pop("DETERMINANTE_THREADS", None)
    env.pop("OPENBLAS_NUM_THREADS", None)
    if threads == 1:
        env["OPENBLAS_NUM_THREADS"] = "1"
    command = [str(tools / "large_orders"), "ours", str(n), kind, str(seed), str(threads)]
    try:
        done = subprocess.run(command, capture_output=True, text=True, env=env, timeout=cap)
    except subprocess.TimeoutExpired:
        return None
    if done.returncode != 0:
        sys.exit(f"structured_table: {' '.join(command)}: {done.stderr.strip()}")
    fields = dict(item.split("=", 1) for item in done.stdout.split())
    return float(fields["cpu" if threads == 1 else "wall"])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--orders", default="512,1024")
    parser.add_argument("--classes", default=",".join(CLASSES))
    parser.add_argument("--threads", default="1,0", help="1 and 0 (all cores)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--cap", type=float, default=60)
    parser.add_argument("--build", default=str(ROOT / "build" / "bench"))
    args = parser.parse_args()
    tools = Path(args.build) / "bench"
    orders = [int(n) for n in args.orders.split(",")]
    threads_list = [int(t) for t in args.threads.split(",")]
    classes = args.classes.split(",")
    start = time.monotonic()
    cells = {}
    for n in orders:
        for threads in threads_list:
            all_random = []
            for kind in classes:
                random_times, class_times, capped = [], [], False
                for _ in range(args.repeat):
                    random_times.append(run(tools, "full", n, args.seed, threads, args.cap))
                    t = None if capped else run(tools, kind, n, args.seed, threads, args.cap)
                    capped = capped or t is None
                    class_times.append(t)
                all_random += [t for t in random_times if t is not None]
                base = statistics.median(t for t in random_times if t is not None)
                done = [t for t in class_times if t is not None]
                if done:
                    t = statistics.median(done)
                    cells[kind, n, threads] = f"{t / base:.2f} ({t:.3g} s)"
                else:
                    cells[kind, n, threads] = f"> {args.cap / base:.0f} (> {args.cap:g} s)"
                print(f"order {n}, threads {threads or 'all'}: {kind} {cells[kind, n, threads]}", file=sys.stderr)
            spread = f"{min(all_random):.3g} .. {max(all_random):.3g}"
            cells["random", n, threads] = f"{statistics.median(all_random):.3g} s ({spread})"
    columns = [(n, t) for n in orders for t in threads_list]
    header = [f"order {n}, {'1 thread' if t == 1 else 'all cores' if t == 0 else f'{t} threads'}" for n, t in columns]
    print("| class | " + " | ".join(header) + " |")
    print("|---|" + "---:|" * len(columns))
    for kind in ["random"] + classes:
        print(f"| {kind} | " + " | ".join(cells[kind, n, t] for n, t in columns) + " |")
    print(f"\nclass / random, medians of {args.repeat} alternated runs (one thread: CPU seconds; all cores: wall "
          f"seconds); seed {args.seed}; "
          f"{os.cpu_count()} cores; took {time.monotonic() - start:.0f} s")


main()
