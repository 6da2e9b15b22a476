#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a Windows .ico whose images are 256-colour bitmaps (8 bits a pixel, on/off transparency).

ImageMagick picks 4 bits a pixel for an image of 16 colours or fewer; the executable's icon is to
carry 256-colour images at every size, so the file is written here. Pixels come from ImageMagick.
Usage: make-ico.py OUTPUT.ico IMAGE.png...
"""
import struct
import subprocess
import sys


def rgba_pixels(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True)
    width, height = map(int, size.stdout.split())
    raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    return width, height, [raw[i:i + 4] for i in range(0, len(raw), 4)]


def bitmap(width, height, pixels):
    palette = sorted({p[:3] for p in pixels if p[3] >= 128})
    if len(palette) > 256:
        sys.exit(f"{width}x{height}: {len(palette)} colours, more than 256")
    index = {colour: i for i, colour in enumerate(palette)}
    palette += [b"\0\0\0"] * (256 - len(palette))
    colours = b"".join(bytes((c[2], c[1], c[0], 0)) for c in palette)  # BGRX
    xor_rows, and_rows = [], []
    and_stride = ((width + 31) // 32) * 4
    for y in reversed(range(height)):  # bottom-up
        row = pixels[y * width:(y + 1) * width]
        xor_rows.append(bytes(index.get(p[:3], 0) if p[3] >= 128 else 0 for p in row).ljust((width + 3) // 4 * 4, b"\0"))
        mask = bytearray(and_stride)
        for x, p in enumerate(row):
            if p[3] < 128:
                mask[x // 8] |= 0x80 >> (x % 8)
        and_rows.append(bytes(mask))
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    return header + colours + b"".join(xor_rows) + b"".join(and_rows)


def main(output, inputs):
    images = [(w, h, bitmap(w, h, px)) for w, h, px in map(rgba_pixels, inputs)]
    offset = 6 + 16 * len(images)
    out = [struct.pack("<HHH", 0, 1, len(images))]
    for w, h, data in images:
        out.append(struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 8, len(data), offset))
        offset += len(data)
    out += [data for _, _, data in images]
    with open(output, "wb") as f:
        f.write(b"".join(out))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
