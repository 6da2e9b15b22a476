#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds and runs the whole test suite headless.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${DEMO_PACKAGES[@]}"

# A second ./test.sh on this tree waits for the first: they would build into the same folder.
mkdir -p build
exec 8>build/.test.lock
if ! flock -n 8; then
    echo "Another ./test.sh is using build/: waiting for it to finish."
    flock 8
fi

# The desktop tests serve the demo portal on the five loopback ports the program is built for. Take
# five free ones that no other ./test.sh on this machine holds, the ones this build already has
# first, so that an unchanged build is not rebuilt.
built_base=$(sed -n 's|^TIVORA_PORTAL_BASE_URL:STRING=http://127\.0\.0\.1:\([0-9]*\)$|\1|p' build/CMakeCache.txt 2>/dev/null || true)
take_test_ports ${built_base:-} $(seq 8731 10 9731) $(seq 20000 10 29990)
if [ -z "$port_base" ]; then
    echo "No five free loopback ports for the demo portal." >&2
    exit 1
fi
echo "The demo portal of the desktop tests uses 127.0.0.1:$port_base-$((port_base + 4))."

# The suite runs against its own loopback servers, whatever the build folder was configured for.
# Every tool the desktop tests use has been installed above, so none of them may skip.
build_tivora build -DBUILD_TESTING=ON -DTIVORA_TESTS_MAY_SKIP=OFF -DTIVORA_PORTAL_HOST=127.0.0.1 \
    -DTIVORA_PORTAL_BASE_URL=http://127.0.0.1:$port_base -DTIVORA_FORUM_BASE_URL=http://127.0.0.1:$((port_base + 1)) \
    -DTIVORA_SCHEDULE_BLOG_BASE_URL=http://127.0.0.1:$((port_base + 2)) \
    -DTIVORA_TV_GUIDE_BASE_URL=http://127.0.0.1:$((port_base + 3)) \
    -DTIVORA_CHAT_SERVICE_BASE_URL=http://127.0.0.1:$((port_base + 4))
install_demo_player
prepare_demo_media build/demo-media
allow_web_engine_as_root
export QT_QPA_PLATFORM=offscreen
# Side by side: most tests spend their time waiting for pages, timers and the desktop, so three
# times as many as there are cores; a desktop test (the whole program with its renderers, an X
# server and a portal) counts as two of them (PROCESSORS), and no more desktops run at once than
# there are cores (the resource "desktops"). TIVORA_TEST_JOBS overrides the number.
jobs=${TIVORA_TEST_JOBS:-$(($(nproc) * 3))}
printf '{"version": {"major": 1, "minor": 0}, "local": [{"desktops": [{"id": "0", "slots": %d}]}]}\n' \
    "$(nproc)" >"$PWD/build/test-resources.json"
ctest --test-dir build --output-on-failure --timeout 600 -j "$jobs" --resource-spec-file "$PWD/build/test-resources.json" "$@"
