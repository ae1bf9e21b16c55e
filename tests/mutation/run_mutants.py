#!/usr/bin/env python3
"""Applies each mistake of mutants.txt alone to a copy of the sources, builds
the copy, runs its tests and says whether they noticed.

    tests/mutation/run_mutants.py WORK_DIR [--jobs 6] [--only 3,7] [--preset default]

The sources are copied into WORK_DIR (never changed in place), built there
with the preset's configuration, and each mutant's file is put back before
the next one is applied. A mutant that does not build, or that the list marks
equivalent, is left out of the count. The summary is the fraction of the
others whose tests fail.
"""
import argparse
import pathlib
import shutil
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
SEARCHED = ("lib", "program")


def parse(text):
    mutants, block = [], {}
    for line in text.splitlines() + [""]:
        if not line.strip():
            if "old" in block:
                mutants.append(block)
            block = {}
        elif line.startswith("# equivalent: "):
            block["equivalent"] = line[len("# equivalent: "):]
        elif line.startswith("# ") and "old" not in block and "what" not in block:
            block["what"] = line[2:]
        elif line.startswith("in: "):
            block["in"] = line[4:].strip()
        elif line.startswith("- "):
            block["old"] = line[2:]
        elif line.startswith("+"):
            block["new"] = line[2:]
    return [m for m in mutants if "what" in m]


def locate(tree, mutant):
    """The one file under SEARCHED holding the mutant's text once."""
    hits = []
    for folder in SEARCHED:
        for path in sorted((tree / folder).rglob("*")):
            if not path.is_file() or path.suffix not in (".cpp", ".hpp"):
                continue
            if "in" in mutant and path.name != mutant["in"]:
                continue
            count = path.read_text().count(mutant["old"])
            if count:
                hits.append((path, count))
    if len(hits) != 1 or hits[0][1] != 1:
        raise SystemExit(f"'{mutant['old']}' is not in exactly one place: {[(str(p), c) for p, c in hits]}")
    return hits[0][0]


def run(command, cwd, log):
    with open(log, "a") as out:
        out.write(f"$ {' '.join(command)}\n")
        out.flush()
        return subprocess.run(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT).returncode == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("work", type=pathlib.Path)
    parser.add_argument("--jobs", default="6")
    parser.add_argument("--only", default="")
    parser.add_argument("--preset", default="default")
    parser.add_argument("--list", default=str(pathlib.Path(__file__).with_name("mutants.txt")))
    args = parser.parse_args()

    mutants = parse(pathlib.Path(args.list).read_text())
    tree = args.work / "source"
    if tree.exists():
        shutil.rmtree(tree)
    shutil.copytree(ROOT, tree, ignore=shutil.ignore_patterns(".git", "build"))
    for mutant in mutants:
        mutant["file"] = locate(tree, mutant)
    log = args.work / "log"
    log.write_text("")

    build = ["cmake", "--build", "--preset", args.preset, "-j", args.jobs]
    test = ["ctest", "--preset", args.preset, "-j", args.jobs, "--timeout", "300"]
    if not (run(["cmake", "--preset", args.preset], tree, log) and run(build, tree, log) and run(test, tree, log)):
        raise SystemExit(f"the unchanged sources do not build or pass their tests; see {log}")

    chosen = {int(i) for i in args.only.split(",") if i}
    caught = built = 0
    for number, mutant in enumerate(mutants, 1):
        if chosen and number not in chosen:
            continue
        path = mutant["file"]
        original = path.read_text()
        start = time.monotonic()
        try:
            path.write_text(original.replace(mutant["old"], mutant.get("new", ""), 1))
            with open(log, "a") as out:
                out.write(f"\n== mutant {number}: {mutant['what']}\n")
            if not run(build, tree, log):
                verdict = "does not build"
            else:
                noticed = not run(test, tree, log)
                if "equivalent" in mutant:
                    verdict = "caught (equiv.)" if noticed else "equivalent"
                else:
                    built += 1
                    caught += noticed
                    verdict = "caught" if noticed else "MISSED"
        finally:
            path.write_text(original)
        print(f"{number:3d} {verdict:15s} {time.monotonic() - start:5.0f} s  {path.relative_to(tree)}: {mutant['what']}",
              flush=True)
    if built:
        print(f"caught {caught} of {built} that build and change behaviour ({100 * caught / built:.0f} %)")
    run(build, tree, log)  # leaves the copy built as it was


if __name__ == "__main__":
    sys.exit(main())
