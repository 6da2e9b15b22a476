#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the whole test suite on a clean Debian 13 (trixie, Qt 6.8): builds a minimal Debian 13 system
# with debootstrap, clones the committed HEAD of this tree into it and runs ./test.sh there, which
# installs its packages, builds and runs ctest. Extra arguments go to ./test.sh (and so to ctest).
#
# Needs root. The base system is made once and kept in TIVORA_DEBIAN13_CACHE (default
# /var/cache/tivora-debian13) together with the downloaded packages; so is a copy of it with every
# package ./test.sh installs (made again when that list changes, and each week for the updates).
# Each run starts from a fresh copy of that system, kept in CACHE/root until the next run for a
# look at what happened (its log is CACHE/logs/test-on-debian13.log). The compiler cache, npm's
# cache and the demo's encoded broadcast are kept in CACHE too, so a run compiles only what
# changed. The mirror is the one this machine's apt uses for Debian (TIVORA_DEBIAN13_MIRROR
# overrides it; default http://deb.debian.org/debian).
#
# The system shares this machine's network and /tmp, so ./test.sh in it and on this machine pick
# different loopback ports and X displays through the same lock files.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
cache=${TIVORA_DEBIAN13_CACHE:-/var/cache/tivora-debian13}
suite=trixie

[ "$(id -u)" -eq 0 ] || { echo "This needs root (debootstrap, chroot, mounts): sudo $0 $*" >&2; exit 1; }

