#!/usr/bin/env bash
# The marginal cost of one camera model in CPU seconds, summed over the configurations that
# scripts/test.sh built under build/: what adding the model adds to the run.
#  - compile: the difference between compiling each unit that holds the model's driver file or
#    one of its test files with and without them (the library and the suite compile their files
#    in units of several; every build compiles the library);
#    a simulated board of its own (sim/<stem>_board.cpp) is counted likewise;
#  - tests: the model's tests run alone (a gtest filter over the driver test binaries, which run
#    as their shards; of them, those the build's own filter lets run; a row of the every-row test
#    is named after the row's display name and product ID, e.g. *Gavrin01_*).
# The simulated camera's entry of a model in a shared table is a few lines and is not counted.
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

buildFilter() {  # the gtest filter a build gives a test binary's tests (empty: all of them)
    [ -f "$1" ] || return 0
    python3 - "$1" "$2" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
m = re.search(r'set_tests_properties\(\[=\[' + re.escape(sys.argv[2]) + r'/0\]=\] PROPERTIES .*?ENVIRONMENT "([^"]*)"', text)
for item in (m.group(1).split(';') if m else []):
    if item.startswith('GTEST_FILTER='):
        print(item[len('GTEST_FILTER='):])
PY
}

listTests() {  # the full names of the tests a command runs under a gtest filter, one a line
    bash -c "$1 --gtest_list_tests --gtest_filter='$2'" 2>/dev/null |
        awk '/^[^ ]/ {suite = $1} /^  / {print suite $1}'
}

# What a unity unit's compile costs with the files matching a pattern over what it costs without
# them: the share of those files in the unit. A compile's CPU time varies by a tenth from one run
# to the next, as much as a model's share of a large unit, so each is compiled a few times
# (KESTRIO_COST_ROUNDS, 3 by default), the two alternately, and the least of each counts.
rounds=${KESTRIO_COST_ROUNDS:-3}
least() { printf '%s\n' "$@" | sort -g | head -1; }
unitShare() {  # build dir, unit, pattern
    local without command with=() less=() round
    without=$(mktemp --suffix=.cxx)
    grep -v "$3" "$2" > "$without"
    command=$(compileCommand "$1" "${2#"$1"/}.o")
    for ((round = 0; round < rounds; round++)); do
        with+=("$(cd "$1" && cpu bash -c "$command")")
        less+=("$(cd "$1" && cpu bash -c "${command/"$top/$2"/$without}")")
    done
    rm -f "$without"
    echo "$(least "${with[@]}") - $(least "${less[@]}")" | bc
}

total=0
for dir in build/x86_64 build/i386 build/asan build/tsan build/fuzz; do
    [ -f "$dir/build.ninja" ] || continue
    config=${dir#build/}
    compile=0
    # The model's driver file: its share of the library unit that holds it, or its own object.
    for unit in $(grep -l "/drivers/[a-z0-9]*/$stem\.cpp\"" "$dir"/src/CMakeFiles/kestrio_objects.dir/Unity/*.cxx 2>/dev/null); do
        compile=$(echo "$compile + $(unitShare "$dir" "$unit" "/drivers/[a-z0-9]*/$stem\.cpp\"")" | bc)
    done
    object=$(ninja -C "$dir" -t targets all 2>/dev/null | grep -o "[^ ]*/drivers/[^ ]*/$stem\.cpp\.o" | head -1 || true)
    if [ -n "$object" ]; then
        seconds=$(cd "$dir" && cpu bash -c "$(compileCommand . "$object")")
        compile=$(echo "$compile + $seconds" | bc)
    fi
    # Its simulated board, if it has one of its own.
    for unit in $(grep -l "/sim/${stem}_board\.cpp\"" "$dir"/sim/CMakeFiles/kestrio_sim.dir/Unity/*.cxx 2>/dev/null); do
        compile=$(echo "$compile + $(unitShare "$dir" "$unit" "/sim/${stem}_board\.cpp\"")" | bc)
    done
    # Its test files: their share of the test units that hold them.
    for unit in $(grep -l "/${stem}_[a-z]*_test\.cpp\"" "$dir"/tests/drivers/CMakeFiles/*/Unity/*.cxx 2>/dev/null); do
        compile=$(echo "$compile + $(unitShare "$dir" "$unit" "/${stem}_[a-z]*_test\.cpp\"")" | bc)
    done
    # Each driver test binary once, as its tests are run (launcher and environment included),
    # with only the model's tests (the filter names its rows of the every-row test too).
    run=0
    for binary in drivers_device_test drivers_camera_test drivers_every_row_test; do
        command=$(testCommand "$dir/tests/drivers/CTestTestfile.cmake" "$binary")
        [ -n "$command" ] || continue
        # Of the model's tests, those the build runs.
        filter=$tests
        own=$(buildFilter "$dir/tests/drivers/CTestTestfile.cmake" "$binary")
        if [ -n "$own" ]; then
            filter=$(comm -12 <(listTests "$command" "$tests" | sort) <(listTests "$command" "$own" | sort) | paste -sd:)
            [ -n "$filter" ] || continue
        fi
        seconds=$(cpu bash -c "$command --gtest_filter='$filter'")
        run=$(echo "$run + $seconds" | bc)
    done
    printf '%-7s compile %6.1f s   tests %6.1f s\n' "$config" "$compile" "$run"
    total=$(echo "$total + $compile + $run" | bc)
done
printf 'total   %6.1f CPU seconds\n' "$total"
