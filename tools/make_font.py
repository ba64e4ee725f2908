#!/usr/bin/env python3
"""Writes screen/text_font.cpp: the 8 x 8 font with the 256 characters of code page 437.

Source: Debian's console-setup-linux package, whose console fonts Debian declares public domain.
Each character is looked up by its Unicode code point in the Unicode table of Uni2-VGA8.psf.gz.
The font cannot serve every character that way:
  - seven characters are absent from its table (► ◄ ₧ ⌐ ∞ ∩ ≡);
  - the table maps ▲ ▼ to the arrows ↑ ↓ and every double-line box piece to a single-line one;
  - its glyphs for the Greek row (α Γ π Σ σ τ Φ Θ Ω δ φ ε) are unrelated shapes.
Those are drawn below (the box pieces are built from their four arms, in the same geometry as
the font's single-line pieces, which the build checks). Rows are mirrored on output: in the font
file bit 7 is the leftmost pixel, in the program bit 0 is.

Usage: tools/make_font.py [FONT.psf.gz] > screen/text_font.cpp
To look at the result, rebuild and draw the glyph sheet: build/tools/glyph_sheet sheet.bmp
"""
import gzip
import struct
import sys
import unicodedata

DEFAULT_FONT = "/usr/share/consolefonts/Uni2-VGA8.psf.gz"

# Code page 437 as characters: graphic forms for 1-31 and 127, the codec for the rest.
LOW = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
CP437 = [LOW[i] if i < 32 else "⌂" if i == 127 else bytes([i]).decode("cp437") for i in range(256)]

# Drawn here: '#' is a foreground pixel, the leftmost character is the leftmost pixel.
DRAWN = {
    0x10: ["#.......", "###.....", "#####...", "#######.", "#####...", "###.....", "#.......", "........"],
    0x11: ["......#.", "....###.", "..#####.", "#######.", "..#####.", "....###.", "......#.", "........"],
    0x1E: ["........", "........", "...##...", "..####..", ".######.", "########", "........", "........"],
    0x1F: ["........", "........", "########", ".######.", "..####..", "...##...", "........", "........"],
    0x9E: ["####....", "##.##...", "##.##.#.", "####.###", "##....#.", "##....#.", "##.....#", "........"],
    0xA9: ["........", "........", "........", "#######.", "##......", "##......", "........", "........"],
    0xE0: ["........", "........", ".###.##.", "##.###..", "##..##..", "##.###..", ".###.##.", "........"],
    0xE2: ["#######.", ".##...#.", ".##.....", ".##.....", ".##.....", ".##.....", "####....", "........"],
    0xE3: ["........", "#######.", ".##.##..", ".##.##..", ".##.##..", ".##.##..", ".##.##..", "........"],
    0xE4: ["#######.", "##...##.", ".##.....", "..##....", ".##.....", "##...##.", "#######.", "........"],
    0xE5: ["........", "........", ".######.", "##.##...", "##.##...", "##.##...", ".###....", "........"],
    0xE7: ["........", "........", ".######.", "#..##...", "...##...", "...##...", "...###..", "........"],
    0xE8: ["...##...", ".######.", "##.##.##", "##.##.##", "##.##.##", ".######.", "...##...", "........"],
    0xE9: ["..###...", ".##.##..", "##...##.", "#######.", "##...##.", ".##.##..", "..###...", "........"],
    0xEA: ["..###...", ".##.##..", "##...##.", "##...##.", ".##.##..", ".##.##..", "###.###.", "........"],
    0xEB: ["...###..", "..##....", "...##...", ".#####..", "##..##..", "##..##..", ".####...", "........"],
    0xEC: ["........", "........", ".##..##.", "##.##.##", "##.##.##", ".##..##.", "........", "........"],
    0xED: ["......##", ".....##.", ".######.", "##.##.##", "##.##.##", ".######.", ".##.....", "##......"],
    0xEE: ["..####..", ".##.....", "##......", "######..", "##......", ".##.....", "..####..", "........"],
    0xEF: ["........", "..###...", ".##.##..", "##...##.", "##...##.", "##...##.", "##...##.", "........"],
    0xF0: ["........", "#######.", "........", "#######.", "........", "#######.", "........", "........"],
}

