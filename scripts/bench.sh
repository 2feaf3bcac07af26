#!/usr/bin/env bash
# Start and call cost of the program beside pjproject's pjsua sample UA, in
# turns in one run: window mapped and painted, first SIP OPTIONS answered, and
# CPU per auto-answered call. Builds first, then runs in a private network
# namespace with its own X server (Xvfb), so nothing clashes with the host.
#   scripts/bench.sh [--rounds N] [--calls N]     (defaults: 5 rounds, 300 calls)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZUNTA_BUILD_DIR:-$root/build}

if [ "${ZT_BENCH_INSIDE:-0}" != 1 ]; then
    "$root/scripts/build.sh" >&2
    prefix=$(grep -E '^PJPROJECT_PREFIX:' "$build/CMakeCache.txt" | cut -d= -f2-)
    export ZT_BENCH_INSIDE=1 ZT_BENCH_PJSUA="$prefix/bin/pjsua"
    echo "bench: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start" >&2
    if [ "$(id -u)" = 0 ]; then
        unshare -n "$0" "$@"
    else
        unshare -rn "$0" "$@"
    fi
    echo "bench: load average $(cut -d' ' -f1-3 /proc/loadavg) at the end" >&2
    exit 0
fi

# Inside the namespace: loopback up, an X server on a free display.
ip link set lo up
display=""
for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || { echo "bench: no free X display" >&2; exit 1; }
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.05
done
export DISPLAY=$display
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
"$build/tests/bench/start_bench" --program "$build/app/zunta-teb" --pjsua "$ZT_BENCH_PJSUA" \
    --sipp "$(command -v sipp)" --scenario "$root/tests/sipp/uac_invite_answered_one_caller.xml" "$@"
