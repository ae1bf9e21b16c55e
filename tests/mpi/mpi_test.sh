#!/usr/bin/env bash
# The program under mpirun against the program alone: the same output on 1,
# 2 and 4 ranks for random and structured matrices of orders 100 to 3000
# (those of many primes, whose share the other ranks take, among them), and
# on 2 ranks of one thread, which a machine of 2 CPUs holds, so that the
# lifting runs on their blocks of rows from order 1000 on, and on 3 ranks
# that share the CPUs without DETERMINANTE_THREADS; a bad file ends
# every rank with rank 0's one error line and status 1; a rank killed
# mid-run, while it computes its primes or its rows, ends the whole run with
# a failure status and no result; a rank short of memory takes no rows.
#   tests/mpi/mpi_test.sh PROGRAM MAKE_INPUT MPIEXEC
set -uo pipefail
program=$1 make_input=$2 mpiexec=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# As root in CI; each rank on 2 threads, so that 4 ranks fit 2 cores.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 DETERMINANTE_THREADS=2
ranks() { "$mpiexec" -q --oversubscribe --bind-to none -np "$@"; }
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for matrix in "100 full" "300 det-7" "600 kronecker" "1000 unimodular" "3000 full"; do
  read -r n kind <<<"$matrix"
  "$make_input" "$n" 7 "$kind" > "$work/m"
  alone=$("$program" "$work/m" 2>&1) || fail "$kind $n alone: $alone"
  for np in 1 2 4; do
    shared=$(ranks "$np" "$program" "$work/m" 2>&1) || fail "$kind $n on $np ranks: status $?"
    [[ $shared == "$alone" ]] || fail "$kind $n on $np ranks: '$shared', alone '$alone'"
  done
  rows=$(DETERMINANTE_THREADS=1 ranks 2 "$program" "$work/m" 2>&1) || fail "$kind $n on 2 ranks of 1 thread: status $?"
  [[ $rows == "$alone" ]] || fail "$kind $n on 2 ranks of 1 thread: '$rows', alone '$alone'"
  echo "$kind $n: the same on 1, 2 and 4 ranks, and on 2 of 1 thread"
done

# Without DETERMINANTE_THREADS each rank takes its share of the node's CPUs.
shared=$(env -u DETERMINANTE_THREADS "$mpiexec" -q --oversubscribe --bind-to none -np 3 "$program" "$work/m" 2>&1) ||
  fail "3 ranks sharing the CPUs: status $?"
[[ $shared == "$alone" ]] || fail "3 ranks sharing the CPUs: '$shared', alone '$alone'"
echo "3 ranks sharing the CPUs: the same"

# A bad file: rank 0's error line alone, status 1.
printf '2\n1 2\n3 x\n' > "$work/bad"
expected=$("$program" "$work/bad" 2>&1)
output=$(ranks 2 "$program" "$work/bad" 2>&1)
status=$?
[[ $status == 1 && $output == "$expected" ]] || fail "bad file on 2 ranks: status $status, '$output'"
echo "bad file: one line, status 1"

# A rank killed mid-run: the run ends with rank 0's one line and a failure
# status (the launcher's: that of the rank that died), never with a result.
#   killed WHAT INPUT: rank 1 killed once it computes (it waits asleep
#   until rank 0 hands it work): when its CPU time has grown by 0.3 s.
# The process of rank 1 of the run of the program on INPUT, once started
# (within 10 s); nothing where there is none.
rank_1_of() {
  for _ in $(seq 1 100); do
    sleep 0.1
    for pid in $(pgrep -f "$program $1"); do
      if tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qx 'OMPI_COMM_WORLD_RANK=1'; then
        echo "$pid"
        return
      fi
    done
  done
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
killed() {
  local what=$1 input=$2 launcher victim status=0
  ranks 2 "$program" "$input" > "$work/out" 2> "$work/err" &
  launcher=$!
  victim=$(rank_1_of "$input")
  [[ -n $victim ]] || fail "$what: no rank 1 to kill"
  sleep 0.5
  local ticks=$(cpu_ticks "$victim")
  for _ in $(seq 1 600); do
    (($(cpu_ticks "$victim") > ticks + 30)) && break
    sleep 0.1
  done
  [[ -n $victim ]] && kill -9 "$victim"
  timeout 60 tail --pid="$launcher" -f /dev/null || fail "$what: the run did not end within 60 s of a rank's death"
  wait "$launcher" || status=$?
  ((status != 0)) || fail "$what: status 0"
  ! grep -q Determinante "$work/out" || fail "$what: a result was printed"
  [[ $(cat "$work/err") == "Errore: un processo del calcolo è terminato prima della fine" ]] ||
    fail "$what: '$(cat "$work/err")' on standard error"
  echo "a rank killed, $what: status $status, one line, no result"
}
# The Kronecker class at order 2400 takes some seconds of primes; a random
# matrix of order 4000 on one thread a rank, some seconds of lifting by rows.
"$make_input" 2400 7 kronecker > "$work/long"
killed "in its primes" "$work/long"
"$make_input" 4000 7 full > "$work/rows"
DETERMINANTE_THREADS=1 killed "in its rows" "$work/rows"

# A rank whose address space is held to 20 MB above what it has while it
# waits cannot take a block of rows: it answers so, takes none, and the
# result is the same.
alone=$(DETERMINANTE_THREADS=2 "$program" "$work/rows" 2>&1)
DETERMINANTE_THREADS=1 ranks 2 "$program" "$work/rows" > "$work/out" 2> "$work/err" &
launcher=$!
victim=$(rank_1_of "$work/rows")
if [[ -n $victim ]]; then
  size=$(awk '/^VmSize/ { print $2 }' "/proc/$victim/status")
  prlimit --pid "$victim" --as=$(((size + 20000) * 1024)) || fail "short of memory: prlimit failed"
else
  fail "short of memory: no rank 1"
fi
status=0
wait "$launcher" || status=$?
((status == 0)) || fail "a rank short of memory: status $status, '$(cat "$work/err")'"
[[ $(cat "$work/out") == "$alone" ]] || fail "a rank short of memory: another result"
echo "a rank short of memory: status $status, the same result"

exit $((failures > 0))
