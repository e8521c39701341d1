#!/usr/bin/env bash
# Each folder of src/ includes only from itself and the folders below it. The layers, bottom to
# top; folders on one line stand side by side and use neither the other:
layers=(
    "base"           # library clock, log, sync event, defect-pixel record
    "usb engine"     # device object and frame-read loop; image engine
    "camera"         # camera object, streams, settings holder
    "drivers"        # model files, the model table, the framework
    "api"            # exports, enumeration, hot-plug
)
set -euo pipefail
cd "$(dirname "$0")/../src"

declare -A level
for i in "${!layers[@]}"; do
    for folder in ${layers[$i]}; do level[$folder]=$i; done
done

status=0
for folder in */; do
    folder=${folder%/}
    if [ -z "${level[$folder]+set}" ]; then
        echo "src/$folder: a folder with no place in scripts/check_layers.sh"
        status=1
        continue
    fi
    # Every quoted include that names a folder of src/: file:line:folder.
    while IFS=: read -r file line target; do
        [ -n "${level[$target]+set}" ] || continue
        if [ "$target" != "$folder" ] && [ "${level[$target]}" -ge "${level[$folder]}" ]; then
            echo "src/$file:$line includes $target/, which is not below $folder/"
            status=1
        fi
    done < <(grep -rnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z0-9_]+/' "$folder" |
             sed -E 's/^([^:]+):([0-9]+):.*"([a-z0-9_]+)\/$/\1:\2:\3/')
done
[ "$status" -eq 0 ] && echo "layers: every include of src/ reaches its own folder or one below"
exit "$status"
