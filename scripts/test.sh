#!/usr/bin/env bash
# Sets up, checks the layering of src/, builds and runs the whole test suite: x86_64, 32-bit x86,
# AddressSanitizer with UndefinedBehaviorSanitizer, ThreadSanitizer, and a short fixed run of each
# fuzz target.
# Prints the wall time of each configuration and of the whole run at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
runStart=$SECONDS
echo "=== setting up ==="
bash scripts/setup.sh
echo "=== checking the layers of src/ ==="
# No include climbs the layers of src/.
bash scripts/check_layers.sh

jobs=$(nproc)
preload32="$top/build/i386-preload/usr/lib/i386-linux-gnu/libumockdev-preload.so.0"
emulator32=""
"$top/build/probe32" 2>/dev/null || emulator32="-DKESTRIO_TEST_EMULATOR=qemu-i386"
# Every test of every model runs natively: each model streams there. The AddressSanitizer (with
# UBSan) and ThreadSanitizer builds run the core suites (API, USB transport, engine, camera
# object, simulator) in full and the representative driver tests (see
# tests/drivers/CMakeLists.txt), which take every shared path of the drivers: the models differ
# from one another in their tables, which the native build checks. The 32-bit build differs from
# the native one in its word size: it runs the core suites and the representative drivers'
# device tests (their arithmetic and frame reads), not their streams through the exported
# functions, which the core suites' camera object takes at 32 bits too.
# The sanitized builds (the fuzz targets' too) optimise lightly (-O1), as the sanitizers advise,
# keep only the line tables their reports need, and keep the assertions.
sanitized="-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O1\ -g1 -DCMAKE_CXX_FLAGS_DEBUG=-O1\ -g1 -DKESTRIO_BUILD_BENCH=OFF"
# The native and 32-bit builds optimise as the library ships; line tables are all the debugging
# they need.
lineTables="-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2\\ -g1\\ -DNDEBUG -DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2\\ -g1\\ -DNDEBUG"
configs=(
    "x86_64|$lineTables"
    "i386|-DCMAKE_TOOLCHAIN_FILE=$top/cmake/i386-linux-gnu.cmake -DKESTRIO_UMOCKDEV_PRELOAD=$preload32 $emulator32 -DKESTRIO_DRIVER_TESTS=device $lineTables"
    "asan|-DKESTRIO_SANITIZE=address,undefined $sanitized -DKESTRIO_DRIVER_TESTS=representative"
    "tsan|-DKESTRIO_SANITIZE=thread $sanitized -DKESTRIO_DRIVER_TESTS=representative"
    "fuzz|-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKESTRIO_BUILD_FUZZERS=ON -DKESTRIO_BUILD_TESTS=OFF -DKESTRIO_BUILD_EXAMPLES=OFF $sanitized"
)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

# A configuration's tests run while the next configuration builds: the tests mostly wait (the
# sensors' pauses, the simulated cameras' frames in real time) and leave a core idle for part of
# their run, which the build takes. The builds run at the lowest priority, so a test's threads
# have the processor whenever they want it; the test runs themselves follow one another.
runTests() {
    local name=$1 start=$SECONDS
    # Each test binary runs as a few shards, processes that run their share of its tests one
    # after another. They mostly wait, so several run on each core: four in the native build,
    # three in the sanitized and emulated builds, whose frame reads need more of the processor to
    # meet their deadlines.
    local parallel=$((jobs * 3))
    [ "$name" = x86_64 ] && parallel=$((jobs * 4))
    # A test's outcome does not depend on the machine's speed: one that fails, fails the run.
    ctest --test-dir "build/$name" -j"$parallel" --output-on-failure --timeout 900 || return 1
    if [ "$name" = i386 ]; then
        # Both builds compute every engine stage to the same bytes.
        echo "=== engine bytes: x86_64 vs i386 ==="
        local runner32=()
        [ -n "$emulator32" ] && runner32=(qemu-i386 -L /)
        build/x86_64/bench/engine_digest > build/digest-x86_64.txt
        "${runner32[@]}" build/i386/bench/engine_digest > build/digest-i386.txt
        diff build/digest-x86_64.txt build/digest-i386.txt && echo "identical"
    fi
    echo $((SECONDS - start)) > "build/$name-tests.time"
}

# Waits for the test run in the background, shows its output and stops at its failure.
testsRunning=""
finishTests() {
    [ -n "$testsRunning" ] || return 0
    local status=0
    wait "$testsPid" || status=$?
    echo "=== $testsRunning: tests ==="
    cat "build/$testsRunning-tests.log"
    [ "$status" -eq 0 ] || exit 1
    timings+=("$(printf '%-8s build %4d s, tests %4d s' "$testsRunning" "${builtIn[$testsRunning]}" \
        "$(cat "build/$testsRunning-tests.time")")")
    testsRunning=""
}
trap '[ -z "$testsRunning" ] || kill -- -"$testsPid" 2>/dev/null || true' EXIT

declare -A builtIn
timings=()
set -m  # each test run in a process group of its own, so that a failed build stops it whole
for entry in "${configs[@]}"; do
    name=${entry%%|*}
    flags=${entry#*|}
    start=$SECONDS
    echo "=== $name: building (build/$name) ==="
    # A build directory keeps the generator it was made with.
    [ -f "build/$name/CMakeCache.txt" ] && ! grep -q "^CMAKE_GENERATOR:INTERNAL=${generator[1]:-Unix Makefiles}\$" "build/$name/CMakeCache.txt" &&
        rm -rf "build/$name"
    # The build shows its progress and keeps its output in a log.
    if ! nice -n 19 bash -c "cmake -S . -B build/$name ${generator[*]} -DKESTRIO_TEST_GRANULARITY=shard $flags >/dev/null &&
            cmake --build build/$name -j$jobs" 2>&1 | tee "build/$name-build.log"; then
        echo "=== $name: the build failed (build/$name-build.log) ==="
        exit 1
    fi
    builtIn[$name]=$((SECONDS - start))
    finishTests
    echo "=== $name: testing, while the next configuration builds (build/$name-tests.log) ==="
    runTests "$name" > "build/$name-tests.log" 2>&1 &
    testsPid=$!
    testsRunning=$name
done
finishTests
echo "=== wall time on $jobs cores (each configuration's tests ran while the next one built) ==="
printf '%s\n' "${timings[@]}"
printf '%-8s %5d s (set-up included)\n' total $((SECONDS - runStart))
