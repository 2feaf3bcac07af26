#!/usr/bin/env bash
# Installs what the build and the tests need, then makes sure a pjproject build
# for this tree's settings exists in the cache. Idempotent; quick when nothing
# is missing. Prints the pjproject prefix on the last line of standard output.
#
#   PJPROJECT_TARBALL   use this pjproject source tarball instead of Debian's
#   PJPROJECT_PREFIX    use an existing pjproject install (skips the build)
#   ZUNTA_CACHE_DIR     cache folder (default: $XDG_CACHE_HOME/zunta-teb)
#   ZUNTA_HEADSET_RULE  yes: install the udev rule for USB telephony headsets
#                       (res/70-zunta-teb-headsets.rules) without asking; no:
#                       never ask. Unset: asked once, on a terminal only.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache=${ZUNTA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zunta-teb}

die() { echo "setup: $*" >&2; exit 1; }
log() { echo "setup: $*" >&2; }

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"
    elif command -v sudo >/dev/null; then sudo "$@"
    else die "need root to run '$*' (install sudo or run as root)"; fi
}

# --- Debian packages -------------------------------------------------------
install_packages() {
    local want missing=()
    want=$(grep -vE '^\s*(#|$)' "$here/packages.txt")
    for p in $want; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing ${missing[*]}"
    if ! ls /var/lib/apt/lists/*Packages* >/dev/null 2>&1; then
        as_root apt-get update -q >&2 || die "apt-get update failed: check the machine's Debian package sources"
    fi
    local install=(env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}")
    # Old package lists can name versions the mirror no longer has: refresh once and retry.
    as_root "${install[@]}" >&2 || { as_root apt-get update -q >&2 && as_root "${install[@]}" >&2; } \
        || die "could not install: ${missing[*]} (try: apt-get update && apt-get install ${missing[*]})"
}

# --- pjproject source ------------------------------------------------------
# Debian's asterisk source package carries pjproject as a source component. A
# private apt configuration adds a deb-src entry for the unstable suite on the
# same mirror the machine already uses; apt checks the signatures and sums.
fetch_tarball() {
    local src="$cache/src"
    mkdir -p "$src"
    local have
    have=$(ls "$src"/*orig-Xpjproject.tar.xz 2>/dev/null | head -n1 || true)
    if [ -n "$have" ]; then echo "$have"; return 0; fi

    local mirror=""
    if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
        mirror=$(awk '/^URIs:/{print $2}' /etc/apt/sources.list.d/*.sources | grep -v -- '-security' | grep -i debian | head -n1 || true)
    fi
    if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
        mirror=$(awk '$1=="deb" && $0 !~ /security/ {for(i=2;i<=NF;i++) if ($i ~ /^[a-z]+:\/\//) {print $i; exit}}' /etc/apt/sources.list)
    fi
    [ -n "$mirror" ] || die "no Debian package source configured; set PJPROJECT_TARBALL to a pjproject source tarball"

    local cfg; cfg=$(mktemp -d)
    mkdir -p "$cfg/parts" "$cfg/lists/partial" "$cfg/cache/archives/partial"
    printf 'Types: deb-src\nURIs: %s\nSuites: unstable\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$mirror" > "$cfg/parts/src.sources"
    local opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$cfg/parts"
                -o "Dir::State::Lists=$cfg/lists" -o "Dir::Cache=$cfg/cache" -o APT::Sandbox::User=root)
    log "downloading the pjproject source (Debian's asterisk source package)"
    # Download next to the cache so the final rename is atomic.
    local dl; dl=$(mktemp -d "$src/download.XXXXXX")
    ( apt-get "${opts[@]}" -q update >&2 && cd "$dl" && apt-get "${opts[@]}" -q source --download-only asterisk >&2 ) \
        || { rm -rf "$cfg" "$dl"; die "download of the pjproject source failed; set PJPROJECT_TARBALL to a local pjproject tarball"; }
    local tb; tb=$(ls "$dl"/*orig-Xpjproject.tar.xz 2>/dev/null | head -n1 || true)
    [ -n "$tb" ] || { rm -rf "$cfg" "$dl"; die "the asterisk source package has no pjproject component; set PJPROJECT_TARBALL"; }
    xz -t "$tb" || { rm -rf "$cfg" "$dl"; die "the downloaded pjproject source is damaged; run again"; }
    mv "$tb" "$src/"
    rm -rf "$cfg" "$dl"
    echo "$src/$(basename "$tb")"
}

# --- pjproject build -------------------------------------------------------
configure_flags=(--disable-ilbc-codec --disable-g7221-codec --disable-libwebrtc --enable-libwebrtc-aec3
                 --disable-openh264 --disable-silk --disable-lyra
                 --with-external-srtp --with-external-speex --with-external-gsm --with-external-yuv
                 --enable-speex-resample)

build_pjproject() {
    local tarball=$1 key
    [ -f "$tarball" ] || die "pjproject tarball not found: $tarball"
    # Bump recipe when the build steps below change in a way that alters the result.
    local recipe=2
    key=$( { sha256sum < "$tarball"; cat "$here/pjproject/config_site.h"; echo "$recipe ${configure_flags[*]}"; } \
           | sha256sum | cut -c1-16)
    local prefix="$cache/pjproject-$key"
    if [ -f "$prefix/.complete" ]; then echo "$prefix"; return 0; fi

    log "building pjproject into $prefix (about two minutes)"
    mkdir -p "$cache"
    # Global, so the clean-up at exit still sees it.
    work=$(mktemp -d "$cache/build.XXXXXX")
    trap 'rm -rf "${work:-}"' EXIT
    if ! tar -C "$work" -xJf "$tarball"; then
        # A damaged download in the cache is dropped so the next run fetches it again.
        case "$tarball" in "$cache"/src/*) rm -f "$tarball" ;; esac
        die "cannot unpack $tarball"
    fi
    local top; top=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1)
    [ -f "$top/aconfigure" ] || die "$tarball is not a pjproject source tree"
    cp "$here/pjproject/config_site.h" "$top/pjlib/include/pj/config_site.h"
    # Debian's libsrtp2 is built with NSS: its AES-GCM cipher types carry the
    # generic names. pjmedia only takes their address to prove they exist.
    # A release build: the library's internal checks return errors instead of
    # aborting the program (a peer can otherwise bring it down).
    cat > "$top/user.mak" <<'MK'
export CFLAGS += -fPIC -DNDEBUG -Dsrtp_aes_gcm_256_openssl=srtp_aes_gcm_256 -Dsrtp_aes_gcm_128_openssl=srtp_aes_gcm_128
MK
    local tmpprefix="$prefix.tmp"
    rm -rf "$tmpprefix"
    (
        cd "$top"
        ./configure --prefix="$tmpprefix" "${configure_flags[@]}" > "$work/configure.log" 2>&1 \
            || { tail -n 20 "$work/configure.log" >&2; exit 1; }
        # The source component lacks the BDIMAD device's source; its object is
        # still listed, so build the audio-device library without it.
        local objs
        objs=$(make -s -C pjmedia/build --no-print-directory \
                 --eval 'zt-print-objs: ; @echo $(PJMEDIA_AUDIODEV_OBJS)' zt-print-objs 2>/dev/null | tail -n1)
        objs=$(echo " $objs " | sed 's/ bdimad_dev\.o / /')
        { make dep PJMEDIA_AUDIODEV_OBJS="$objs" && make -j"$(nproc)" PJMEDIA_AUDIODEV_OBJS="$objs" \
            && make install PJMEDIA_AUDIODEV_OBJS="$objs"; } > "$work/make.log" 2>&1 \
            || { grep -E 'error|Error' "$work/make.log" | head -n 20 >&2; tail -n 20 "$work/make.log" >&2; exit 1; }
        # pjproject's own sample UA serves as a real peer in the tests.
        mkdir -p "$tmpprefix/bin"
        cp pjsip-apps/bin/pjsua-* "$tmpprefix/bin/pjsua"
    ) || { rm -rf "$tmpprefix"; die "pjproject build failed (logs above); missing -dev packages are listed in scripts/packages.txt"; }
    touch "$tmpprefix/.complete"
    rm -rf "$prefix"
    mv "$tmpprefix" "$prefix"
    # The install wrote the temporary prefix into the pkg-config file.
    sed -i "s#$tmpprefix#$prefix#g" "$prefix"/lib/pkgconfig/libpjproject.pc
    echo "$prefix"
}

# --- udev rule for headsets ------------------------------------------------
# A rule in /etc changes the machine for every user: only with the user's
# yes, given by ZUNTA_HEADSET_RULE=yes or at the question (asked once).
headset_rule() {
    local rule="$here/../res/70-zunta-teb-headsets.rules"
    local target=/etc/udev/rules.d/70-zunta-teb-headsets.rules
    local declined="$cache/.headset-rule-declined"
    [ -f "$rule" ] || return 0
    cmp -s "$rule" "$target" 2>/dev/null && return 0
    case "${ZUNTA_HEADSET_RULE:-}" in
        yes) ;;
        no) return 0 ;;
        *)
            [ -t 0 ] && [ -t 2 ] && [ ! -e "$declined" ] || return 0
            local answer=""
            printf 'setup: install the udev rule that lets you use USB telephony headsets (%s, needs root)? [y/N] ' \
                "$target" >&2
            read -r answer || answer=""
            case "$answer" in
                y|Y|yes|Yes) ;;
                *) mkdir -p "$cache"; : > "$declined"; log "headset rule not installed (ZUNTA_HEADSET_RULE=yes installs it)"; return 0 ;;
            esac ;;
    esac
    log "installing $target"
    as_root install -D -m 0644 "$rule" "$target" || { log "could not install the headset rule"; return 0; }
    if command -v udevadm >/dev/null; then
        as_root udevadm control --reload || true
        as_root udevadm trigger --subsystem-match=hidraw --action=change || true
    fi
}

install_packages
headset_rule
if [ -n "${PJPROJECT_PREFIX:-}" ]; then
    [ -f "$PJPROJECT_PREFIX/lib/pkgconfig/libpjproject.pc" ] || die "PJPROJECT_PREFIX=$PJPROJECT_PREFIX holds no lib/pkgconfig/libpjproject.pc"
    echo "$PJPROJECT_PREFIX"
    exit 0
fi
# Two builds started at once (two checkouts, two terminals) wait for each other
# instead of writing into the same folder.
mkdir -p "$cache"
exec 8>"$cache/.lock"
flock 8
tarball=${PJPROJECT_TARBALL:-}
[ -n "$tarball" ] || tarball=$(fetch_tarball)
build_pjproject "$tarball"
