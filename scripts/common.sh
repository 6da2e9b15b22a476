# SPDX-License-Identifier: MIT
# Shared by run.sh and test.sh: install what is missing, configure and build.

BUILD_PACKAGES=(g++ cmake ninja-build qt6-base-dev qt6-declarative-dev qt6-webengine-dev libqt6webenginecore6-bin libgl-dev
                libxkbcommon-dev libicu-dev python3 ccache)
# A CJK font, so that the Chinese captions render, and the desktop's URL opener.
RUN_PACKAGES=(fonts-wqy-microhei xdg-utils
              ffmpeg fonts-dejavu-core)
# A real X server with a window manager for the end-to-end tests, and the tools that drive it;
# the accessibility bus and its Python client; the desktop-entry and AppStream validators and the
# Debian package tools for the packaging test; a media-controls client (playerctl) for the MPRIS
# player, and strace to see that it launches no session bus of its own.
TEST_PACKAGES=(xvfb xauth openbox xdotool x11-utils wmctrl imagemagick
               at-spi2-core python3-pyatspi dbus-daemon
               desktop-file-utils appstream dpkg-dev file
               python3-dbus python3-gi openssl playerctl strace)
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
# registry. Debian's nodejs and npm, unless an npm is there already (another nodejs may provide it);
# listed with the other packages, so that one install command brings everything.
DEMO_PACKAGES=()
command -v npm >/dev/null 2>&1 || DEMO_PACKAGES=(nodejs npm)

install_demo_player() {
    if [ ! demo/node_modules/.package-lock.json -nt demo/package-lock.json ]; then
        (cd demo && npm ci --no-audit --no-fund --loglevel=error)
    fi
}

# Encodes the demo's test card once into the build folder; later starts find it there.
prepare_demo_media() {
    echo "Preparing the demo portal's broadcast in $1 (once; later starts reuse it)"
    python3 demo/portal.py --prepare-media --media-dir "$1" >/dev/null
}

# Takes the first base among the arguments whose five loopback ports (base to base + 4) are free and
# whose lock no other ./test.sh on this machine holds, by any user: sets port_base (empty when none
# is) and keeps the lock on file descriptor 9 while the shell runs. The lock files stay in /tmp
# (TIVORA_PORT_LOCK_DIR elsewhere) for every user: a lock file of another user is opened for reading
# only, which flock needs and which its mode and /tmp's protection of other users' files allow.
take_test_ports() {
    local base lock dir=${TIVORA_PORT_LOCK_DIR:-/tmp}
    port_base=
    for base in "$@"; do
        lock="$dir/tivora-test-ports-$base.lock"
        [ -e "$lock" ] || (umask 022 && : >>"$lock") 2>/dev/null || true
        if { exec 9<"$lock"; } 2>/dev/null && flock -n 9 && ports_are_free "$base"; then
            port_base=$base
            return 0
        fi
        exec 9<&-
    done
}

ports_are_free() {
    python3 - "$1" <<'PY'
import socket, sys
base = int(sys.argv[1])
for port in range(base, base + 5):
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            sys.exit(1)
PY
}

# Compiles through ccache where it is installed (the scripts install it): a second tree of the
# same sources (a clone, a worktree, the Debian 13 system's copy) and a rebuild after a change
# compile only what differs. Paths are hashed relative to the tree, so another folder hits too.
build_tivora() {
    local build_dir=$1 launcher=()
    shift
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
        export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
        export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-2G}
    fi
    cmake -S . -B "$build_dir" -G Ninja "${launcher[@]}" "$@"
    cmake --build "$build_dir"
}

# Qt WebEngine refuses to start as root unless its sandbox is off; only the scripts decide that.
allow_web_engine_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        export QTWEBENGINE_DISABLE_SANDBOX=1
    fi
}
