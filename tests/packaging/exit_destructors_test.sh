#!/usr/bin/env bash
# What the built library registers to run at the end of the process, and that it is never unloaded
# before then.
# - The never-unload mark (NODELETE): a dlclose leaves the library mapped, so that the threads of
#   cameras and of notification never run in unmapped code.
# - One exit-time destructor, its unload's (api/lifetime.cpp). exit() runs the destructors that
#   statics register (__cxa_atexit, or atexit) while the threads of cameras still open run on, and
#   those threads must find every static they reach intact: such statics are never destroyed
#   (base/never_destroyed.h). Any other static with a destructor, a function-local vector or a
#   global string, adds a registration to the library's code, which fails here rather than as a
#   use after free at the end of some host's process.
# - No thread-local destructor (__cxa_thread_atexit): registering one takes the loader's lock,
#   which a host's dlopen or dlclose holds while a plug-in's constructor or destructor calls the
#   library.
# Reads the file only (the call sites' source lines through its line tables), so it serves the
# 32-bit build's library as well.
# usage: exit_destructors_test.sh LIBRARY
set -euo pipefail
library=$1
failed=0

if readelf -d "$library" | grep -q 'FLAGS_1.*NODELETE'; then
    echo "marked never to be unloaded (NODELETE)"
else
    echo "not marked never to be unloaded: no NODELETE among its dynamic flags" >&2
    failed=1
fi

# Each call or jump to one of FUNCTIONS (a regular expression), through the PLT or straight, as
# "ADDRESS OWNER TARGET", but in the PLT's stubs and in libc's own atexit, which the link may
# bring in (it registers through __cxa_atexit itself).
callSites() {
    objdump -d --no-show-raw-insn --demangle "$library" |
        awk -v targets="$1" '/^[0-9a-f]+ <.*>:$/ { owner = substr($0, index($0, "<")); sub(/:$/, "", owner) }
            match($0, "\t(call|jmp)[a-z]* +[0-9a-f]+ <(" targets ")(@plt)?>") {
                if (owner ~ /@plt>$/ || owner == "<atexit>")
                    next
                address = $1; sub(":", "", address)
                target = substr($0, RSTART, RLENGTH); sub(/.*</, "", target); sub(/(@plt)?>$/, "", target)
                print address, owner, target
            }'
}

registrations=$(callSites '__cxa_atexit|atexit')
count=$(printf '%s' "$registrations" | grep -c . || true)
if [ "$count" -ne 1 ]; then
    echo "$count exit-time registrations, not the unload's one:" >&2
    printf '%s\n' "$registrations" >&2
    failed=1
else
    read -r address owner target <<<"$registrations"
    source=$(addr2line -e "$library" "0x$address")
    if [[ "$source" == */api/lifetime.cpp:* ]]; then
        echo "one exit-time registration, the unload's: $target in $owner at $source"
    else
        echo "the one exit-time registration is not the unload's: $target in $owner at $source" >&2
        failed=1
    fi
fi

threadDestructors=$(callSites '__cxa_thread_atexit|__cxa_thread_atexit_impl')
if [ -n "$threadDestructors" ]; then
    echo "thread-local destructors registered:" >&2
    printf '%s\n' "$threadDestructors" >&2
    failed=1
else
    echo "no thread-local destructor"
fi
exit "$failed"
