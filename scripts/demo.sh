#!/usr/bin/env bash
# Sets up, builds and runs the demo: it lists the attached cameras, streams a few frames from the
# first one and saves the last as a PNG file; when none is attached it does both with simulated
# cameras (a Brannoc05 streams its colour-patch scene).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
echo "=== demo: setting up ==="
bash scripts/setup.sh
# The build shows its progress: a first build takes minutes.
echo "=== demo: building the examples and the simulator (build/x86_64) ==="
cmake -S . -B build/x86_64 >/dev/null
cmake --build build/x86_64 -j"$(nproc)" --target list_cameras stream_frames kestrio-sim
echo "=== demo: running ==="

list=build/x86_64/examples/list_cameras
stream=build/x86_64/examples/stream_frames
# The picture of the last frame streamed goes beside the build.
picture=build/x86_64/last_frame.png
# The list is shown as it is read: the output is written to, never reopened (a log file it is
# redirected to would be cut short).
cameras=$("$list")
echo "$cameras"
if grep -q '^0 cameras' <<<"$cameras"; then
    echo "No camera attached: running with simulated cameras."
    sim=build/x86_64/sim/kestrio-sim
    "$sim" --camera 16d0:1101 --camera 16d0:1104 --camera 16d0:1107 --camera 16d0:1206 -- "$list"
    # One camera attached, so the first camera is the one streamed.
    "$sim" --camera 16d0:1206 -- "$stream" "$picture"
else
    "$stream" "$picture"
fi
