#!/usr/bin/env bash
# What the built library registers to run at the end of the process, and that it is never unloaded
# before then.
# - The never-unload mark (NODELETE): a dlclose leaves the library mapped, so that the threads of
#   cameras and of notification never run in unmapped code.
# - No exit-time work but its unload's: the registration of LibraryLifetime's destructor
#   (api/lifetime.cpp). exit() runs what the library registered (__cxa_atexit, atexit, on_exit)
#   and what its .fini_array and DT_FINI name, while the threads of cameras still open run on,
#   and those threads must find every static they reach intact: such statics are never destroyed
#   (base/never_destroyed.h). Any other static with a destructor, a function-local vector or a
#   global string, a destructor function or an on_exit call, adds exit-time work, which fails here
#   rather than as a use after free at the end of some host's process.
# - No thread-local destructor (__cxa_thread_atexit): registering one takes the loader's lock,
#   which a host's dlopen or dlclose holds while a plug-in's constructor or destructor calls the
#   library.
# The registration is told the unload's by the function it registers, read from the code that
# loads the call's first argument and named through the symbol table: every unstripped build
# has one, whatever its line tables, unity batches or -fno-plt. A stripped library cannot be read
# so, and fails with that said. Reads the file only (with one readelf, one objdump and one od), so
# it serves the 32-bit build's library as well; it reads x86 code (x86_64 and i386).
# usage: exit_destructors_test.sh LIBRARY
set -euo pipefail
library=$1
failed=0
unloadDestructor='kestrio::(anonymous namespace)::LibraryLifetime::~LibraryLifetime()'
elf=$(readelf -W --file-header --dynamic --section-headers --relocs --syms --demangle "$library")
eol=$'\n'

pattern="\(FLAGS_1\)[^$eol]*NODELETE"
if [[ $elf =~ $pattern ]]; then
    echo "marked never to be unloaded (NODELETE)"
else
    echo "not marked never to be unloaded: no NODELETE among its dynamic flags" >&2
    failed=1
fi

pattern="Machine: +([^$eol]*)"
[[ $elf =~ $pattern ]] || true
machine=${BASH_REMATCH[1]:-unknown}
case $machine in
    *X86-64) bits=64 ;;
    *80386) bits=32 ;;
    *) echo "cannot read the exit-time work of a library for $machine: this check reads x86 code only" >&2
       exit 1 ;;
esac

# Without a symbol table the functions a registration passes, and the owners of the call sites,
# have no names: nothing here could be named, so say so rather than guess.
if [[ $elf != *"Symbol table '.symtab'"* ]]; then
    echo "cannot tell the library's exit-time work: it has no symbol table (stripped); check the library as built, before stripping" >&2
    exit 1
fi

