#!/usr/bin/env bash
# The Windows program under Wine against the Linux one, whole processes on
# the same cores with as many threads: orders 500, 1000 and 2000 (or those
# given) with entries in the whole 32-bit range, the Linux program and the
# Windows one reading a file on standard input, and the Windows one reading
# it from a pipe, alternated run for run, every run's determinant checked
# against the Linux program's; the median wall time of each and their
# ratios, as a Markdown table.
# Usage: windows/against_linux.sh [RUNS [CORES [ORDER...]]]
#   RUNS  runs of each program at each order (default 5)
#   CORES the cores, as taskset -c takes them (default 0-2); both programs
#         run with the threads they choose on those cores (one fewer than
#         the cores beyond two), or DETERMINANTE_THREADS where it is set
# Needs the bench and windows presets built (the Linux program of the bench
# preset links OpenBLAS dynamically, as the default one does).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cores=${2:-0-2}
orders=("${@:3}")
((${#orders[@]})) || orders=(500 1000 2000)

linux=build/bench/determinante
windows=build/windows/determinante.exe
make_input=build/bench/bench/make_input
for file in "$linux" "$windows" "$make_input"; do
    [[ -e $file ]] || { echo "Errore: $file is missing; build the bench and windows presets" >&2; exit 1; }
done

export WINEPREFIX="$PWD/build/windows-deps/wine" WINEDEBUG=-all WINEARCH=win64
unset DISPLAY
cpus=$(taskset -c "$cores" nproc)
threads=${DETERMINANTE_THREADS:-$((cpus > 2 ? cpus - 1 : cpus))}
export DETERMINANTE_THREADS=$threads
work=$(mktemp -d)
trap 'rm -rf "$work"; windows/wine.sh stop' EXIT
# A warm server, as on a desktop where Wine already runs; it is not pinned
# to the cores, as Windows' own kernel would not be.
windows/wine.sh start

# One run: its wall time in milliseconds on stdout, its determinant in
# $work/NAME.det. Piped: the input comes through cat, which runs on the same
# cores.
run() {
    local name=$1 input=$2 start end
    shift 2
    start=$EPOCHREALTIME
    if [[ $name == *piped ]]; then
        taskset -c "$cores" cat "$input" | taskset -c "$cores" "$@" >"$work/$name.out" 2>"$work/$name.err"
    else
        taskset -c "$cores" "$@" <"$input" >"$work/$name.out" 2>"$work/$name.err"
    fi
    end=$EPOCHREALTIME
    tr -d '\r' <"$work/$name.out" | grep -o 'Determinante: .*' >"$work/$name.det"
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f\n", (e - s) * 1000 }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "cores $cores ($cpus), DETERMINANTE_THREADS=$threads, $runs runs each, alternated; medians"
echo
echo "| order | Linux | Windows under Wine | Windows / Linux | Windows, piped | piped / file |"
echo "|---:|---:|---:|---:|---:|---:|"
for order in "${orders[@]}"; do
    "$make_input" "$order" 1 full >"$work/input"
    : >"$work/linux.times"
    : >"$work/windows.times"
    : >"$work/windows_piped.times"
    for ((r = 0; r < runs; ++r)); do
        run linux "$work/input" "$linux" >>"$work/linux.times"
        run windows "$work/input" wine "$windows" >>"$work/windows.times"
        run windows_piped "$work/input" wine "$windows" >>"$work/windows_piped.times"
        for name in windows windows_piped; do
            if ! cmp -s "$work/linux.det" "$work/$name.det" || [[ ! -s $work/linux.det ]]; then
                echo "Errore: at order $order the two programs disagree (or failed): $name" >&2
                exit 1
            fi
        done
    done
    l=$(median <"$work/linux.times")
    w=$(median <"$work/windows.times")
    p=$(median <"$work/windows_piped.times")
    awk -v n="$order" -v l="$l" -v w="$w" -v p="$p" \
        'BEGIN { printf "| %d | %.2f s | %.2f s | %.2f | %.2f s | %.2f |\n", n, l / 1000, w / 1000, w / l, p / 1000, p / w }'
done
