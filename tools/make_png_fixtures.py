#!/usr/bin/env python3
"""Writes small PNG files of every colour type and bit depth, plain and Adam7-interlaced, with
and without tRNS, plus damaged and cut ones, into a folder (for the PNG tests):

    tools/make_png_fixtures.py FOLDER
    tools/make_png_fixtures.py --short-palettes FOLDER    only the palettes shorter than their indices
    tools/make_png_fixtures.py --metadata-limits FOLDER   only metadata over the reader's limits

Each picture has a pattern in which every row and column differs, sized so that rows end inside
a byte at the low depths. Names: TYPE-DEPTH[-trns][-adam7].png, damaged-*.png and hostile-*.png for
the rest; palette-*.png with --short-palettes, limit-*.png with --metadata-limits.
Only the standard library is used (zlib), so the files do not depend on another PNG encoder.
"""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 13, 11
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def sample(x, y, c, depth):
    """A value of `depth` bits for channel c of pixel (x, y)."""
    top = (1 << depth) - 1
    return (x * 7 + y * 13 + c * 29 + (x * y) % 5 * 31) * (1 if depth <= 8 else 257) % (top + 1)


def pack_row(values, depth):
    if depth == 8:
        return bytes(values)
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    out, bits, acc = bytearray(), 0, 0
    for v in values:
        acc = (acc << depth) | v
        bits += depth
        if bits == 8:
            out.append(acc)
            bits, acc = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def pixel_values(colour_type, depth, x, y):
    if colour_type == 3:
        return [sample(x, y, 0, depth) % (1 << depth)]
    return [sample(x, y, c, depth) for c in range(CHANNELS[colour_type])]


def scanlines(colour_type, depth, xs, ys):
    raw = bytearray()
    for n, y in enumerate(ys):
        values = []
        for x in xs:
            values += pixel_values(colour_type, depth, x, y)
        row = pack_row(values, depth)
        # Filters 0-4 in turn (Sub, Up, Average, Paeth on the raw bytes are left to a real
        # encoder: each row states filter 0 or, every third row, 2 (Up) with its own deltas).
        if n % 3 == 2 and n > 0:
            prev = previous
            raw += b"\x02" + bytes((row[i] - (prev[i] if i < len(prev) else 0)) & 0xFF for i in range(len(row)))
        else:
            raw += b"\x00" + row
        previous = row
    return bytes(raw)


def image_data(colour_type, depth, interlaced):
    if not interlaced:
        return scanlines(colour_type, depth, range(WIDTH), range(HEIGHT))
    data = b""
    for x0, y0, dx, dy in ADAM7:
        xs, ys = range(x0, WIDTH, dx), range(y0, HEIGHT, dy)
        if len(xs) and len(ys):
            data += scanlines(colour_type, depth, xs, ys)
    return data


