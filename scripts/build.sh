#!/usr/bin/env bash
# Installs what is missing, then builds the softphone and its tests
# incrementally into build/ (ZUNTA_BUILD_DIR to change it).
#   ZUNTA_SANITIZE=1   AddressSanitizer and UndefinedBehaviorSanitizer build
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZUNTA_BUILD_DIR:-$root/build}

prefix=$("$root/scripts/setup.sh" | tail -n1)
[ -d "$prefix" ] || { echo "build: setup did not produce a pjproject install" >&2; exit 1; }

args=(-DPJPROJECT_PREFIX="$prefix")
[ "${ZUNTA_SANITIZE:-0}" = 1 ] && args+=(-DZT_SANITIZE=ON)
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${args[@]}" >&2
else
    cmake "$build" "${args[@]}" >/dev/null
fi
cmake --build "$build" -j"$(nproc)"
