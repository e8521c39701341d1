#!/usr/bin/env bash
# The stream example with a simulated Brannoc05: it prints the path of the PNG file it saved,
# and the file shows the simulated scene.
# Arguments: kestrio-sim, stream_frames, picture_check, work directory.
set -euo pipefail
sim=$1 stream=$2 check=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
picture="$work/last_frame.png"
output=$("$sim" --camera 16d0:1206 -- "$stream" "$picture")
echo "$output"
grep -qxF "last frame saved as $(realpath "$picture")" <<<"$output"
"$check" "$picture"
