#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, starts the demo portal on 127.0.0.1 and opens the program.
# The demo portal stops when the program exits.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${DEMO_PACKAGES[@]}"
build_tivora build -DBUILD_TESTING=OFF
install_demo_player
prepare_demo_media build/demo-media
allow_web_engine_as_root

setting() { sed -n "s/^$1:STRING=//p" build/CMakeCache.txt; }
demo_args=(--site "portal=$(setting TIVORA_PORTAL_BASE_URL)" --site "forum=$(setting TIVORA_FORUM_BASE_URL)"
           --site "blog=$(setting TIVORA_SCHEDULE_BLOG_BASE_URL)" --site "guide=$(setting TIVORA_TV_GUIDE_BASE_URL)"
           --site "chat=$(setting TIVORA_CHAT_SERVICE_BASE_URL)")
# Only sites on the loopback interface are served; a build for a real portal starts no demo.
python3 demo/portal.py "${demo_args[@]}" --media-dir build/demo-media --log build/demo-portal.log >build/demo-portal.out 2>&1 &
demo_pid=$!
trap 'kill "$demo_pid" 2>/dev/null || true' EXIT
# It says "# serving" (or why not) for each of the five sites once it listens; it exits when a port
# is taken, by a second ./run.sh or a stale demo.
for _ in $(seq 100); do
    [ "$(grep -c '^# ' build/demo-portal.out)" -ge 5 ] && break
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
done
if ! kill -0 "$demo_pid" 2>/dev/null || [ "$(grep -c '^# ' build/demo-portal.out)" -lt 5 ]; then
    # The portal names the address it could not listen on.
    echo "The demo portal could not start (see ss -ltnp for what holds its ports):" >&2
    grep -v '^# serving' build/demo-portal.out | tail -n 5 >&2
    exit 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: set DISPLAY (or run under xvfb-run) to see the window." >&2
fi
./build/src/app/tivora
