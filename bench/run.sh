#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Benchmarks tivora against a bare Qt WebEngine window and Debian's chromium (and, while a channel plays,
# Debian's mpv): installs what is missing,
# builds in build-bench (-DTIVORA_BUILD_BENCHMARKS=ON), runs everything on a private Xvfb display with
# openbox and prints the medians side by side. Options go to bench/bench.py (--help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/common.sh

# Xvfb with openbox is the display (tests/support/desktop_harness.py, which waits with xprop);
# bench/xclient.py talks to it through libX11 and libXtst.
ensure_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${DEMO_PACKAGES[@]}" \
    xvfb xauth openbox xdotool x11-utils libx11-6 libxtst6 chromium mpv
# The demo portal as ./run.sh has it: its channel pages play only with the player library installed,
# and the test card is made once, before anything is timed. bench.py builds the programs itself.
install_demo_player
prepare_demo_media build/demo-media
exec python3 bench/bench.py "$@"