# The Debian archive (and its security archive) this machine's apt already reaches.
host_uri() {
    local pattern=$1
    {
        sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | tr ' ' '\n'
        cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
            sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]\+\).*/\2/p'
    } | grep -E "$pattern" | head -n 1 || true
}
mirror=${TIVORA_DEBIAN13_MIRROR:-$(host_uri '/debian/?$')}
mirror=${mirror:-http://deb.debian.org/debian}
security=${TIVORA_DEBIAN13_SECURITY_MIRROR:-$(host_uri '/debian-security/?$')}
security=${security:-${mirror%/debian}/debian-security}

# The proxy this machine's apt uses, for debootstrap's downloads too.
eval "$(apt-config shell apt_http_proxy Acquire::http::Proxy apt_https_proxy Acquire::https::Proxy)"
[ -n "${apt_http_proxy:-}" ] && [ "$apt_http_proxy" != DIRECT ] && export http_proxy=${http_proxy:-$apt_http_proxy}
[ -n "${apt_https_proxy:-}" ] && [ "$apt_https_proxy" != DIRECT ] && export https_proxy=${https_proxy:-$apt_https_proxy}

if ! command -v debootstrap >/dev/null || [ ! -e /usr/share/debootstrap/scripts/$suite ]; then
    echo "Installing debootstrap"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
fi

mkdir -p "$cache/logs" "$cache/apt-archives"
exec 7>"$cache/lock"
flock -n 7 || { echo "Another run holds $cache: waiting for it."; flock 7; }

root=$cache/root
log=$cache/logs/test-on-debian13.log
started=$SECONDS
phase() { echo "[debian13 $(date -u +%T)] $*"; }

mounts_under() { awk -v r="$1" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r; }
unmount_all() {
    local m
    for m in $(mounts_under "$root"); do umount "$m" 2>/dev/null || umount -l "$m"; done
}
remove_root() {
    unmount_all
    # A bind mount of /tmp lives on the same file system: never delete while anything is mounted.
    if [ -n "$(mounts_under "$root")" ]; then
        echo "Still mounted under $root, not removing it:" $(mounts_under "$root") >&2
        exit 1
    fi
    rm -rf --one-file-system "$root"
}
trap unmount_all EXIT

base=$cache/base-$suite.tar
if [ ! -f "$base" ]; then
    phase "debootstrap $suite from $mirror"
    t=$SECONDS
    remove_root
    debootstrap --variant=minbase --include=ca-certificates "$suite" "$root" "$mirror"
    tar -C "$root" -cf "$base.part" . && mv "$base.part" "$base"
    phase "debootstrap took $((SECONDS - t)) s"
fi

# The packages ./test.sh installs, as scripts/common.sh lists them (npm comes from Debian there).
package_list=$(cd "$source_dir" && bash -c 'source scripts/common.sh &&
    echo "${BUILD_PACKAGES[*]} ${RUN_PACKAGES[*]} ${TEST_PACKAGES[*]} nodejs npm"')
system=$cache/system-$suite-$( (echo "$package_list"; date -u +%G-%V) | sha256sum | cut -c1-16).tar

phase "fresh copy of the $( [ -f "$system" ] && echo "system with the packages" || echo "base system")"
remove_root
mkdir -p "$root"
tar -C "$root" -xf "$( [ -f "$system" ] && echo "$system" || echo "$base")"

# The archive, the updates and the security fixes, as a Debian 13 system has them.
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security $suite-security main
EOF
# No service starts inside the chroot while packages are installed.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"

# This machine's name resolution, CA trust, apt network settings (proxies, mirrors' validity) and
# npm registry settings, so apt and npm inside reach what they reach here.
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
cp -L /etc/hosts "$root/etc/hosts"
if [ -d /usr/local/share/ca-certificates ]; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp -rL /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi
mkdir -p "$root/etc/ssl/certs"
cp -L /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
[ -f /etc/apt/apt.conf ] && cp -L /etc/apt/apt.conf "$root/etc/apt/apt.conf"
# Only the administrator's own network settings: files that packages ship are Debian 12's versions.
for conf in /etc/apt/apt.conf.d/*; do
    [ -f "$conf" ] && grep -qi 'Acquire::' "$conf" && ! dpkg -S "$conf" >/dev/null 2>&1 &&
        cp -L "$conf" "$root/etc/apt/apt.conf.d/"
done
for npmrc in /etc/npmrc "$(npm config get globalconfig 2>/dev/null || true)"; do
    [ -f "$npmrc" ] && cp -L "$npmrc" "$root/etc/npmrc" && break
done
[ -f "$HOME/.npmrc" ] && cp -L "$HOME/.npmrc" "$root/root/.npmrc"

# The committed HEAD of this tree.
head=$(git -C "$source_dir" rev-parse HEAD)
[ -z "$(git -C "$source_dir" status --porcelain --untracked-files=no)" ] ||
    echo "Note: uncommitted changes in $source_dir are not part of this run (it tests $head)."
git clone -q --no-hardlinks --no-checkout "$source_dir" "$root/src/tivora"
git -C "$root/src/tivora" checkout -q --detach "$head"

# What the desktop tests need: processes, devices and a terminal, shared memory for the web
# engine's renderers, and this machine's /tmp (the port and X display lock files).
# Each bind is made private, so that nothing mounted inside reaches this machine's own tree.
bind() { mount --bind "$1" "$2" && mount --make-private "$2"; }
mount -t proc proc "$root/proc"
bind /sys "$root/sys"
bind /dev "$root/dev"
bind /dev/pts "$root/dev/pts"
mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
bind /tmp "$root/tmp"
bind "$cache/apt-archives" "$root/var/cache/apt/archives"

env_vars=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
          TERM="${TERM:-dumb}")
for name in CI http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
    [ -n "${!name:-}" ] && env_vars+=("$name=${!name}")
done
while IFS='=' read -r name _; do
    env_vars+=("$name=${!name}")
done < <(env | grep -iE '^npm_config_[a-z_]+=' || true)

# The packages, once for the list and week: then the system with them is kept for the next runs.
if [ ! -f "$system" ]; then
    phase "installing the packages once, to keep the system with them"
    chroot "$root" /usr/bin/env -i "${env_vars[@]}" bash -c 'cd /src/tivora && source scripts/common.sh &&
            ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" nodejs npm'
    rm -f "$cache"/system-$suite-*.tar
    tar -C "$root" --exclude=./proc/* --exclude=./sys/* --exclude=./dev/* --exclude=./tmp/* --exclude=./src/* \
        --exclude=./var/cache/apt/archives/* -cf "$system.part" . && mv "$system.part" "$system"
fi

# What a run compiles, downloads and encodes, kept for the next one.
mkdir -p "$cache/ccache" "$cache/npm" "$cache/demo-media" "$root/root/.cache/ccache" "$root/root/.npm" \
    "$root/src/tivora/build/demo-media"
bind "$cache/ccache" "$root/root/.cache/ccache"
bind "$cache/npm" "$root/root/.npm"
bind "$cache/demo-media" "$root/src/tivora/build/demo-media"

phase "./test.sh $* in Debian 13 ($head); log: $log"
: >"$log"
set +e
chroot "$root" /usr/bin/env -i "${env_vars[@]}" bash -c 'cd /src/tivora && ./test.sh "$@"' test.sh "$@" 2>&1 |
    while IFS= read -r line; do
        printf '%s\n' "$line"
        printf '%(%T)T %s\n' -1 "$line" >>"$log"
    done
status=${PIPESTATUS[0]}
set -e

# Where the time went, read from the log's time stamps.
first() { grep -m1 -E "$1" "$log" | cut -d' ' -f1 || true; }
phase "in Debian 13: packages from $(first 'Installing:'), configure from $(first 'The CXX compiler'), build until" \
      "$(first 'Test project'), tests until $(tail -n 1 "$log" | cut -d' ' -f1)"
phase "took $((SECONDS - started)) s in all; ./test.sh exited $status"
exit "$status"
