#!/bin/bash
# The table of determinant() on random big entries against FLINT's
# fmpz_mat_det, one thread each: orders 20 to 1000, 64 to 1024 bits.
#   bash bench/big_entries_table.sh [BUILD_DIR] [REPEATS]
set -euo pipefail
build=${1:-build/bench}
repeats=${2:-3}
export DETERMINANTE_THREADS=1 OPENBLAS_NUM_THREADS=1
table="$build/bench/big_entries_table"
"$table" 20,50,100 64,256,1024 "$repeats"
"$table" 300 64,256 "$repeats"
"$table" 1000 64 "$repeats"
