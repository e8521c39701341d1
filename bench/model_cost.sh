#!/usr/bin/env bash
# The marginal cost of one camera model in CPU seconds, summed over the configurations that
# scripts/test.sh built under build/: compiling the model's own driver, simulator and test files,
# and running the model's tests. Test files are compiled on their own here (the suite compiles
# them inside one unit with the others), which counts the shared headers once more: an upper
# bound.
#
#   bench/model_cost.sh FILE-STEM TEST-REGEX
#   bench/model_cost.sh kelvast02 '^(Kelvast02|Nolvarn0[12])(Device|Camera)\.'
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

total=0
for dir in build/x86_64 build/i386 build/asan build/tsan build/fuzz; do
    [ -f "$dir/build.ninja" ] || continue
    config=${dir#build/}
    compile=0
    # The model's own sources: its driver file, and its test files where this build has them.
    while read -r source; do
        [ -n "$source" ] || continue
        object=$(ninja -C "$dir" -t targets all 2>/dev/null | grep -o "[^ ]*/${source##*/}\.o" | head -1 || true)
        template=$object
        if [ -z "$object" ]; then
            # Inside a unit: borrow the unit's command for the file alone.
            grep -q "${source##*/}" "$dir"/tests/drivers/CMakeFiles/*/Unity/*.cxx 2>/dev/null || continue
            template=$(grep -l "${source##*/}" "$dir"/tests/drivers/CMakeFiles/*/Unity/*.cxx | head -1)
            template=${template#"$dir"/}.o
        fi
        command=$(ninja -C "$dir" -t commands "$template" | tail -1)
        command=$(echo "$command" | sed -E "s# -o [^ ]+# -o /dev/null#; s# -MD -MT [^ ]+ -MF [^ ]+##; s# -c [^ ]+# -c $top/$source#")
        seconds=$(cd "$dir" && cpu bash -c "$command")
        compile=$(echo "$compile + $seconds" | bc)
    done < <(ls src/drivers/*/"$stem".cpp tests/drivers/"$stem"_*_test.cpp 2>/dev/null)
    run=0
    if [ -d "$dir/tests" ]; then
        run=$(cpu ctest --test-dir "$dir" -R "$tests" -j1 --timeout 300)
    fi
    printf '%-7s compile %6.1f s   tests %6.1f s\n' "$config" "$compile" "$run"
    total=$(echo "$total + $compile + $run" | bc)
done
printf 'total   %6.1f CPU seconds\n' "$total"
