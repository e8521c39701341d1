#!/usr/bin/env bash
# The marginal cost of one camera model in CPU seconds, summed over the configurations that
# scripts/test.sh built under build/: what adding the model adds to the run.
#  - compile: the model's driver file (every build compiles the library), and the difference
#    between compiling each test unit that holds one of the model's test files with and without
#    them (the suite compiles test files inside units with the others);
#  - tests: the model's tests run alone (a gtest filter over the driver test binaries, which run
#    as their shards; a row of the every-row test is named after the row's display name and
#    product ID, e.g. *Gavrin01_*).
# The simulated camera's entry of a model is a few lines in a shared table and is not counted.
#
#   bench/model_cost.sh FILE-STEM GTEST-FILTER
#   bench/model_cost.sh kelvast02 'Kelvast02*:Nolvarn01*:Nolvarn02*:*EveryRow*/Kelvast02_*'
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
stem=$1
tests=$2
cd "$top"

cpu() {  # runs a command, prints its user + system CPU seconds (children included)
    local times
    times=$(mktemp)
    /usr/bin/time -f '%U %S' -o "$times" "$@" >/dev/null 2>&1 || true
    awk '{printf "%.1f", $1 + $2}' "$times"
    rm -f "$times"
}

compileCommand() {  # the build's command for an object, writing to /dev/null
    ninja -C "$1" -t commands "$2" | tail -1 |
        sed -E "s# -o [^ ]+# -o /dev/null#; s# -MD##; s# -MT [^ ]+##; s# -MF [^ ]+##"
}

testCommand() {  # the command line CTest runs for a test binary's first test, quoted for bash
    [ -f "$1" ] || return 0
    python3 - "$1" "$2" <<'PY'
import re, shlex, sys
for line in open(sys.argv[1]):
    if line.startswith('add_test([=[' + sys.argv[2]):
        print(' '.join(shlex.quote(word) for word in re.findall(r'"([^"]*)"', line)))
        break
PY
}

total=0
for dir in build/x86_64 build/i386 build/asan build/tsan build/fuzz; do
    [ -f "$dir/build.ninja" ] || continue
    config=${dir#build/}
    compile=0
    for source in src/drivers/*/"$stem".cpp; do
        object=$(ninja -C "$dir" -t targets all 2>/dev/null | grep -o "[^ ]*/drivers/[^ ]*/$stem\.cpp\.o" | head -1 || true)
        [ -n "$object" ] || continue
        seconds=$(cd "$dir" && cpu bash -c "$(compileCommand . "$object")")
        compile=$(echo "$compile + $seconds" | bc)
    done
    for unit in $(grep -l "/${stem}_[a-z]*_test\.cpp\"" "$dir"/tests/drivers/CMakeFiles/*/Unity/*.cxx 2>/dev/null); do
        without=$(mktemp --suffix=.cxx)
        grep -v "/${stem}_[a-z]*_test\.cpp\"" "$unit" > "$without"
        command=$(compileCommand "$dir" "${unit#"$dir"/}.o")
        with=$(cd "$dir" && cpu bash -c "$command")
        less=$(cd "$dir" && cpu bash -c "${command/"$top/$unit"/$without}")
        compile=$(echo "$compile + $with - $less" | bc)
        rm -f "$without"
    done
    # Each driver test binary once, as its tests are run (launcher and environment included),
    # with only the model's tests (the filter names its rows of the every-row test too).
    run=0
    for binary in drivers_device_test drivers_camera_test drivers_every_row_test; do
        command=$(testCommand "$dir/tests/drivers/CTestTestfile.cmake" "$binary")
        [ -n "$command" ] || continue
        seconds=$(cpu bash -c "$command --gtest_filter='$tests'")
        run=$(echo "$run + $seconds" | bc)
    done
    printf '%-7s compile %6.1f s   tests %6.1f s\n' "$config" "$compile" "$run"
    total=$(echo "$total + $compile + $run" | bc)
done
printf 'total   %6.1f CPU seconds\n' "$total"
