#!/usr/bin/env python3
"""Draws the Orvane Lumeth icon, a gold lamp ring on a navy tile, at every
size the program and its package need, into icons/:
  16x16.png 24x24.png 32x32.png 48x48.png 64x64.png 128x128.png 256x256.png
                    hicolor theme sizes (icon.png is installed as the 512 one)
  icon.png (512) and icon.ico (32, 64, 128, 256) the package's icon files
  window-icon.rgba  the 32 x 32 window icon as raw RGBA, rows from the top
The pictures are committed; run this again only to change the artwork."""

import math
import os
import struct
import zlib

NAVY = (20, 33, 61)
GOLD = (224, 165, 38)
SAMPLES = 4  # per axis, for smooth edges
# The hicolor sizes that desktops look for, but 512 (icon.png).
THEME_SIDES = (16, 24, 32, 48, 64, 128, 256)


def coverage_tile(x, y):
    """Inside the rounded square that fills the picture (unit coordinates)."""
    r = 0.2
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def coverage_gold(x, y):
    """A dot inside a ring and eight short rays: a lamp and its light."""
    dx, dy = x - 0.5, y - 0.5
    d = math.hypot(dx, dy)
    if d <= 0.1 or 0.2 <= d <= 0.27:
        return True
    if 0.32 <= d <= 0.4:
        angle = math.atan2(dy, dx)
        nearest = round(angle / (math.pi / 4)) * (math.pi / 4)
        return d * abs(math.sin(angle - nearest)) <= 0.032
    return False


def draw(side):
    pixels = bytearray()
    for py in range(side):
        for px in range(side):
            tile = gold = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / side
                    y = (py + (sy + 0.5) / SAMPLES) / side
                    if coverage_tile(x, y):
                        tile += 1
                        if coverage_gold(x, y):
                            gold += 1
            n = SAMPLES * SAMPLES
            if tile == 0:
                pixels += bytes((0, 0, 0, 0))
                continue
            g = gold / tile
            rgb = [round(NAVY[i] * (1 - g) + GOLD[i] * g) for i in range(3)]
            pixels += bytes(rgb + [round(255 * tile / n)])
    return bytes(pixels)


def png(side, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    rows = b"".join(b"\0" + rgba[y * side * 4:(y + 1) * side * 4] for y in range(side))
    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def ico(images):
    """An icon file whose entries are PNG pictures (Windows Vista and later)."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = data = b""
    for side, picture in images:
        entries += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(picture), offset)
        data += picture
        offset += len(picture)
    return head + entries + data


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")
    os.makedirs(out, exist_ok=True)
    pictures = {}
    for side in THEME_SIDES + (512,):
        rgba = draw(side)
        pictures[side] = png(side, rgba)
        if side == 32:
            with open(os.path.join(out, "window-icon.rgba"), "wb") as f:
                f.write(rgba)
    for side in THEME_SIDES:
        with open(os.path.join(out, f"{side}x{side}.png"), "wb") as f:
            f.write(pictures[side])
    with open(os.path.join(out, "icon.png"), "wb") as f:
        f.write(pictures[512])
    with open(os.path.join(out, "icon.ico"), "wb") as f:
        f.write(ico([(side, pictures[side]) for side in (32, 64, 128, 256)]))


if __name__ == "__main__":
    main()
