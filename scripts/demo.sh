#!/usr/bin/env bash
# Sets up, builds and runs the demo: it lists the attached cameras, and when none is attached it
# runs again with simulated ones.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
cmake -S . -B build/x86_64 >/dev/null
cmake --build build/x86_64 -j"$(nproc)" --target list_cameras kestrio-sim >/dev/null

demo=build/x86_64/examples/list_cameras
if "$demo" | tee /dev/stderr | grep -q '^0 cameras'; then
    echo "No camera attached: running with simulated cameras."
    build/x86_64/sim/kestrio-sim --camera 16d0:1101 --camera 16d0:1104 --camera 16d0:1107 -- "$demo"
fi