def png(colour_type, depth, interlaced=False, trns=False, idat_parts=1, entries=None, alphas=None):
    """`entries` and `alphas` give a palette and a tRNS of other lengths than 2^depth and half of it."""
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, depth, colour_type, 0, 0, 1 if interlaced else 0))
    if colour_type == 3:
        count = entries or 1 << depth
        out += chunk(b"PLTE", bytes(v for i in range(count) for v in ((i * 37) % 256, (i * 91) % 256, 255 - i)))
        if trns:
            out += chunk(b"tRNS", bytes((i * 53) % 256 for i in range(alphas or count // 2 + 1)))
    elif trns and colour_type == 0:
        out += chunk(b"tRNS", struct.pack(">H", sample(3, 2, 0, depth)))
    elif trns and colour_type == 2:
        out += chunk(b"tRNS", struct.pack(">HHH", *[sample(3, 2, c, depth) for c in range(3)]))
    data = zlib.compress(image_data(colour_type, depth, interlaced), 9)
    step = -(-len(data) // idat_parts)
    for at in range(0, len(data), step):
        out += chunk(b"IDAT", data[at:at + step])
    return out + chunk(b"IEND", b"")


def bomb(width, height, chunk_size):
    """A black 8-bit grey picture: about 1000 bytes of image data for every megabyte of rows, in
    IDAT chunks of chunk_size bytes, the last one's CRC wrong. Only a decode that reaches the end
    of the image data finds it. The zlib stream repeats one deflate block of 50 rows: each ends
    with a full flush, after which the compressor starts afresh, so every block is alike."""
    unit = bytes((width + 1) * 50)
    deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = deflate.compress(unit) + deflate.flush(zlib.Z_FULL_FLUSH)
    total = len(unit) * (height // 50)
    # Adler-32 of zeros: the sum of the bytes stays 1, the sum of the sums grows by 1 a byte.
    adler = (total % 65521) << 16 | 1
    data = b"\x78\xda" + block * (height // 50) + deflate.flush(zlib.Z_FINISH) + struct.pack(">I", adler)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
    for at in range(0, len(data), chunk_size):
        out += chunk(b"IDAT", data[at:at + chunk_size])
    crc = len(out) - 4
    out = out[:crc] + bytes(b ^ 0x55 for b in out[crc:])
    return out + chunk(b"IEND", b"")


def short_palettes():
    """Palettes shorter than the indices reach (libspng makes those pixels opaque black, stb_image
    transparent black: kept apart from the fuzz seeds, which compare the two), one with a tRNS
    longer than its palette (not kept: every pixel opaque)."""
    return {"palette-short-8-trns": png(3, 8, trns=True, entries=40, alphas=7),
            "palette-short-4-trns-adam7": png(3, 4, True, True, 3, entries=5, alphas=3),
            "palette-short-2": png(3, 2, entries=3),
            "palette-long-trns-2": png(3, 2, trns=True, entries=3, alphas=4)}


def metadata_limits():
    """Metadata each of the PNG reader's limits refuses, in a picture of one grey pixel: an iCCP
    profile that inflates past the 16 MiB chunk limit, a zTXt text past the 8 MiB limit of an
    inflated text, 1001 texts (at most 1000 chunks of text or palettes are kept), and 56 MiB of
    inflated texts followed by 8 MiB of plain text (over the 64 MiB cache)."""
    def picture(metadata):
        header = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
        return header + b"".join(metadata) + chunk(b"IDAT", zlib.compress(b"\0\x80")) + chunk(b"IEND", b"")
    inflated_text = chunk(b"zTXt", b"k\0\0" + zlib.compress(bytes(8 << 20), 9))
    return {"limit-chunk": picture([chunk(b"iCCP", b"p\0\0" + zlib.compress(bytes((16 << 20) + 1), 9))]),
            "limit-text": picture([chunk(b"zTXt", b"k\0\0" + zlib.compress(bytes((8 << 20) + 1), 9))]),
            "limit-count": picture([chunk(b"tEXt", b"k\0t")] * 1001),
            "limit-cache": picture([inflated_text] * 7 + [chunk(b"tEXt", b"k\0" + bytes(8 << 20))])}


def fixtures():
    files = {}
    for colour_type, depths in DEPTHS.items():
        for depth in depths:
            for interlaced in (False, True):
                for trns in (False, True) if colour_type in (0, 2, 3) else (False,):
                    name = f"type{colour_type}-{depth}" + ("-trns" if trns else "") + ("-adam7" if interlaced else "")
                    files[name] = png(colour_type, depth, interlaced, trns, idat_parts=3 if interlaced else 1)
    whole = png(2, 8)
    # The image data's CRC changed: the data no longer matches it.
    idat = whole.index(b"IDAT")
    crc = bytearray(whole)
    crc[idat + 4 + struct.unpack(">I", whole[idat - 4:idat])[0]] ^= 0x55
    files["damaged-crc-idat"] = bytes(crc)
    # Cut inside the image data: libspng's stream ends before the rows do.
    files["damaged-cut"] = whole[: idat + 40]
    # No rows at all: the file ends behind IHDR.
    files["damaged-no-idat"] = whole[:33]
    # 200 MB of rows in a file of 200 kB.
    files["hostile-bomb"] = bomb(20000, 10000, 8192)
    return files


def main():
    sets = {"--short-palettes": short_palettes, "--metadata-limits": metadata_limits}
    chosen = sets.get(sys.argv[1])
    folder = sys.argv[2] if chosen else sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in (chosen() if chosen else fixtures()).items():
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
