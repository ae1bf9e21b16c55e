#!/usr/bin/env python3
"""The program under mpirun, P ranks of T threads, against the program alone
on P * T threads: whole runs on a file from make_input, the two alternated,
wall seconds. Prints a Markdown table of the medians and their ratio, and
the same less mpirun's own start (its median on a 2 x 2 matrix), which a
long run pays once.

  bench/mpi_table.py --build build/mpi --ranks 4 --threads 3 --orders 2000,5000 --classes full,unimodular

The build is the mpi preset's (its determinante and tests/mpi_make_input).
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def seconds(command, env):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"mpi_table: {' '.join(command)}: {done.stderr.strip()}")
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build" / "mpi"))
    parser.add_argument("--ranks", type=int, default=4)
    parser.add_argument("--threads", type=int, default=3)
    parser.add_argument("--orders", default="2000,5000")
    parser.add_argument("--classes", default="full,kronecker,unimodular")
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--mpirun", default="mpirun")
    args = parser.parse_args()
    build = Path(args.build)
    program, make_input = str(build / "determinante"), str(build / "tests" / "mpi_make_input")
    env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
    alone_env = dict(env, DETERMINANTE_THREADS=str(args.ranks * args.threads))
    ranks_env = dict(env, DETERMINANTE_THREADS=str(args.threads))
    under_mpirun = [args.mpirun, "-q", "--bind-to", "none", "-np", str(args.ranks), program]
    with tempfile.TemporaryDirectory() as work:
        tiny = Path(work) / "tiny"
        tiny.write_text("2\n1 2\n3 4\n")
        start = statistics.median(seconds(under_mpirun + [str(tiny)], ranks_env) for _ in range(5))
        print(f"{args.ranks} ranks of {args.threads} threads against 1 process of {args.ranks * args.threads}; "
              f"mpirun's own start {start:.2f} s\n")
        print("| | alone | under mpirun | ratio | less its start | ratio |")
        print("|---|---:|---:|---:|---:|---:|")
        for n in (int(n) for n in args.orders.split(",")):
            for kind in args.classes.split(","):
                matrix = Path(work) / f"{kind}{n}"
                with open(matrix, "w") as out:
                    subprocess.run([make_input, str(n), str(args.seed), kind], stdout=out, check=True)
                alone, shared = [], []
                for _ in range(args.repeat):
                    alone.append(seconds([program, str(matrix)], alone_env))
                    shared.append(seconds(under_mpirun + [str(matrix)], ranks_env))
                a, s = statistics.median(alone), statistics.median(shared)
                print(f"| {kind} {n} | {a:.2f} s | {s:.2f} s | {s / a:.2f} | {s - start:.2f} s | "
                      f"{(s - start) / a:.2f} |", flush=True)
                matrix.unlink()


if __name__ == "__main__":
    main()
