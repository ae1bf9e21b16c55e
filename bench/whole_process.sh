#!/usr/bin/env bash
# The whole program against the floor for reading its input (a C program that
# reads the same numbers with scanf and prints their sum), at orders 10 and
# 30 with 32-bit entries, alternated run for run; medians and ratios. Beside
# the default build (GMP and libstdc++ linked in) and the static preset, the
# program linked against the shared GMP and libstdc++, as it used to be.
# Usage: bench/whole_process.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-300}"
for preset in bench static; do
  cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" >/dev/null
done
shared=build/bench-shared-runtime
cmake -S . -B "$shared" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DDETERMINANTE_STATIC_RUNTIME=OFF >/dev/null
cmake --build "$shared" --target determinante >/dev/null
tools=build/bench/bench
inputs=$(mktemp -d)
trap 'rm -rf "$inputs"' EXIT
for order in 10 30; do
  "$tools/make_input" "$order" 1 >"$inputs/order$order"
  echo "order $order, $runs runs each:"
  "$tools/whole_process" "$runs" "$inputs/order$order" "$tools/read_floor" build/bench/determinante \
    build/static/determinante "$shared/determinante"
done