# Box pieces by their arms: up, down, left, right; 0 none, 1 single line, 2 double line.
BOX_ARMS = {
    0xB3: (1, 1, 0, 0), 0xB4: (1, 1, 1, 0), 0xB5: (1, 1, 2, 0), 0xB6: (2, 2, 1, 0), 0xB7: (0, 2, 1, 0),
    0xB8: (0, 1, 2, 0), 0xB9: (2, 2, 2, 0), 0xBA: (2, 2, 0, 0), 0xBB: (0, 2, 2, 0), 0xBC: (2, 0, 2, 0),
    0xBD: (2, 0, 1, 0), 0xBE: (1, 0, 2, 0), 0xBF: (0, 1, 1, 0), 0xC0: (1, 0, 0, 1), 0xC1: (1, 0, 1, 1),
    0xC2: (0, 1, 1, 1), 0xC3: (1, 1, 0, 1), 0xC4: (0, 0, 1, 1), 0xC5: (1, 1, 1, 1), 0xC6: (1, 1, 0, 2),
    0xC7: (2, 2, 0, 1), 0xC8: (2, 0, 0, 2), 0xC9: (0, 2, 0, 2), 0xCA: (2, 0, 2, 2), 0xCB: (0, 2, 2, 2),
    0xCC: (2, 2, 0, 2), 0xCD: (0, 0, 2, 2), 0xCE: (2, 2, 2, 2), 0xCF: (1, 0, 2, 2), 0xD0: (2, 0, 1, 1),
    0xD1: (0, 1, 2, 2), 0xD2: (0, 2, 1, 1), 0xD3: (2, 0, 0, 1), 0xD4: (1, 0, 0, 2), 0xD5: (0, 1, 0, 2),
    0xD6: (0, 2, 0, 1), 0xD7: (2, 2, 1, 1), 0xD8: (1, 1, 2, 2), 0xD9: (1, 0, 1, 0), 0xDA: (0, 1, 0, 1),
}

# Geometry of the font's lines: a single vertical line is columns 3-4, a single horizontal line
# row 4. A double line is the outline of a thick band: columns 1-6, or rows 3-5.
LO, HI = -4, 12  # the arms run on past the cell so its edges are no outline


def span(a, b):
    return range(a, b + 1)


def box_glyph(up, down, left, right):
    vertical_double = 2 in (up, down)
    horizontal_double = 2 in (left, right)
    centre_cols = span(1, 6) if vertical_double else span(3, 4)
    centre_rows = span(3, 5) if horizontal_double else span(4, 4)

    band = set()
    if up == 2:
        band |= {(x, y) for x in span(1, 6) for y in span(LO, centre_rows[-1])}
    if down == 2:
        band |= {(x, y) for x in span(1, 6) for y in span(centre_rows[0], HI)}
    if left == 2:
        band |= {(x, y) for y in span(3, 5) for x in span(LO, centre_cols[-1])}
    if right == 2:
        band |= {(x, y) for y in span(3, 5) for x in span(centre_cols[0], HI)}
    if band:
        band |= {(x, y) for x in centre_cols for y in centre_rows}

    # Inset by two columns and one row, the line widths of the double strokes.
    def inside(x, y):
        return all((x + dx, y + dy) in band for dx in span(-2, 2) for dy in span(-1, 1))

    lit = {p for p in band if not inside(*p)}

    def single(points, through):
        # A line that crosses the cell runs over the gap of a double line; one that ends stops at it.
        return set(points) if through else {p for p in points if p not in band or not inside(*p)}

    up_pts = [(x, y) for x in span(3, 4) for y in span(LO, 4)] if up == 1 else []
    down_pts = [(x, y) for x in span(3, 4) for y in span(4, HI)] if down == 1 else []
    left_pts = [(x, 4) for x in span(LO, 4)] if left == 1 else []
    right_pts = [(x, 4) for x in span(3, HI)] if right == 1 else []
    lit |= single(up_pts + down_pts, up == 1 and down == 1)
    lit |= single(left_pts + right_pts, left == 1 and right == 1)
    return [sum(0x80 >> x for x in range(8) if (x, y) in lit) for y in range(8)]


