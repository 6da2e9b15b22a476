# SPDX-License-Identifier: MIT
# Shared by run.sh and test.sh: install what is missing, configure and build.

BUILD_PACKAGES=(g++ cmake ninja-build qt6-base-dev qt6-declarative-dev qt6-webengine-dev libqt6webenginecore6-bin libgl-dev
                libxkbcommon-dev python3)
# A CJK font, so that the Chinese captions render, and the desktop's URL opener.
RUN_PACKAGES=(fonts-wqy-microhei xdg-utils
              ffmpeg fonts-dejavu-core)
# A real X server with a window manager for the end-to-end tests, and the tools that drive it;
# the accessibility bus and its Python client; the desktop-entry and AppStream validators and the
# Debian package tools for the packaging test.
TEST_PACKAGES=(xvfb xauth openbox xdotool x11-utils wmctrl imagemagick
               at-spi2-core python3-pyatspi dbus-daemon
               desktop-file-utils appstream dpkg-dev file
               python3-dbus python3-gi openssl)
# A Wayland session for the window-system test (Weston, XWayland, Qt's Wayland plugin); lintian and
# man for the package test.
TEST_PACKAGES+=(weston xwayland qt6-wayland lintian man-db)

ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The demo portal broadcasts a test card (made with ffmpeg, above) played by hls.js from the npm
# registry. Debian's nodejs and npm, unless an npm is there already (another nodejs may provide it).
DEMO_PACKAGES=(nodejs npm)

install_demo_player() {
    command -v npm >/dev/null 2>&1 || ensure_packages "${DEMO_PACKAGES[@]}"
    if [ ! demo/node_modules/.package-lock.json -nt demo/package-lock.json ]; then
        (cd demo && npm ci --no-audit --no-fund --loglevel=error)
    fi
}

# Encodes the demo's test card once into the build folder; later starts find it there.
prepare_demo_media() {
    echo "Preparing the demo portal's broadcast in $1 (once; later starts reuse it)"
    python3 demo/portal.py --prepare-media --media-dir "$1" >/dev/null
}

build_tivora() {
    local build_dir=$1
    shift
    cmake -S . -B "$build_dir" -G Ninja "$@"
    cmake --build "$build_dir"
}

# Qt WebEngine refuses to start as root unless its sandbox is off; only the scripts decide that.
allow_web_engine_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        export QTWEBENGINE_DISABLE_SANDBOX=1
    fi
}
