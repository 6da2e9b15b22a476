#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a staging directory and builds the Debian package, then checks what a
# desktop gets: the program, its menu entry, its icons, its AppStream metadata, the package's
# control fields, its licence, changelog and manual page, what lintian says of it, and that the
# installed program's window carries the installed icon and the window class the menu entry names.
# Usage: check_install_and_package.sh BUILD_DIR WORK_DIR VERSION SOURCE_DIR
set -euo pipefail

build=$1 work=$2 version=$3 source=$4
app_id=org.tivora.tivora
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what=$1; shift; if "$@"; then echo "ok: $what"; else fail "$what"; fi; }

for tool in cmake cpack dpkg-deb dpkg-shlibdeps dpkg-parsechangelog identify desktop-file-validate appstreamcli \
            lintian man readelf xvfb-run xdotool xprop; do
    command -v "$tool" >/dev/null || { echo "SKIP: missing $tool (TEST_PACKAGES in scripts/common.sh)"; exit 77; }
done

rm -rf "$work"
mkdir -p "$work"
stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log"
share=$stage/usr/share
desktop=$share/applications/$app_id.desktop
metainfo=$share/metainfo/$app_id.metainfo.xml

# ----- the installed files -----
check "the program is installed and executable" test -x "$stage/usr/bin/tivora"
check "the menu entry is installed" test -f "$desktop"
check "the AppStream metadata is installed" test -f "$metainfo"
check "the scalable icon is installed" test -f "$share/icons/hicolor/scalable/apps/$app_id.svg"
for size in 16 32 48 64 128 256; do
    icon=$share/icons/hicolor/${size}x${size}/apps/$app_id.png
    if [ ! -f "$icon" ]; then
        fail "no ${size}x${size} icon"
        continue
    fi
    check "the ${size}x${size} icon is ${size} pixels square" \
        test "$(identify -format '%wx%h' "$icon")" = "${size}x${size}"
done
for size in 16 32; do
    icon=$share/icons/hicolor/${size}x${size}/apps/$app_id.png
    # PNG colour type 3 is an indexed palette; at 8 bits a pixel it holds up to 256 colours.
    check "the ${size}x${size} icon is an 8-bit palette image" \
        test "$(identify -format '%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]' "$icon")" = "3 8"
done

# ----- the menu entry -----
if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then
    echo "ok: desktop-file-validate passes without a remark"
else
    fail "desktop-file-validate: $out"
fi
key() { sed -n "s/^$1=//p" "$desktop"; }
check "the entry starts the installed program" test -x "$stage/usr/bin/$(key Exec)"
check "the entry's icon is installed under its name" test -f "$share/icons/hicolor/32x32/apps/$(key Icon).png"
check "the entry's icon is named like the entry" test "$(key Icon)" = "$app_id"
check "the entry has the Chinese name" test "$(key 'Name\[zh_CN\]')" = "Tivora网络电视"
check "the entry has an English name" grep -q '^Name=[A-Za-z]' "$desktop"
check "the entry is filed under TV" grep -q '^Categories=.*\bTV;' "$desktop"

# ----- the AppStream metadata -----
# Pedantic: the validator's advice on the id (reverse DNS, lower case) is followed too. The
# developer is named the way current AppStream asks (<developer>), a tag that Debian 12's
# validator does not know yet and mentions: the one remark let through.
if out=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) &&
    ! grep -E '^[EWIP]: ' <<<"$out" | grep -qvE '^I: [^ ]+ unknown-tag developer$'; then
    echo "ok: appstreamcli validate --pedantic passes without a remark"
else
    fail "appstreamcli validate: $out"
fi
# The whole tree: the metadata's desktop entry is found where it says.
if out=$(appstreamcli validate-tree --no-net "$stage" 2>&1); then
    echo "ok: appstreamcli validate-tree passes"
else
    fail "appstreamcli validate-tree: $out"
fi
check "the metadata's id is the entry's name" grep -q "<id>$app_id</id>" "$metainfo"
check "the metadata launches the installed entry" grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo"
check "the metadata's release is this version" grep -q "<release version=\"$version\"" "$metainfo"

