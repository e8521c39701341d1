#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds the example against it, once through
# pkg-config (with no other package's .pc in sight) and once through find_package; both programs
# must run, and the installed simulator runs the first with a simulated camera.
set -euo pipefail
build=$1 example=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(dirname "$(find "$work/prefix" -name 'libkestrio.so' | head -n 1)")

# kestrio.pc is the only .pc pkg-config sees: a host of the shared library needs no other
# package's development files (libusb's above all).
onlyKestrioPc=(env PKG_CONFIG_LIBDIR="$libdir/pkgconfig" PKG_CONFIG_PATH=)
"${onlyKestrioPc[@]}" pkg-config --exists --print-errors kestrio
gcc "$example" $("${onlyKestrioPc[@]}" pkg-config --cflags --libs kestrio) -o "$work/with-pkg-config"
# A static link still learns the libraries the library itself uses.
static=" $("${onlyKestrioPc[@]}" pkg-config --static --libs kestrio) "
for library in -lkestrio -lusb-1.0 -lbz2; do
    case "$static" in
    *" $library "*) ;;
    *) echo "pkg-config --static --libs kestrio:$static lacks $library" >&2; exit 1 ;;
    esac
done
LD_LIBRARY_PATH="$libdir" "$work/with-pkg-config" | grep -q 'library '
LD_LIBRARY_PATH="$libdir" "$work/prefix/bin/kestrio-sim" --camera 16d0:1206 -- "$work/with-pkg-config" |
    grep -q '^0: Brannoc05 '

mkdir -p "$work/host"
cat > "$work/host/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(host C)
find_package(kestrio REQUIRED)
add_executable(host "$example")
target_link_libraries(host PRIVATE kestrio::kestrio)
CMAKE
cmake -S "$work/host" -B "$work/host/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/host/build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/host/build/host" | grep -q 'library '
readelf -d "$libdir/libkestrio.so" | grep -q 'SONAME.*libkestrio.so.0'
