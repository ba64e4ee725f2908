#!/usr/bin/env python3
"""Writes the sample picture the program ships with: a 640 x 480 24-bit bottom-up BMP with a
colour gradient, a few filled shapes and a frame. Made by the project itself, no outside image."""
import struct
import sys

W, H = 640, 480


def pixel(x, y):
    # Gradient: red grows to the right, green downwards, blue across the diagonal.
    r = x * 255 // (W - 1)
    g = y * 255 // (H - 1)
    b = 255 - (x + y) * 255 // (W + H - 2)
    # A white disc, a dark square and a yellow triangle on top.
    if (x - 200) ** 2 + (y - 180) ** 2 < 90 ** 2:
        return 250, 250, 250
    if 380 <= x < 560 and 90 <= y < 270:
        return 30, 30, 60
    if 300 <= y < 440 and abs(x - 470) < (y - 300) * 0.8:
        return 240, 210, 20
    # A two-pixel frame marks the picture's edge against the magenta fill around it.
    if x < 2 or y < 2 or x >= W - 2 or y >= H - 2:
        return 0, 0, 0
    return r, g, b


def main(path):
    row_size = (W * 3 + 3) & ~3
    image_size = row_size * H
    out = bytearray()
    out += b"BM" + struct.pack("<IHHI", 54 + image_size, 0, 0, 54)
    out += struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, image_size, 2834, 2834, 0, 0)
    for y in range(H - 1, -1, -1):
        row = bytearray()
        for x in range(W):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        out += row
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "beispiel.bmp")
