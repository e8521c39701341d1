#!/usr/bin/env bash
# The built library's dynamic symbols are exactly the functions the public header declares, all
# 111 of them, each in the library's version node: no template instance, type information or
# internal name of the library leaves it. Reads the file only, so it serves every build's
# library, the 32-bit one included.
# usage: exported_symbols_test.sh LIBRARY HEADER VERSION_NODE
set -euo pipefail
library=$1 header=$2 node=$3

declared=$(grep -oE '^KESTRIO_API [^(]*\bKestrio_[A-Za-z0-9_]+ *\(' "$header" |
    grep -oE 'Kestrio_[A-Za-z0-9_]+' | sort)
count=$(printf '%s\n' "$declared" | grep -c .)
if [ "$count" -ne 111 ]; then
    echo "the header declares $count functions, not the 111 of the API" >&2
    exit 1
fi
expected=$(printf '%s\n' "$declared" | sed "s/\$/@@$node/")

# Every defined symbol of the dynamic table but the version node's own marker.
exported=$(readelf --dyn-syms --wide "$library" |
    awk -v node="$node" '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && !($7 == "ABS" && $8 == node) { print $8 }' |
    sort)
failed=0
if ! readelf --dyn-syms --wide "$library" | awk -v node="$node" '$7 == "ABS" && $8 == node { found = 1 } END { exit !found }'; then
    echo "no version node $node in $library" >&2
    failed=1
fi
extra=$(comm -13 <(printf '%s\n' "$expected") <(printf '%s\n' "$exported"))
missing=$(comm -23 <(printf '%s\n' "$expected") <(printf '%s\n' "$exported"))
if [ -n "$extra" ]; then
    echo "exported beyond the API ($(printf '%s\n' "$extra" | grep -c .)):" >&2
    printf '  %s\n' $extra | c++filt >&2
    failed=1
fi
if [ -n "$missing" ]; then
    echo "API functions not exported in $node ($(printf '%s\n' "$missing" | grep -c .)):" >&2
    printf '  %s\n' $missing >&2
    failed=1
fi
[ "$failed" -eq 0 ] || exit 1
echo "$count functions exported in $node, nothing else"
