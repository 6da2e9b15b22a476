#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds and runs the whole test suite headless.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/common.sh

ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
# The suite runs against its own loopback servers: dropping the endpoint settings from the cache
# brings back their defaults (the demo portal's), whatever the build folder was configured for.
# Every tool the desktop tests use has been installed above, so none of them may skip.
build_tivora build -DBUILD_TESTING=ON -DTIVORA_TESTS_MAY_SKIP=OFF -U 'TIVORA_*_BASE_URL' -U TIVORA_PORTAL_HOST
install_demo_player
prepare_demo_media build/demo-media
allow_web_engine_as_root
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --timeout 600 "$@"