def from_art(rows):
    return [sum(0x80 >> x for x, c in enumerate(row) if c == "#") for row in rows]


def read_psf1(path):
    data = gzip.open(path).read()
    if data[:2] != b"\x36\x04":
        sys.exit(f"make_font: {path} is not a PSF1 font")
    mode, height = data[2], data[3]
    if height != 8 or not mode & 2:
        sys.exit(f"make_font: {path} is not an 8-pixel font with a Unicode table")
    count = 512 if mode & 1 else 256
    glyphs = [list(data[4 + i * 8:12 + i * 8]) for i in range(count)]
    table = data[4 + count * 8:]
    by_code_point, glyph, in_sequence = {}, 0, False
    for (value,) in struct.iter_unpack("<H", table):
        if value == 0xFFFF:
            glyph, in_sequence = glyph + 1, False
        elif value == 0xFFFE:
            in_sequence = True  # combining sequences are no single character
        elif not in_sequence:
            by_code_point.setdefault(value, glyph)
    return glyphs, by_code_point


def build(path):
    glyphs, by_code_point = read_psf1(path)
    font = []
    for code, char in enumerate(CP437):
        if code in DRAWN:
            font.append(from_art(DRAWN[code]))
        elif code in BOX_ARMS:
            made = box_glyph(*BOX_ARMS[code])
            if 2 not in BOX_ARMS[code] and made != glyphs[by_code_point[ord(char)]]:
                sys.exit(f"make_font: box geometry differs from the font at 0x{code:02X}")
            font.append(made)
        elif code == 0:
            font.append([0] * 8)
        elif ord(char) in by_code_point:
            font.append(glyphs[by_code_point[ord(char)]])
        else:
            sys.exit(f"make_font: no glyph for 0x{code:02X} {char}")
    seen = {}
    for code, rows in enumerate(font):
        other = seen.setdefault(tuple(rows), code)
        if other != code and any(rows):
            sys.exit(f"make_font: 0x{other:02X} and 0x{code:02X} look the same")
    return font


def mirror(byte):
    return int(f"{byte:08b}"[::-1], 2)


def label(code):
    char = CP437[code]
    if code == 0:
        return "0x00 (blank)"
    name = unicodedata.name(char, "").lower()
    return f"0x{code:02X} {name}"


def emit(font, out):
    out.write("// Generated by tools/make_font.py from Debian's console-setup Uni2-VGA8 font (public domain)\n")
    out.write("// and the glyphs that tool draws itself. Do not edit: change the tool and run it again.\n")
    out.write('#include "screen/text_font.h"\n\nnamespace bp {\n\nnamespace {\n\n')
    out.write("// 256 glyphs of 8 rows, top row first; bit 0 is the leftmost pixel.\n")
    out.write("const uint8_t kGlyphs[256 * 8] = {\n")
    for code, rows in enumerate(font):
        values = ", ".join(f"0x{mirror(b):02X}" for b in rows)
        out.write(f"    {values},  // {label(code)}\n")
    out.write("};\n\nconst TextFont kFont8x8 = {8, 8, kGlyphs};\n\n}  // namespace\n\n")
    out.write("const TextFont* text_font_8x8() { return &kFont8x8; }\n\n}  // namespace bp\n")


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_FONT
    emit(build(path), sys.stdout)


if __name__ == "__main__":
    main()
