#!/usr/bin/env bash
# Installs what is missing, builds incrementally, and starts the softphone.
# Arguments go to the program (for example: /minimized).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZUNTA_BUILD_DIR:-$root/build}

"$root/scripts/build.sh"
exe="$build/app/zunta-teb"
if [ ! -x "$exe" ]; then
    echo "run: everything is built, but there is no program to start yet." >&2
    exit 0
fi
exec "$exe" "$@"
