#!/usr/bin/env bash
# The built library registers one exit-time destructor: its unload's. exit() runs the destructors
# that statics register (__cxa_atexit) while the threads of cameras still open run on, and those
# threads must find every static they reach intact: such statics are never destroyed
# (base/never_destroyed.h). Any other static with a destructor, a function-local vector or a
# global string, adds a call site of __cxa_atexit to the library's code, which fails here rather
# than as a use after free at the end of some host's process. Reads the file only, so it serves
# the 32-bit build's library as well.
# usage: exit_destructors_test.sh LIBRARY
set -euo pipefail
library=$1

# Each call or jump to __cxa_atexit, through the PLT or the GOT, with the function it is in (but
# the PLT's own stub).
sites=$(objdump -d --no-show-raw-insn --demangle "$library" |
    awk '/^[0-9a-f]+ <.*>:$/ { owner = substr($0, index($0, "<")) }
         /\t(call|jmp)[a-z]* .*__cxa_atexit/ && owner !~ /@plt>:$/ { print "  in " owner }')
count=$(printf '%s' "$sites" | grep -c . || true)
if [ "$count" -ne 1 ]; then
    echo "$count call sites of __cxa_atexit, not the unload's one:" >&2
    printf '%s\n' "$sites" >&2
    exit 1
fi
echo "one exit-time destructor, the unload's${sites:+:}"
printf '%s\n' "$sites"
