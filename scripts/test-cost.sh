#!/usr/bin/env bash
# Where a build's test time goes: runs its tests with a per-test processor-time log and prints
# the costliest tests and suites (processor seconds of the whole process, all threads).
#   scripts/test-cost.sh [build directory, default build/x86_64] [ctest arguments...]
set -euo pipefail
build=${1:-build/x86_64}
shift || true
log=$(mktemp)
trap 'rm -f "$log"' EXIT
KESTRIO_TEST_CPU_LOG=$log ctest --test-dir "$build" -j"$(nproc)" --timeout 900 "$@" >/dev/null || true
awk '{cpu += $1; kernel += $2} END {printf "%d tests: %.0f processor-seconds, %.0f of them in the kernel\n", NR, cpu, kernel}' "$log"
echo "--- costliest tests (processor s, kernel s, wall s)"
sort -rn "$log" | head -n 25
echo "--- costliest suites (processor s, wall s)"
awk '{split($4, name, "."); cpu[name[1]] += $1; wall[name[1]] += $3}
     END {for (s in cpu) printf "%.1f %.1f %s\n", cpu[s], wall[s], s}' "$log" | sort -rn | head -n 25