# The .fini_array's address and its entries as written in the file.
finiAddress=0 finiOffset=0 finiSize=0
pattern="\] \.fini_array +FINI_ARRAY +([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+) "
if [[ $elf =~ $pattern ]]; then
    finiAddress=$((16#${BASH_REMATCH[1]})) finiOffset=$((16#${BASH_REMATCH[2]})) finiSize=$((16#${BASH_REMATCH[3]}))
fi

# Read together: the relocations (what a load from each GOT slot gives, and what sets each
# .fini_array entry), the symbols (the functions' names; the unload destructor's addresses),
# DT_PLTGOT (i386 code reaches its data and the GOT from the GOT's address) and DT_FINI, the
# disassembly, and the .fini_array's words. Printed, tab-separated:
#   exit|thread ADDRESS TARGET OWNER REGISTERED IS_UNLOAD OWNER_REFERS_TO_UNLOAD
# for each call or jump to an exit-time registration (__cxa_atexit, atexit, on_exit) or a
# thread-local destructor's (__cxa_thread_atexit, __cxa_thread_atexit_impl), where REGISTERED
# names the function its first argument passes; "fini NAME" for each .fini_array entry but the
# toolchain's __do_global_dtors_aux (which runs the __cxa_atexit registrations at a dlclose);
# "dtfini NAME" for a DT_FINI other than the toolchain's _fini; "unload 0|1", whether the library
# has the unload's destructor. Calls are found through the PLT or straight, and through the GOT
# (-fno-plt), from memory or from a register loaded from it. The first argument is followed
# through the registers (and on i386 the stack) it is loaded through. The PLT's stubs and libc's
# own atexit, which the link may bring in (it registers through __cxa_atexit itself), are not
# call sites.
findings=$(
    {
        echo "@readelf"
        printf '%s\n' "$elf"
        echo "@objdump"
        objdump -d --no-show-raw-insn --demangle "$library"
        echo "@fini"
        if [ "$finiSize" -gt 0 ]; then
            od -An -v -tx$((bits / 8)) -w$((bits / 8)) -j "$finiOffset" -N "$finiSize" "$library"
        fi
    } | awk -v bits="$bits" -v unloadName="$unloadDestructor" -v finiAddress="$finiAddress" '
    function hex(s,   n, i, negative) {
        s = tolower(s); negative = 0
        if (substr(s, 1, 1) == "-") { negative = 1; s = substr(s, 2) }
        sub(/^0x/, "", s)
        n = 0
        for (i = 1; i <= length(s); i++)
            n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
        return negative ? -n : n
    }
    function key(n) { return sprintf("%.0f", n) }
    function tohex(n,   s, d) {
        if (n == 0) return "0"
        s = ""
        while (n > 0) { d = n % 16; s = substr("0123456789abcdef", d + 1, 1) s; n = (n - d) / 16 }
        return s
    }
    # A register by its family: %eax, %ax and %al are %rax; %r8d is %r8.
    function family(r) {
        sub(/^%/, "", r)
        if (r ~ /^r[0-9]+[dwb]?$/) { sub(/[dwb]$/, "", r); return r }
        sub(/^[re]/, "", r)
        if (r ~ /^[abcd][xlh]$/) return substr(r, 1, 1) "x"
        sub(/l$/, "", r)
        return r
    }
    function isRegister(op) { return op ~ /^%[a-z0-9]+$/ }
    # Operands split at the commas outside parentheses.
    function operands(ops, out,   n, depth, i, ch, current) {
        n = 0; depth = 0; current = ""
        for (i = 1; i <= length(ops); i++) {
            ch = substr(ops, i, 1)
            if (ch == "(") depth++
            if (ch == ")") depth--
            if (ch == "," && depth == 0) { out[++n] = current; current = "" } else current = current ch
        }
        if (current != "") out[++n] = current
        return n
    }
    # The address a memory operand reads, or "" when it cannot be told. On i386 a base register
    # this function never wrote holds the GOT (the .cold code split from a function uses the GOT the function loaded).
    function memoryAddress(op,   displacement, base) {
        if (op ~ /\(%rip\)$/) return ripTarget
        if (op ~ /^0x[0-9a-f]+$/) return hex(op)
        if (op !~ /^-?(0x[0-9a-f]+)?\(%[a-z0-9]+\)$/) return ""
        displacement = substr(op, 1, index(op, "(") - 1)
        displacement = displacement == "" ? 0 : hex(displacement)
        base = family(substr(op, index(op, "(") + 1, length(op) - index(op, "(") - 1))
        if ((base in value) && value[base] ~ /^a:/) return substr(value[base], 3) + displacement
        if (bits == 32 && !(base in value) && got != "") return got + displacement
        return ""
    }
    # What an operand holds: "a:ADDRESS", "s:SYMBOL" (loaded from its GOT slot), or "?".
    function load(address) {
        if (address == "") return "?"
        refers[functionStart, key(address)] = 1
        if (key(address) in slot) return slot[key(address)]
        return "?"
    }
    function frameBase(op,   base) {
        if (op !~ /^-?(0x[0-9a-f]+)?\(%[a-z0-9]+\)$/) return 0
        base = family(substr(op, index(op, "(") + 1, length(op) - index(op, "(") - 1))
        return (base in value) && value[base] == "stack"
    }
    function touch(op,   address) {
        address = memoryAddress(op)
        if (address != "") refers[functionStart, key(address)] = 1
    }
    function operandValue(op) {
        if (isRegister(op)) return (family(op) in value) ? value[family(op)] : "?"
        if (op ~ /^\$0x[0-9a-f]+$/) return "a:" key(hex(substr(op, 2)))
        if (op ~ /^\$/) return "?"
        return load(memoryAddress(op))
    }
    function names(v) {
        if (v ~ /^s:/) return substr(v, 3)
        if (v ~ /^a:/) return (v in symbol) ? symbol[v] : ("0x" tohex(substr(v, 3)))
        return ""
    }
    # The registers as known at a jump, for the code it jumps to: code after a ret or a jmp is
    # reached only from jumps, not from the instructions before it (an epilogue, padding).
    function state(   r, s) {
        s = "first" SUBSEP firstArgument
        for (r in value) s = s SUBSEP r SUBSEP value[r]
        return s
    }
    function restore(s,   field, n, i) {
        n = split(s, field, SUBSEP)
        split("", value); firstArgument = field[2]
        for (i = 3; i < n; i += 2) value[field[i]] = field[i + 1]
    }
    function clobberCallerSaved(   i, n, regs) {
        n = split(bits == 64 ? "ax cx dx si di r8 r9 r10 r11" : "ax cx dx", regs, " ")
        for (i = 1; i <= n; i++) value[regs[i]] = "?"
    }
    BEGIN {
        n = split("__cxa_atexit atexit on_exit", list, " "); for (i = 1; i <= n; i++) kind[list[i]] = "exit"
        n = split("__cxa_thread_atexit __cxa_thread_atexit_impl", list, " "); for (i = 1; i <= n; i++) kind[list[i]] = "thread"
        prefixes = "^(addr32|addr16|data16|notrack|bnd|lock|rep|repz|repe|repnz|repne|cs|ds|ss|es|fs|gs)$"
        got = ""; finiWords = 0
    }
    /^@(readelf|objdump|fini)$/ { mode = substr($0, 2); next }
    mode == "readelf" {
        if ($0 ~ /^[A-Z]/) { block = $1; next }
        if (block == "Dynamic") {
            if ($2 == "(PLTGOT)") got = hex($NF)
            if ($2 == "(FINI)") dtFini = "a:" key(hex($NF))
        }
        # Relocations: what a load from each GOT slot gives, and what each .fini_array entry is.
        if (block == "Relocation" && $1 ~ /^[0-9a-f]+$/ && $2 ~ /^[0-9a-f]+$/) {
            if ($3 ~ /_RELATIVE$/) { if (NF >= 4) slot[key(hex($1))] = "a:" key(hex($4)) }
            else if ($3 ~ /(GLOB_DAT|JUMP_SLOT|_64|_32)$/ && NF >= 5) {
                name = $5; for (i = 6; i <= NF; i++) name = name " " $i
                sub(/ \+ [0-9a-f]+$/, "", name); sub(/@.*/, "", name)
                slot[key(hex($1))] = "s:" name
            }
        }
        # Functions by address; aliases (a complete and a base destructor, folded functions)
        # join under one address.
        if (block == "Symbol" && $1 ~ /^[0-9]+:$/ && $4 ~ /FUNC$/ && $7 != "UND" && NF >= 8) {
            name = $8; for (i = 9; i <= NF; i++) name = name " " $i
            sub(/@.*/, "", name)
            v = "a:" key(hex($2))
            if (!(v in symbol)) joined = name
            else if (index(" / " symbol[v] " / ", " / " name " / ") == 0) joined = symbol[v] " / " name
            else joined = symbol[v]
            symbol[v] = joined
            if (name == unloadName) isUnload[v] = 1
        }
        next
    }
    mode == "fini" { finiWord[finiWords++] = "a:" key(hex($1)); next }
    mode == "objdump" {
        line = $0
        if (line ~ /^[0-9a-f]+ <.*>:$/) {
            owner = substr(line, index(line, "<")); sub(/:$/, "", owner)
            functionStart = key(hex(substr(line, 1, index(line, " ") - 1)))
            split("", value); value["sp"] = "stack"; firstArgument = "?"; thunk = ""; pcCall = ""
            split("", jumpedTo); split("", spilled); unreached = 0
            next
        }
        tab = index(line, "\t")
        if (tab == 0) next
        head = substr(line, 1, tab - 1)
        if (head !~ /^ *[0-9a-f]+:$/) next
        gsub(/[ :]/, "", head); here = hex(head)
        text = substr(line, tab + 1)
        ripTarget = ""
        if ((c = index(text, "#")) > 0) {
            comment = substr(text, c + 1); text = substr(text, 1, c - 1)
            if (comment ~ /^ *[0-9a-f]+ </) { split(comment, word, " "); ripTarget = hex(word[1]) }
        }
        n = split(text, word, " ")
        for (i = 1; i <= n && word[i] ~ prefixes; i++) ;
        mnemonic = word[i]; ops = ""
        for (j = i + 1; j <= n; j++) ops = ops (ops == "" ? "" : " ") word[j]

        if (unreached && (key(here) in jumpedTo)) { restore(jumpedTo[key(here)]); unreached = 0 }
        if (mnemonic ~ /^j/ && ops ~ /^[0-9a-f]+ </ && !(key(hex(substr(ops, 1, index(ops, " ") - 1))) in jumpedTo))
            jumpedTo[key(hex(substr(ops, 1, index(ops, " ") - 1)))] = state()
        if (mnemonic ~ /^(ret|jmp|ud2|hlt)/) unreached = 1

        # The GOT base of i386 code: a pc thunk, or a call to the next instruction and a pop,
        # gives the address after the call, to which an add brings the GOT.
        if (thunk != "") { value[thunk] = "a:" key(here); thunk = "" }
        if (pcCall != "" && pcCall == key(here) && mnemonic ~ /^pop/ && isRegister(ops)) {
            value[family(ops)] = "a:" key(here); pcCall = ""; next
        }
        pcCall = ""

        if (mnemonic ~ /^(call|jmp)[lq]?$/) {
            target = ""
            if (substr(ops, 1, 1) == "*") target = names(operandValue(substr(ops, 2)))
            else if (ops ~ /^[0-9a-f]+ <.*>$/) {
                target = substr(ops, index(ops, "<") + 1); sub(/>$/, "", target)
                if (target ~ /\+0x[0-9a-f]+$/) target = ""
                sub(/@plt$/, "", target)
                if (target ~ /^__x86\.get_pc_thunk\./) { t = target; sub(/.*\./, "", t); thunk = family(t) }
                if (mnemonic ~ /^call/) pcCall = key(hex(substr(ops, 1, index(ops, " ") - 1)))
            }
            found = ""
            m = split(target, list, " / ")
            for (i = 1; i <= m; i++) if (list[i] in kind) found = list[i]
            if (found != "" && owner !~ /@plt>$/ && owner != "<atexit>") {
                argument = bits == 64 ? ((("di") in value) ? value["di"] : "?") : firstArgument
                records++
                recordKind[records] = kind[found]; recordAddress[records] = head
                recordTarget[records] = found; recordOwner[records] = owner
                recordFunction[records] = functionStart; recordArgument[records] = argument
            }
            if (mnemonic ~ /^call/) { clobberCallerSaved(); firstArgument = "?" }
            if (thunk != "") value[thunk] = "?"
            next
        }
        count = operands(ops, operand)
        destination = count > 0 ? operand[count] : ""
        if (mnemonic ~ /^push/) { firstArgument = operandValue(ops); next }
        # A pop restores a register in an epilogue; the code after it is reached from where the
        # register held what is known of it.
        if (mnemonic ~ /^pop/) next
        if (mnemonic ~ /^lea/ && isRegister(destination)) {
            address = memoryAddress(operand[1])
            if (address != "") refers[functionStart, key(address)] = 1
            value[family(destination)] = address == "" ? "?" : "a:" key(address)
            next
        }
        # A register kept in the frame (unoptimised code) is known again when reloaded.
        if (mnemonic ~ /^mov[lqwb]?$/ && count == 2) {
            if (isRegister(destination))
                value[family(destination)] = (operand[1] in spilled) ? spilled[operand[1]] : operandValue(operand[1])
            else if (destination ~ /^(0x0)?\(%esp\)$/) firstArgument = operandValue(operand[1])
            else {
                if (frameBase(destination)) spilled[destination] = operandValue(operand[1])
                touch(destination)
            }
            next
        }
        if (mnemonic ~ /^(add|sub)[lq]?$/ && count == 2 && isRegister(destination) && operand[1] ~ /^\$/) {
            r = family(destination)
            if ((r in value) && value[r] ~ /^a:/ && operand[1] ~ /^\$0x[0-9a-f]+$/)
                value[r] = "a:" key(substr(value[r], 3) + (mnemonic ~ /^add/ ? 1 : -1) * hex(substr(operand[1], 2)))
            else if (!((r in value) && value[r] == "stack")) value[r] = "?"
            next
        }
        if (mnemonic ~ /^(stos|movs|lods|scas|cmps)/) { value["di"] = "?"; value["si"] = "?"; value["cx"] = "?" }
        for (i = 1; i <= count; i++) if (!isRegister(operand[i]) && operand[i] !~ /^\$/) touch(operand[i])
        if (isRegister(destination)) value[family(destination)] = "?"
        if (mnemonic ~ /^xchg/ && isRegister(operand[1])) value[family(operand[1])] = "?"
    }
    END {
        for (r = 1; r <= records; r++) {
            refersToUnload = 0
            for (u in isUnload) if ((recordFunction[r], substr(u, 3)) in refers) refersToUnload = 1
            print recordKind[r] "\t" recordAddress[r] "\t" recordTarget[r] "\t" recordOwner[r] "\t" \
                names(recordArgument[r]) "\t" ((recordArgument[r] in isUnload) ? 1 : 0) "\t" refersToUnload
        }
        unloadFound = 0
        for (u in isUnload) unloadFound = 1
        print "unload\t" unloadFound
        # Each .fini_array entry as its relocation sets it (a RELA library may leave zeros in
        # the file), or as the file has it.
        for (i = 0; i < finiWords; i++) {
            at = key(finiAddress + i * bits / 8)
            name = names((at in slot) ? slot[at] : finiWord[i])
            if (name != "__do_global_dtors_aux") print "fini\t" name
        }
        if (dtFini != "" && names(dtFini) != "_fini") print "dtfini\t" names(dtFini)
    }'
)

registrations=() threadDestructors=() finiWork=() dtFini="" unloadFound=0
while IFS=$'\t' read -r kind rest; do
    case $kind in
        exit) registrations+=("$rest") ;;
        thread) threadDestructors+=("$rest") ;;
        unload) unloadFound=$rest ;;
        fini) finiWork+=("$rest") ;;
        dtfini) dtFini=$rest ;;
    esac
