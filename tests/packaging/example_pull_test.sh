#!/usr/bin/env bash
# The pull example with two simulated cameras: a Brannoc05 (8 bits, 1600 x 1200), whose
# colour-patch scene shows the row and channel order of both files, and a Pavrel04 (12 bits,
# 1920 x 1200), whose 48-bit images become a 16-bit PPM. Each time the example prints the paths
# it saved under the prefix given, and its region is 18 x 600.
# Arguments: kestrio-sim, pull_frames, pulled_images_check, work directory.
set -euo pipefail
sim=$1 pull=$2 check=$3 work=$4
rm -rf "$work" && mkdir -p "$work"

run() {
    local camera=$1 prefix=$2 output
    output=$("$sim" --camera "$camera" -- "$pull" "$prefix")
    echo "$output"
    grep -qxF "18 x 600, 8-bit grey saved as ${prefix}grey8.pgm" <<<"$output"
    grep -qF "colour saved as ${prefix}full.ppm" <<<"$output"
}

run 16d0:1206 "$work/scene_"
"$check" scene "$work/scene_grey8.pgm" "$work/scene_full.ppm" 600

run 16d0:1332 "$work/deep_"
"$check" deep "$work/deep_grey8.pgm" "$work/deep_full.ppm" 600 4095
