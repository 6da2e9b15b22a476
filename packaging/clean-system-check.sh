#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the Debian package on a clean Debian 12 the way Debian checks its own: piuparts builds a
# minimal chroot, installs the package with its dependencies through apt, removes and purges it
# and reports what was left behind. Once the package is installed, clean-system/post_install_*
# also starts /usr/bin/tivora there under Xvfb against the demo portal and waits for the main
# window and both start pages.
#
# Needs root, piuparts and access to the Debian mirror. Run it by hand, from a built tree:
#   sudo packaging/clean-system-check.sh [BUILD_DIR] [-- PIUPARTS_OPTION...]
# BUILD_DIR (default build) must have been configured for loopback endpoints (the demo portal's).
# The whole output is also kept in BUILD_DIR/clean-system/piuparts.log.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$source_dir/build}
[ $# -gt 0 ] && shift
[ "${1:-}" = "--" ] && shift
mirror=${TIVORA_DEBIAN_MIRROR:-http://deb.debian.org/debian}

[ "$(id -u)" -eq 0 ] || { echo "piuparts needs root: sudo $0 $*" >&2; exit 1; }
for tool in piuparts debootstrap cpack dpkg-deb; do
    command -v "$tool" >/dev/null ||
        { echo "missing $tool (apt-get install piuparts debootstrap cmake dpkg-dev)" >&2; exit 1; }
done
[ -f "$build/CPackConfig.cmake" ] || { echo "no configured build in $build" >&2; exit 1; }

setting() { sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt"; }
sites="portal=$(setting TIVORA_PORTAL_BASE_URL) forum=$(setting TIVORA_FORUM_BASE_URL)"
sites+=" blog=$(setting TIVORA_SCHEDULE_BLOG_BASE_URL) guide=$(setting TIVORA_TV_GUIDE_BASE_URL)"
sites+=" chat=$(setting TIVORA_CHAT_SERVICE_BASE_URL)"
if grep -qvE '^[a-z]+=https?://(127\.[0-9.]+|localhost)(:[0-9]+)?$' <<<"${sites// /$'\n'}"; then
    echo "$build is configured for a real portal ($sites); the window check needs the demo portal's" \
         "loopback endpoints" >&2
    exit 1
fi

out=$build/clean-system
rm -rf "$out"
mkdir -p "$out/deb"
cmake --build "$build" --target tivora tivora_documents
cpack -G DEB -B "$out/deb" --config "$build/CPackConfig.cmake" >"$out/cpack.log"
deb=$(find "$out/deb" -maxdepth 1 -name 'tivora_*.deb' | head -n 1)
[ -n "$deb" ] || { cat "$out/cpack.log"; exit 1; }

# The chroot sees the demo portal through a bind mount of a folder of its own.
demo=$(mktemp -d /tmp/tivora-clean-system.XXXXXX)
trap 'rm -rf "$demo"' EXIT
cp "$source_dir/demo/portal.py" "$demo/"
chmod -R a+rX "$demo"

echo "piuparts on $(basename "$deb") (Debian 12 from $mirror); this takes a while"
status=0
TIVORA_CHECK_DEMO=$demo TIVORA_CHECK_SITES=$sites \
    piuparts --distribution=bookworm --mirror="$mirror" --no-upgrade-test \
    --scriptsdir="$source_dir/packaging/clean-system" --bindmount="$demo" \
    --log-file="$out/piuparts.log" "$@" "$deb" >"$out/piuparts.out" 2>&1 || status=$?

# The verdicts and the window check's own lines; the full log stays in $out.
grep -E '(PASS|FAIL|ERROR|WARN|SKIP):|^ *(ok|FAIL|files the program)|tivora window check' "$out/piuparts.out" || true
echo "full log: $out/piuparts.log"
exit "$status"
