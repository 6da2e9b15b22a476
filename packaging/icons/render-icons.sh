#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the committed icon images from the hand-drawn SVGs; run it after changing a drawing.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"

render() {  # size source output
    rsvg-convert -w "$1" -h "$1" "$2" -o "$3"
}

# 16 and 32 pixels: 256-colour palettes with on/off transparency, the same images the Windows
# executable carries. 16 pixels has its own drawing on the pixel grid.
palette() {  # size source output
    local tmp
    tmp=$(mktemp --suffix=.png)
    render "$1" "$2" "$tmp"
    convert "$tmp" -channel A -threshold 50% +channel -colors 256 -strip PNG8:"$3"
    rm -f "$tmp"
}

for size in 16 32 48 64 128 256; do
    mkdir -p "hicolor/${size}x${size}/apps"
done
palette 16 tivora-16.svg hicolor/16x16/apps/org.tivora.tivora.png
palette 32 tivora.svg hicolor/32x32/apps/org.tivora.tivora.png
for size in 48 64 128 256; do
    render "$size" tivora.svg "hicolor/${size}x${size}/apps/org.tivora.tivora.png"
    convert "hicolor/${size}x${size}/apps/org.tivora.tivora.png" -strip -define png:compression-level=9 \
        "hicolor/${size}x${size}/apps/org.tivora.tivora.png"
done

./make-ico.py ../windows/tivora.ico hicolor/16x16/apps/org.tivora.tivora.png hicolor/32x32/apps/org.tivora.tivora.png
