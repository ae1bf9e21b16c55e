#!/usr/bin/env bash
# The whole program against the floor for reading its input (a C program that
# reads the same numbers with scanf and prints their sum), at orders 10 and
# 30 with 32-bit entries, alternated run for run; medians and ratios.
# Usage: bench/whole_process.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-300}"
for preset in bench static; do
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" >/dev/null
done
tools=build/bench/bench
inputs=$(mktemp -d)
trap 'rm -rf "$inputs"' EXIT
for order in 10 30; do
  "$tools/make_input" "$order" 1 >"$inputs/order$order"
  echo "order $order, $runs runs each:"
  "$tools/whole_process" "$runs" "$inputs/order$order" "$tools/read_floor" build/bench/determinante build/static/determinante
done