# ----- the licence, the changelog and the manual page -----
doc=$share/doc/tivora
setting() { sed -n "s/^$1:STRING=//p" "$build/CMakeCache.txt"; }
copyright=$doc/copyright
check "the copyright file is in Debian's machine-readable format" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"
check "the copyright file covers every file" grep -qx 'Files: \*' "$copyright"
# The licence paragraph's text, unfolded, is the repository's licence word for word.
words() { tr -s ' \n' '\n\n' | grep -v '^\.$' | grep -v '^$'; }
check "the copyright file carries the repository's licence" \
    diff <(awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' \
               "$copyright" | words) \
         <(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" | words)
check "the licence is named as the sources name it" grep -q 'SPDX MIT' "$copyright"
changelog=$doc/changelog.gz
if [ -f "$changelog" ]; then
    gzip -dc "$changelog" >"$work/changelog"
    check "the changelog's latest entry is this version" \
        test "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version"
    check "the changelog's latest entry is signed by the package's maintainer" \
        test "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer)" = "$(setting TIVORA_PACKAGE_MAINTAINER)"
else
    fail "no changelog.gz"
fi
manpage=$share/man/man1/tivora.1.gz
if [ -f "$manpage" ]; then
    # One space between words, whatever the justification put there.
    page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manpage" 2>"$work/man.err" | tr -s ' ') || true
    check "the manual page formats without a warning" test ! -s "$work/man.err"
    if [ -s "$work/man.err" ]; then cat "$work/man.err"; fi
    check "the manual page names the program" grep -q '^ tivora - ' <<<"$page"
    check "the manual page says it takes no options" grep -q 'takes no options' <<<"$page"
    check "the manual page says it keeps no files" grep -q 'keeps no files' <<<"$page"
    check "the manual page names this build's portal" grep -qF "$(setting TIVORA_PORTAL_BASE_URL)" <<<"$page"
    check "the manual page refers to xdg-open(1)" grep -q 'xdg-open(1)' <<<"$page"
else
    fail "no manual page tivora.1.gz"
fi

# ----- the installed program's dynamic section -----
# No RUNPATH or RPATH: the loader finds Qt in the multiarch folder, as for any Debian program.
dynamic=$(readelf -d "$stage/usr/bin/tivora")
check "the installed program has no RUNPATH or RPATH" test -z "$(grep -E '\((RUNPATH|RPATH)\)' <<<"$dynamic")"

# ----- the Debian package -----
cpack -G DEB -B "$work/deb" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$(find "$work/deb" -maxdepth 1 -name "tivora_${version}_*.deb" | head -n 1)
if [ -z "$deb" ]; then
    fail "no tivora_${version}_*.deb"
else
    field() { dpkg-deb -f "$deb" "$1"; }
    check "Package is tivora" test "$(field Package)" = tivora
    check "Version is $version" test "$(field Version)" = "$version"
    check "Architecture is this machine's" test "$(field Architecture)" = "$(dpkg --print-architecture)"
    check "Section is video" test "$(field Section)" = video
    check "a Maintainer is named" test -n "$(field Maintainer)"
    depends=$(field Depends)
    echo "Depends: $depends"
    for package in fonts-wqy-microhei xdg-utils libqt6webenginewidgets6 libqt6widgets6; do
        check "Depends names $package" grep -qE "(^|, )$package( |,|$)" <<<"$depends"
    done
    # Without an X display the program runs on Wayland, through Qt's Wayland plugin.
    check "Recommends names qt6-wayland" grep -qE "(^|, )qt6-wayland( |,|$)" <<<"$(field Recommends)"
    # The package holds exactly what cmake --install puts down.
    (cd "$stage" && find . -type f | sort) >"$work/installed.txt"
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort >"$work/packaged.txt"
    check "the package holds the installed files" diff -u "$work/installed.txt" "$work/packaged.txt"

    # Errors and warnings fail; informational tags are shown.
    if lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.txt" 2>&1; then
        echo "ok: lintian reports no error or warning"
    else
        fail "lintian reports errors or warnings"
    fi
    cat "$work/lintian.txt"
fi

# ----- the installed program on a real X server -----
cat >"$work/window.sh" <<'SCRIPT'
set -eu
"$TIVORA" >"$WORK/tivora.log" 2>&1 &
program=$!
trap 'kill "$program" 2>/dev/null || true; wait "$program" 2>/dev/null || true' EXIT
for _ in $(seq 120); do
    window=$(xdotool search --onlyvisible --name '^Tivora网络电视' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    sleep 0.5
done
[ -n "$window" ] || { echo "no window"; exit 1; }
xprop -id "$window" WM_CLASS _NET_WM_ICON | grep -E '^WM_CLASS|Icon \('
SCRIPT
if props=$(env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY TIVORA="$stage/usr/bin/tivora" WORK="$work" \
           XDG_DATA_DIRS="$share:/usr/share" \
           xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$work/window.sh" 2>&1); then
    echo "$props"
    check "the window's class is the entry's StartupWMClass" \
        grep -q "^WM_CLASS(STRING) = .*\"$(key StartupWMClass)\"\$" <<<"$props"
    check "the window carries the installed 32x32 icon" grep -q 'Icon (32 x 32)' <<<"$props"
else
    fail "the installed program showed no window: $props"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all checks passed"
