#!/usr/bin/env bash
# The exit-time check (exit_destructors_test.sh) passes a library that keeps its rules and fails
# each library built to break one, saying which: small shared libraries of one unit each, built
# here with the build's compiler and flags, and again with -fno-plt (calls through the GOT), so
# that it is checked on the forms of call and argument the build's code has.
# usage: exit_breaks_test.sh CHECK WORK_DIR COMPILER "COMPILE_FLAGS" "LINK_FLAGS"
set -euo pipefail
check=$1 work=$2 compiler=$3
read -ra compileFlags <<<"${4:-}"
read -ra linkFlags <<<"${5:-}"
mkdir -p "$work"

# The unload as the library has it: one static whose destructor runs at exit.
lifetime='namespace kestrio { namespace { struct LibraryLifetime { LibraryLifetime() { sink = 1; } ~LibraryLifetime() { sink = 0; } }; const LibraryLifetime libraryLifetime; } }'
api='extern "C" __attribute__((visibility("default")))'

# NAME | VERDICT | ALSO -fno-plt | LINK FLAGS | WHAT THE CHECK SAYS (an extended regular
# expression) | SOURCE. @LIFETIME@ stands for the unload, @API@ for an exported function's
# linkage. Every library is linked -z nodelete but where the link flags say -no-nodelete. The
# cases the check judges by their calls are built also with -fno-plt.
cases=$(cat <<'TABLE'
sound | pass | yes | | ^one exit-time registration, the unload's: __cxa_atexit in <.*> registers kestrio::\(anonymous namespace\)::LibraryLifetime::~LibraryLifetime\(\)$ | @LIFETIME@
no-nodelete | fail | no | -no-nodelete | ^not marked never to be unloaded: no NODELETE | @LIFETIME@
no-unload | fail | yes | | ^no exit-time registration: the unload's is missing$ | @API@ int Count() { return sink; }
second-static-destructor | fail | yes | | ^[0-9a-f]+: __cxa_atexit in <.*> registers Table::~Table\(\)$ | @LIFETIME@ struct Table { ~Table() { sink = 2; } }; Table table;
atexit-elsewhere | fail | yes | | ^the one exit-time registration is not the unload's: [0-9a-f]+: atexit in <Watch> registers Flush\(\)$ | static void Flush() { sink = 3; } @API@ int Watch() { return atexit(Flush); }
thread-local-destructor | fail | yes | | ^[0-9a-f]+: __cxa_thread_atexit in <Count> registers Slot::~Slot\(\)$ | @LIFETIME@ struct Slot { int n = 0; ~Slot() { sink = n; } }; @API@ int Count() { thread_local Slot slot; return ++slot.n; }
destructor-attribute | fail | no | | ^\.fini_array runs more at exit than the toolchain's __do_global_dtors_aux: Flush\(\)$ | @LIFETIME@ __attribute__((destructor)) static void Flush() { sink = 4; }
on-exit | fail | yes | | ^[0-9a-f]+: on_exit in <Watch> registers Flush\(int, void\*\)$ | @LIFETIME@ static void Flush(int, void*) { sink = 5; } @API@ int Watch() { return on_exit(Flush, nullptr); }
fini-array-entry | fail | no | | ^\.fini_array runs more at exit than the toolchain's __do_global_dtors_aux: Flush\(\)$ | @LIFETIME@ static void Flush() { sink = 6; } __attribute__((section(".fini_array"), used)) static void (*flushAtExit)() = Flush;
fini-function | fail | no | -Wl,-fini=Flush | ^DT_FINI runs Flush at exit, not the toolchain's _fini$ | @LIFETIME@ extern "C" void Flush() { sink = 7; }
stripped | fail | no | -s | ^cannot tell the library's exit-time work: it has no symbol table \(stripped\) | @LIFETIME@
TABLE
)

pltFree=-fno-plt
[[ " ${compileFlags[*]} " != *" -fno-plt "* ]] || pltFree=""

trim() { local text=$1; text=${text#"${text%%[! ]*}"}; printf '%s' "${text%"${text##*[! ]}"}"; }

run() {
    local name=$1 verdict=$2 link=$3 expected=$4 source=$5 variant=$6
    local base="$work/$name${variant:+-plt-free}"
    source=${source//@LIFETIME@/$lifetime}
    source=${source//@API@/$api}
    printf '#include <stdlib.h>\nvolatile int sink;\n%s\n' "$source" >"$base.cpp"
    local flags=(-Wl,-z,nodelete)
    if [ "$link" = -no-nodelete ]; then flags=(); elif [ -n "$link" ]; then flags+=("$link"); fi
    if ! "$compiler" "${compileFlags[@]}" $variant -fPIC -fvisibility=hidden -shared "$base.cpp" -o "$base.so" \
            "${linkFlags[@]}" "${flags[@]}" >"$base.build.log" 2>&1; then
        echo "$name $variant: the library did not build:" && sed 's/^/    /' "$base.build.log"
        return 1
    fi
    local status=0 wanted=1
    [ "$verdict" = pass ] && wanted=0
    bash "$check" "$base.so" >"$base.log" 2>&1 || status=$?
    if [ "$status" -ne "$wanted" ] || ! grep -Eq "$expected" "$base.log"; then
        echo "$name $variant: the check should $verdict it, saying /$expected/; it said (exit $status):"
        sed 's/^/    /' "$base.log"
        return 1
    fi
    echo "$name $variant: ${verdict}ed: $(grep -Em1 "$expected" "$base.log")"
}

# The libraries build and are checked four at a time; their reports follow in the table's order.
# Each run leaves its report and its outcome in files of its own.
pids=()
while IFS='|' read -r name verdict calls link expected source; do
    variants=("")
    [ "$(trim "$calls")" = no ] || [ -z "$pltFree" ] || variants+=("$pltFree")
    for variant in "${variants[@]}"; do
        index=${#pids[@]}
        [ "$index" -lt 4 ] || wait "${pids[$((index - 4))]}" || true
        rm -f "$work/outcome.$index"
        { run "$(trim "$name")" "$(trim "$verdict")" "$(trim "$link")" "$(trim "$expected")" "$(trim "$source")" \
              "$variant" && echo judged >"$work/outcome.$index"; } >"$work/report.$index" 2>&1 &
        pids+=($!)
    done
done <<<"$cases"
wait
failures=0
for index in "${!pids[@]}"; do
    cat "$work/report.$index"
    [ -f "$work/outcome.$index" ] || failures=$((failures + 1))
done
echo "${#pids[@]} libraries, $failures not judged as they should be"
[ "$failures" -eq 0 ]
