#!/usr/bin/env python3
"""Draws the program's small icons (PNG) with the standard library only.

Run from the source root: python3 tools/make_icons.py. The results are committed under
ui/images and packaging/icons; this script is kept so they can be redrawn.
"""
import math
import struct
import zlib


def png(path, size, pixel):
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            row += bytes(pixel(x + 0.5, y + 0.5, size))
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def logo(x, y, s):
    # A rounded teal square holding a white keyhole.
    u, v = x / s, y / s
    r = 0.18
    dx = max(abs(u - 0.5) - (0.5 - r - 0.03), 0)
    dy = max(abs(v - 0.5) - (0.5 - r - 0.03), 0)
    if math.hypot(dx, dy) > r:
        return (0, 0, 0, 0)
    hole = math.hypot(u - 0.5, v - 0.42) < 0.12 or (abs(u - 0.5) < 0.055 and 0.42 < v < 0.74)
    return (255, 255, 255, 255) if hole else (22, 128, 120, 255)


def home(x, y, s):
    u, v = x / s, y / s
    roof = v < 0.5 and abs(u - 0.5) < (v - 0.1) * 1.1 and v > 0.1
    body = 0.45 <= v <= 0.9 and 0.22 <= u <= 0.78
    door = 0.62 <= v <= 0.9 and 0.42 <= u <= 0.58
    if (roof or body) and not door:
        return (40, 90, 160, 255)
    return (0, 0, 0, 0)


def exit_icon(x, y, s):
    u, v = x / s, y / s
    d = math.hypot(u - 0.5, v - 0.55)
    ring = 0.26 < d < 0.38 and not (v < 0.5 and abs(u - 0.5) < 0.14)
    bar = abs(u - 0.5) < 0.06 and 0.08 < v < 0.55
    return (190, 40, 40, 255) if ring or bar else (0, 0, 0, 0)


# Sizes of the program's icon in the desktop's hicolor theme.
HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256)


if __name__ == "__main__":
    import os
    png("ui/images/logo64.png", 64, logo)
    for size in HICOLOR_SIZES:
        folder = f"packaging/icons/hicolor/{size}x{size}/apps"
        os.makedirs(folder, exist_ok=True)
        png(f"{folder}/morvane.png", size, logo)
    png("ui/images/menu/home.png", 16, home)
    png("ui/images/menu/exit.png", 16, exit_icon)
