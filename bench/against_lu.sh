#!/usr/bin/env bash
# The whole program against one OpenBLAS LU (dgetrf) of the same order, side
# by side: orders 1000 and 2000 on one core (both pinned to the same one),
# and order 5000 on all cores. Seeded full-range matrices.
# Usage: bench/against_lu.sh [RUNS] [CORE]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
core="${2:-0}"
cmake --preset bench >/dev/null && cmake --build --preset bench -j6 >/dev/null
tools=build/bench/bench
inputs=$(mktemp -d)
trap 'rm -rf "$inputs"' EXIT
for order in 1000 2000; do
  "$tools/make_input" "$order" 1 >"$inputs/order$order"
  taskset -c "$core" "$tools/against_lu" build/bench/determinante "$order" 1 1 "$runs" "$inputs/order$order"
done
"$tools/make_input" 5000 1 >"$inputs/order5000"
all=$(nproc)
"$tools/against_lu" build/bench/determinante 5000 1 "$all" "$(( (runs + 1) / 2 ))" "$inputs/order5000"
