#!/usr/bin/env bash
# Installs what is missing, builds incrementally, and runs every test.
# Extra arguments go to ctest (for example: -R Settings).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZUNTA_BUILD_DIR:-$root/build}

"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure --no-tests=error -j"$(nproc)" --timeout 300 "$@"
