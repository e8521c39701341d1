#!/usr/bin/env bash
# Do the tests notice a wrong value? Changes one numeric literal of the given data files at a time
# (+1, hex stays hex), rebuilds the test targets, runs the matching CTest tests (with the project's
# test environment), and restores the file. A mutant that every test survives is a value no test pins.
#
#   scripts/mutants.sh -b BUILD_DIR -t TARGET [-t TARGET...] -r CTEST_REGEX [-n COUNT] [-s SEED] FILE...
#
# e.g. -b build -t drivers_device_test -r 'Deskorn' src/drivers/ad9928/deskorn05.cpp (a developer
# build, one CTest test per test). Picks COUNT literals (default 10) at random from lines that look
# like table rows (a brace or a comma and a number; not a comment or a preprocessor line). The tests
# must pass before any change. Files are edited in place and restored after each mutant (also on
# Ctrl-C); use a checkout you are not editing meanwhile.
set -u
build="" targets=() regex="" count=10 seed=$RANDOM
while getopts "b:t:r:n:s:" o; do
  case $o in b) build=$OPTARG ;; t) targets+=("--target" "$OPTARG") ;; r) regex=$OPTARG ;; n) count=$OPTARG ;; s) seed=$OPTARG ;;
             *) sed -n '2,12p' "$0"; exit 2 ;; esac
done
shift $((OPTIND - 1))
[ -n "$build" ] && [ ${#targets[@]} -gt 0 ] && [ -n "$regex" ] && [ $# -gt 0 ] || { sed -n '2,12p' "$0"; exit 2; }
run_tests() { ctest --test-dir "$build" -R "$regex" -j"${JOBS:-2}" --timeout "${MUTANT_TIMEOUT:-600}" >/dev/null 2>&1; }
cmake --build "$build" "${targets[@]}" -j"${JOBS:-2}" >/dev/null 2>&1 || { echo "the targets do not build before any change"; exit 1; }
[ "$(ctest --test-dir "$build" -N -R "$regex" 2>/dev/null | grep -c 'Test *#')" -gt 0 ] || { echo "no CTest test matches $regex"; exit 1; }
run_tests || { echo "the tests matching $regex fail before any change"; exit 1; }

current=""; backup=$(mktemp)
restore() { [ -n "$current" ] && cp "$backup" "$current"; current=""; }
trap 'restore; rm -f "$backup"; exit 130' INT TERM
trap 'restore; rm -f "$backup"' EXIT

# Candidates: file:line:column:literal, for literals on table-like lines.
cands=$(for f in "$@"; do
  awk -v f="$f" '
    /^[[:space:]]*(\/\/|\*|#)/ { next }
    /[{,]/ {
      line = $0; sub(/\/\/.*/, "", line); pos = 0
      while (match(line, /(0[xX][0-9A-Fa-f]+|[0-9]+)/)) {
        lit = substr(line, RSTART, RLENGTH); col = pos + RSTART
        before = substr(line, RSTART - 1, 1)
        if (before !~ /[A-Za-z_.]/) print f ":" NR ":" col ":" lit
        pos += RSTART + RLENGTH - 1; line = substr(line, RSTART + RLENGTH)
      }
    }' "$f"
done | awk -v seed="$seed" 'BEGIN { srand(seed) } { print rand() "\t" $0 }' | sort -n | cut -f2 | head -n "$count")
[ -n "$cands" ] || { echo "no table-like literals in $*"; exit 1; }

killed=0 survived=0 broken=0
echo "seed $seed; tests matching $regex"
while IFS=: read -r file line col lit; do
  if [[ $lit == 0[xX]* ]]; then new=$(printf '0x%X' $(( lit + 1 ))); else new=$(( 10#$lit + 1 )); fi
  cp "$file" "$backup"; current=$file
  awk -v L="$line" -v C="$col" -v old="$lit" -v new="$new" 'NR == L { $0 = substr($0, 1, C - 1) new substr($0, C + length(old)) } { print }' "$backup" > "$file"
  if ! cmake --build "$build" "${targets[@]}" -j"${JOBS:-2}" >/dev/null 2>&1; then
    broken=$((broken + 1)); verdict="does not build"
  else
    if run_tests; then
      survived=$((survived + 1)); verdict="SURVIVED"
    else
      killed=$((killed + 1)); verdict="caught"
    fi
  fi
  printf '%-9s %s:%s  %s -> %s\n' "$verdict" "$file" "$line" "$lit" "$new"
  restore
done <<< "$cands"
cmake --build "$build" "${targets[@]}" -j"${JOBS:-2}" >/dev/null 2>&1
echo "caught $killed, survived $survived, did not build $broken"
[ "$survived" -eq 0 ]