done <<<"$findings"

# A call site as a line: "ADDRESS: TARGET in OWNER registers FUNCTION".
describe() {
    local address target owner registered
    IFS=$'\t' read -r address target owner registered _ <<<"$1"
    echo "$address: $target in $owner registers ${registered:-a function not read from its code}"
}

if [ "${#registrations[@]}" -eq 0 ]; then
    echo "no exit-time registration: the unload's is missing" >&2
    failed=1
elif [ "${#registrations[@]}" -ne 1 ]; then
    echo "${#registrations[@]} exit-time registrations, not the unload's one:" >&2
    for site in "${registrations[@]}"; do describe "$site" >&2; done
    failed=1
else
    IFS=$'\t' read -r _ target owner registered isUnload refersToUnload <<<"${registrations[0]}"
    if [ "$isUnload" = 1 ]; then
        echo "one exit-time registration, the unload's: $target in $owner registers $registered"
    elif [ -z "$registered" ] && [ "$refersToUnload" = 1 ]; then
        # Code whose argument loads are not followed here: the function making the one
        # registration refers to the unload's destructor.
        echo "one exit-time registration, the unload's: $target in $owner, which refers to $unloadDestructor"
    else
        echo "the one exit-time registration is not the unload's: $(describe "${registrations[0]}")" >&2
        [ "$unloadFound" = 1 ] || echo "(the library has no $unloadDestructor)" >&2
        failed=1
    fi
fi

if [ "${#threadDestructors[@]}" -gt 0 ]; then
    echo "thread-local destructors registered:" >&2
    for site in "${threadDestructors[@]}"; do describe "$site" >&2; done
    failed=1
else
    echo "no thread-local destructor"
fi

# What the loader runs at exit besides: a destructor function, or an entry placed in
# .fini_array, adds to the toolchain's own entry there; a link option may name another DT_FINI.
if [ "${#finiWork[@]}" -gt 0 ]; then
    work=$(printf ', %s' "${finiWork[@]}")
    echo ".fini_array runs more at exit than the toolchain's __do_global_dtors_aux: ${work#, }" >&2
    failed=1
else
    echo ".fini_array runs the toolchain's own only"
fi
if [ -n "$dtFini" ]; then
    echo "DT_FINI runs $dtFini at exit, not the toolchain's _fini" >&2
    failed=1
fi
exit "$failed"
