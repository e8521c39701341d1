#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: x86_64, 32-bit x86, AddressSanitizer with
# UndefinedBehaviorSanitizer, ThreadSanitizer, and a short fixed run of each fuzz target.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh

jobs=$(nproc)
preload32="$top/build/i386-preload/usr/lib/i386-linux-gnu/libumockdev-preload.so.0"
emulator32=""
"$top/build/probe32" 2>/dev/null || emulator32="-DKESTRIO_TEST_EMULATOR=qemu-i386"
configs=(
    "x86_64|"
    "i386|-DCMAKE_TOOLCHAIN_FILE=$top/cmake/i386-linux-gnu.cmake -DKESTRIO_UMOCKDEV_PRELOAD=$preload32 $emulator32"
    "asan|-DKESTRIO_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug -DKESTRIO_BUILD_BENCH=OFF"
    "tsan|-DKESTRIO_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug -DKESTRIO_BUILD_BENCH=OFF"
    "fuzz|-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKESTRIO_BUILD_FUZZERS=ON -DKESTRIO_BUILD_TESTS=OFF -DKESTRIO_BUILD_EXAMPLES=OFF -DKESTRIO_BUILD_BENCH=OFF"
)
for entry in "${configs[@]}"; do
    name=${entry%%|*}
    flags=${entry#*|}
    echo "=== $name ==="
    # shellcheck disable=SC2086
    cmake -S . -B "build/$name" $flags >/dev/null
    cmake --build "build/$name" -j"$jobs" >/dev/null
    # The device tests of the drivers mostly wait out the sensors' fixed pauses: in the native
    # build they run many at a time. Their frame reads have a deadline, which the emulated and
    # sanitized builds would miss on a crowded machine. The others, timing-sensitive streaming
    # tests among them, run one per core.
    device='^[A-Za-z0-9]+Device\.'
    deviceJobs=$jobs
    [ "$name" = x86_64 ] && deviceJobs=$((jobs * 4))
    ctest --test-dir "build/$name" -j"$deviceJobs" --output-on-failure --timeout 300 -R "$device"
    # The end-to-end tests of the large-format models push 8-14 MP frames through the engine;
    # under the thread sanitizer that takes minutes. The streaming threads run under it in the
    # camera tests and the smaller models' end-to-end tests.
    others="$device"
    [ "$name" = tsan ] && others="$device|^Kelvast0[0-9]+Camera\."
    ctest --test-dir "build/$name" -j"$jobs" --output-on-failure --timeout 300 -E "$others"
    if [ "$name" = i386 ]; then
        # Both builds compute every engine stage to the same bytes.
        echo "=== engine bytes: x86_64 vs i386 ==="
        runner32=()
        [ -n "$emulator32" ] && runner32=(qemu-i386 -L /)
        build/x86_64/bench/engine_digest > build/digest-x86_64.txt
        "${runner32[@]}" build/i386/bench/engine_digest > build/digest-i386.txt
        diff build/digest-x86_64.txt build/digest-i386.txt && echo "identical"
    fi
done

