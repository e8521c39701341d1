#!/usr/bin/env bash
# Installs everything the builds and tests need on a Debian machine (run as root), and fetches
# the 32-bit umockdev preload library, which Debian installs for one architecture only.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

packages=(cmake make g++ pkg-config libusb-1.0-0-dev libbz2-dev umockdev libumockdev-dev googletest
          g++-multilib libusb-1.0-0-dev:i386 libbz2-dev:i386 libumockdev0:i386 libglib2.0-dev:i386
          clang libclang-rt-14-dev ninja-build libpng-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    # apt is kept quiet: this line says what the minutes go to.
    echo "=== setup: installing ${missing[*]} (minutes on a fresh machine) ==="
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Some kernels cannot run 32-bit programs; the 32-bit tests then run under qemu's user mode.
mkdir -p "$top/build"
if ! { printf 'int main(void){return 0;}\n' | gcc -m32 -x c - -o "$top/build/probe32" && "$top/build/probe32"; } 2>/dev/null; then
    if ! command -v qemu-i386 >/dev/null; then
        echo "=== setup: installing qemu-user (this kernel cannot run 32-bit programs) ==="
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends qemu-user
    fi
fi

preload_dir="$top/build/i386-preload"
if [ ! -e "$preload_dir/usr/lib/i386-linux-gnu/libumockdev-preload.so.0" ]; then
    echo "=== setup: fetching umockdev's 32-bit preload library ==="
    mkdir -p "$preload_dir"
    (cd "$preload_dir" && { apt-get download umockdev:i386 >/dev/null 2>&1 || { apt-get update -qq && apt-get download umockdev:i386; }; } \
        && dpkg-deb -x umockdev_*_i386.deb . && rm -f umockdev_*_i386.deb)
fi
