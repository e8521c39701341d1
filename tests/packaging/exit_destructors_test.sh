#!/usr/bin/env bash
# The built library registers one exit-time destructor: its unload's. exit() runs the destructors
# that statics register (__cxa_atexit) while the threads of cameras still open run on, and those
# threads must find every static they reach intact: such statics are never destroyed
# (base/never_destroyed.h). Any other static with a destructor, a function-local vector or a
# global string, adds a call site of __cxa_atexit to the library's code, which fails here rather
# than as a use after free at the end of some host's process.
# Likewise a destructor of a thread-local object keeps the library mapped for as long as the
# thread that used it lives: the thread that keeps the library mapped while a camera is open
# registers the only one (another, used on a host's thread, would keep a library the host
# unloaded mapped until that thread ends).
# Reads the file only, so it serves the 32-bit build's library as well.
# usage: exit_destructors_test.sh LIBRARY
set -euo pipefail
library=$1

# Each call or jump to FUNCTION, through the PLT or the GOT, with the function it is in (but the
# PLT's own stub).
callSites() {
    objdump -d --no-show-raw-insn --demangle "$library" |
        awk -v target="$1" '/^[0-9a-f]+ <.*>:$/ { owner = substr($0, index($0, "<")) }
            $0 ~ "\t(call|jmp)[a-z]* .*<" target "@" && owner !~ /@plt>:$/ { print "  in " owner }'
}

failed=0
for function in __cxa_atexit __cxa_thread_atexit; do
    sites=$(callSites "$function")
    count=$(printf '%s' "$sites" | grep -c . || true)
    if [ "$count" -ne 1 ]; then
        echo "$count call sites of $function, not the one expected:" >&2
        printf '%s\n' "$sites" >&2
        failed=1
    else
        echo "one call site of $function:"
        printf '%s\n' "$sites"
    fi
done
exit "$failed"
