#!/usr/bin/python3
"""The program's command line, run on generated files the way a user runs it.

Usage: cli_test.py CASE PROGRAM STB_PIXELS SOURCE_DIR
  picture_kinds  --headless --size auto on BMPs of 1 to 32 bits, bit fields, top-down and
                 run-length encoded: raw files whose pixels are the picture's
  back_to_bmp    raw files and BMPs converted to BMP read by stb_image as the same picture
  folder         -d DIR over 20 files, one of them damaged: the other 19 written, status 1
  own_size       -d DIR --format png over PNG, JPEG, GIF and BMP files, and INPUT OUTPUT runs, with
                 no display: every output at its input's size, no window, no key waited for
  fixed_size     --size WxH: the buffer of that size and one line on standard error for a picture
                 cut, padded or both (none with -q, none for an exact fit)
  failures       inputs and outputs that cannot work, and no display for a window asked for:
                 status 1, one line on standard error naming the file, no output file left behind
  no_window      in a build without the window only (BILDPUFFER_WINDOW=OFF): a window asked for,
                 with a display named or none, is one line saying the build has no window and
                 nothing written; --headless converts as in every build
  usage_errors   each kind of bad option or operand: status 2, one line on standard error
  output_kinds   --format raw names the kind for an OUTPUT without an extension; a 32-bit BMP
                 without an alpha mask becomes an opaque PNG; a 48-byte raw file whose header
                 claims a huge picture is refused from its header under a small memory limit
  jobs           one set of inputs, good and failing, with -j 1, -j 4 and the default: the same
                 files written byte for byte, the same standard output, standard error and status
  settings_not_taken_across_rights  a set-user-ID copy takes no BILDPUFFER_PRESENTATION
  libraries_not_steered_across_rights  under Xvfb: a set-user-ID copy run by nobody loads no
                 library that SDL_DYNAMIC_API names, headless or with its window; a plain copy does
  x_authority_across_rights  a set-user-ID copy run by nobody opens its window on a server that
                 wants a cookie with nobody's authority file, not with root's
  options        --help, --version, -q, "--" and "-", default size, --depth, --screenshot
  window         under Xvfb, --show with an OUTPUT: --no-wait ends by itself; otherwise a key ends
                 the wait
  manual_page    man --warnings finds nothing in doc/bildpuffer.1, which names every option and,
                 as --help does, every kind read and written and every extension written
  crash_order    the system calls of a save (seen by a preloaded shim, BP_SAVE_SHIM): every write
                 of the temporary, its sync, the rename over the target, the folder's sync
  standard_output  OUTPUT -, /dev/stdout and /proc/self/fd/1 as a stream: a pipe, a socket, a
                 file the shell opened (>> keeps what it held; two runs into one file keep both)
  jpeg_orient    a JPEG (ImageMagick's) with an EXIF orientation of a quarter turn: --size auto
                 gives the turned size and pixels, --no-orient the stored ones
  memory_limit   a PNG whose decoding needs more than --max-memory is refused with words naming
                 the option and converts under a larger limit; a PNG of one row of 2^28 pixels
                 is refused under the default limit
  killed_saves   SIGKILL (and now and then SIGTERM, SIGINT, SIGHUP, which leave no temporary) at
                 random moments of saves of a 4000 x 3000 BMP and raw file: the target is
                 always the whole old file or the whole new one
  failing_disk   -d over a, bad and c (and bad first) while syncfs fails and bad's own sync too
                 (the shim of crash_order): bad keeps its old output and is named, status 1; a
                 and c are new
  killed_batches SIGTERM at random moments of -j 2 and -j 4 runs over 200 small pictures: no
                 temporary stays, every output there is whole
  few_descriptors  -j 8 and -j 32 over 300 existing outputs with a limit of 64 open files: all
                 saved

Every case works in a fresh folder of its own; every wait is bounded.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import hashlib
import random
import resource
import signal
import socket
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pysupport"))
from font_table import read_font  # noqa: E402
from missing_tool import missing_tool  # noqa: E402

SKIP = 77
CONFIRMATION = "Bildpuffer erfolgreich gespeichert."
OPTIONS = ["--output-dir", "--jobs", "--format", "--size", "--max-pixels", "--max-memory", "--depth", "--screen", "--headless", "--show", "--no-wait",
           "--screenshot", "--quiet", "--help", "--version", "--no-orient"]

KINDS_READ = ["BMP", "PNG", "JPEG", "GIF", "raw image file"]
KINDS_WRITTEN = ["BMP (.bmp)", "PNG (.png)", "raw image files (.bsv)"]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# --- pictures ---------------------------------------------------------------------------------

def palette_colour(i):
    return ((i * 37 + 11) % 256, (i * 91 + 7) % 256, (i * 53 + 200) % 256)


def widen(value, bits):
    """A channel of `bits` bits to 8 by repeating its top bits, as BMP readers do."""
    v = value << (8 - bits)
    return v | (v >> bits)


def pack_row(bits, values):
    if bits < 8:
        acc, out = 0, bytearray()
        for i, v in enumerate(values):
            acc = (acc << bits) | v
            if (i + 1) * bits % 8 == 0:
                out.append(acc)
                acc = 0
        if len(values) * bits % 8:
            out.append(acc << (8 - len(values) * bits % 8))
    else:
        size = bits // 8
        out = b"".join(v.to_bytes(4, "little")[:size] for v in values)
    return bytes(out) + bytes(-len(out) % 4)


def rle_rows(bits, rows):
    """Runs of equal values, one end of line per row, the end of the picture after the last."""
    out = bytearray()
    for n, row in enumerate(reversed(rows)):
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            out += bytes((run, row[x] if bits == 8 else row[x] * 17))
            x += run
        out += bytes((0, 1 if n == len(rows) - 1 else 0))
    return bytes(out)


def bmp_file(bits, rows, palette=(), compression=0, masks=(), top_down=False):
    """A BMP with a 40-byte info header; rows are stored values, top row first."""
    width, height = len(rows[0]), len(rows)
    if compression in (1, 2):
        data = rle_rows(bits, rows)
    else:
        data = b"".join(pack_row(bits, r) for r in (rows if top_down else reversed(rows)))
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, compression, len(data),
                       2835, 2835, len(palette), 0)
    extra = b"".join(bytes((b, g, r, 0)) for r, g, b in palette) + b"".join(struct.pack("<I", m) for m in masks)
    offset = 14 + len(info) + len(extra)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + extra + data


def rgb24_rows(width, height, seed=0):
    return [[((x * 19 + seed) % 256) << 16 | ((y * 41 + seed) % 256) << 8 | (x * y + seed) % 256
             for x in range(width)] for y in range(height)]


def rgb24_picture(width, height, seed=0):
    """A 24-bit BMP and its pixels as (r, g, b) rows."""
    rows = rgb24_rows(width, height, seed)
    return bmp_file(24, rows), [[(v >> 16, (v >> 8) & 255, v & 255) for v in row] for row in rows]


def picture_kinds():
    """(name, file bytes, expected (r, g, b) rows) for every kind of BMP the reader takes."""
    w, h = 13, 7
    kinds = []

    def indexed(name, bits, compression=0, top_down=False):
        values = [[(x * 3 + y * 5) % (1 << bits) for x in range(w)] for y in range(h)]
        if compression:
            values = [[v if x % 4 else (v + 1) % (1 << bits) for x, v in enumerate(row)] for row in values]
            values = [[row[x - x % 3] for x in range(w)] for row in values]  # runs of three
        palette = [palette_colour(i) for i in range(1 << bits)]
        kinds.append((name, bmp_file(bits, values, palette, compression, top_down=top_down),
                      [[palette[v] for v in row] for row in values]))

    indexed("1 bit", 1)
    indexed("2 bits", 2)
    indexed("4 bits", 4)
    indexed("8 bits", 8)
    indexed("8 bits top-down", 8, top_down=True)
    indexed("4 bits run-length", 4, compression=2)
    indexed("8 bits run-length", 8, compression=1)

    fives = [[((x * 7) % 32, (y * 9 + x) % 32, (x + y * 3) % 32) for x in range(w)] for y in range(h)]
    kinds.append(("16 bits 5-5-5", bmp_file(16, [[r << 10 | g << 5 | b for r, g, b in row] for row in fives]),
                  [[(widen(r, 5), widen(g, 5), widen(b, 5)) for r, g, b in row] for row in fives]))
    sixes = [[(r, (g * 2 + 1) % 64, b) for r, g, b in row] for row in fives]
    kinds.append(("16 bits 5-6-5 bit fields",
                  bmp_file(16, [[r << 11 | g << 5 | b for r, g, b in row] for row in sixes], compression=3,
                           masks=(0xF800, 0x7E0, 0x1F)),
                  [[(widen(r, 5), widen(g, 6), widen(b, 5)) for r, g, b in row] for row in sixes]))
    file24, pixels24 = rgb24_picture(w, h)
    kinds.append(("24 bits", file24, pixels24))
    rows32 = rgb24_rows(w, h, seed=5)
    kinds.append(("32 bits top-down", bmp_file(32, [[0xFF000000 | v for v in row] for row in rows32], top_down=True),
                  [[(v >> 16, (v >> 8) & 255, v & 255) for v in row] for row in rows32]))
    return kinds


def read_raw(path):
    """A raw image file of a type-7 buffer: (bytes per pixel, width, height, rows of pixel bytes)."""
    data = open(path, "rb").read()
    check(data[0] == 0xFE, f"{path} does not start with 0xFE")
    length, kind, bpp, width, height, pitch = struct.unpack_from("<IIIIII", data, 1)
    check(len(data) == 5 + length, f"{path}: {len(data)} bytes behind a length of {length}")
    check(kind == 7 and pitch == (width * bpp + 15) & ~15 and length == 32 + height * pitch,
          f"{path}: header {kind, bpp, width, height, pitch} for a length of {length}")
    rows = [data[37 + y * pitch:37 + y * pitch + width * bpp] for y in range(height)]
    return bpp, width, height, rows


def rgba_rows(rows):
    """(r, g, b) rows as the bytes of a 4-byte buffer row: blue, green, red, alpha 255."""
    return [b"".join(bytes((b, g, r, 255)) for r, g, b in row) for row in rows]


def first_bad_row(got, want):
    for y, (g, w) in enumerate(zip(got, want)):
        if g != w:
            x = next(i for i in range(min(len(g), len(w)) + 1) if g[i:i + 1] != w[i:i + 1])
            return f"row {y} differs at byte {x}: {g[x:x + 8].hex()} instead of {w[x:x + 8].hex()}"
    return None if len(got) == len(want) else f"{len(got)} rows instead of {len(want)}"


# --- running the program ----------------------------------------------------------------------

class Run:
    def __init__(self, program, stb_pixels, source_dir):
        self.program, self.stb_pixels, self.source_dir = program, stb_pixels, source_dir
        self.dir = tempfile.mkdtemp(prefix="bildpuffer-cli-")

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return name

    def files(self):
        return sorted(os.listdir(self.dir))

    def clear(self):
        for name in self.files():
            path = self.path(name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)

    def env(self, display=None):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "BILDPUFFER_PRESENTATION")}
        if display:
            env["DISPLAY"] = display
        return env

    def run(self, *args, display=None):
        try:
            p = subprocess.run([self.program, *args], cwd=self.dir, env=self.env(display), stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure(f"bildpuffer {' '.join(args)} did not end within 60 s")
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")

    def converts(self, *args):
        code, out, err = self.run(*args)
        check(code == 0 and err == "", f"bildpuffer {' '.join(args)}: exit status {code}, standard error {err!r}")
        return out

    def stb(self, name):
        """The picture as stb_image decodes it: (width, height, rows of RGBA bytes)."""
        p = subprocess.run([self.stb_pixels, self.path(name)], capture_output=True, timeout=30)
        check(p.returncode == 0, f"stb_image cannot read {name}: {p.stderr.decode(errors='replace')}")
        head, _, data = p.stdout.partition(b"\n")
        width, height = map(int, head.split())
        return width, height, [data[y * width * 4:(y + 1) * width * 4] for y in range(height)]

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def one_line(err, *words):
    lines = err.splitlines()
    check(len(lines) == 1, f"standard error should be one line, is {err!r}")
    check(lines[0].startswith("bildpuffer: "), f"the line does not name the program: {lines[0]!r}")
    for word in words:
        check(word in lines[0], f"the line does not say {word!r}: {lines[0]!r}")


# --- cases ------------------------------------------------------------------------------------

def case_picture_kinds(r):
    for name, data, pixels in picture_kinds():
        r.write("in.bmp", data)
        out = r.converts("--headless", "--size", "auto", "in.bmp", "out.bsv")
        check(out == f"out.bsv: {CONFIRMATION}\n", f"{name}: standard output {out!r}")
        bpp, width, height, rows = read_raw(r.path("out.bsv"))
        check((bpp, width, height) == (4, len(pixels[0]), len(pixels)), f"{name}: buffer {bpp, width, height}")
        bad = first_bad_row(rows, rgba_rows(pixels))
        check(bad is None, f"{name}: {bad}")


def exif_orientation_segment(orientation):
    """An APP1 segment holding an EXIF block with only the orientation tag (big-endian)."""
    tiff = b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 1)
    tiff += struct.pack(">HHIHH", 0x112, 3, 1, orientation, 0) + struct.pack(">I", 0)
    body = b"Exif\x00\x00" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body


def case_jpeg_orient(r):
    p = subprocess.run([tool("convert"), "-size", "24x16", "gradient:red-blue", "-quality", "95", "jpg:-"],
                       capture_output=True)
    check(p.returncode == 0 and p.stdout[:2] == b"\xff\xd8", f"convert made no JPEG: {p.stderr!r}")
    r.write("stored.jpg", p.stdout)
    r.write("turned.jpg", p.stdout[:2] + exif_orientation_segment(6) + p.stdout[2:])
    r.converts("--headless", "-q", "--size", "auto", "stored.jpg", "stored.bsv")
    r.converts("--headless", "-q", "--size", "auto", "turned.jpg", "turned.bsv")
    r.converts("--headless", "-q", "--size", "auto", "--no-orient", "turned.jpg", "kept.bsv")
    _, sw, sh, stored = read_raw(r.path("stored.bsv"))
    _, tw, th, turned = read_raw(r.path("turned.bsv"))
    _, kw, kh, kept = read_raw(r.path("kept.bsv"))
    check((sw, sh, tw, th, kw, kh) == (24, 16, 16, 24, 24, 16), f"sizes {(sw, sh)}, {(tw, th)}, {(kw, kh)}")
    check(kept == stored, "--no-orient did not keep the stored rows")
    # A quarter turn clockwise: the stored left column is the top row, read from the bottom up.
    for x in range(16):
        check(turned[0][4 * x:4 * x + 4] == stored[15 - x][0:4], f"turned top row differs at {x}")
    for y in range(24):
        check(turned[y][0:4] == stored[15][4 * y:4 * y + 4], f"turned left column differs at {y}")


def grey_png(width, height, rows):
    """A grey PNG of 8 bits, all black, with `rows` of its rows present."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    data = zlib.compress(bytes((width + 1) * rows))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def case_memory_limit(r):
    # Its rows are 100000 pixels wide: the decoder's own take some 600 KiB, the buffer apart.
    r.write("wide.png", grey_png(100000, 4, 4))
    r.write("row.png", grey_png(1 << 28, 1, 0))
    for args, name, words in [
        (["--max-memory", "300K", "wide.png", "out.bsv"], "wide.png", "over the 300 KiB limit (see --max-memory)"),
        (["--max-memory", "300000", "wide.png", "out.bsv"], "wide.png", "over the 292.9 KiB limit (see --max-memory)"),
        (["row.png", "out.bsv"], "row.png", "of memory to decode, over the 1 GiB limit (see --max-memory)"),
    ]:
        code, out, err = r.run("--headless", *args)
        check(code == 1 and out == "", f"{args}: exit status {code}, standard output {out!r}")
        one_line(err, name, words)
        check(not os.path.exists(r.path("out.bsv")), f"{args}: an output was written")
    r.converts("--headless", "-q", "--max-memory", "2M", "wide.png", "out.bsv")


def case_back_to_bmp(r):
    # (name, input, conversions in order, the picture stb_image must read from the last output)
    file24, pixels24 = rgb24_picture(13, 7)
    palette = [palette_colour(i) for i in range(256)]
    values8 = [[(x * 11 + y) % 256 for x in range(9)] for y in range(5)]
    table = [
        ("raw file back to BMP", file24,
         [["--size", "auto", "in.bmp", "mid.bsv"], ["--size", "auto", "mid.bsv", "out.bmp"]], pixels24),
        ("BMP to BMP, upper-case name", file24, [["--size", "auto", "in.bmp", "out.BMP"]], pixels24),
        ("8 bits per pixel with its palette", bmp_file(8, values8, palette),
         [["--depth", "8", "--size", "auto", "in.bmp", "out.bmp"]], [[palette[v] for v in row] for row in values8]),
    ]
    for name, data, steps, pixels in table:
        r.write("in.bmp", data)
        for step in steps:
            r.converts("--headless", "-q", *step)
        last = steps[-1][-1]
        check(open(r.path(last), "rb").read(2) == b"BM", f"{name}: {last} is no BMP file")
        width, height, rows = r.stb(last)
        check((width, height) == (len(pixels[0]), len(pixels)), f"{name}: stb_image reads {width} x {height}")
        want = [b"".join(bytes((red, g, b, 255)) for red, g, b in row) for row in pixels]
        bad = first_bad_row(rows, want)
        check(bad is None, f"{name}: {bad}")
        r.clear()


def case_folder(r):
    names = [f"pic{i:02}.bmp" for i in range(20)]
    for i, name in enumerate(names):
        r.write(name, rgb24_picture(i + 1, i % 5 + 1, seed=i)[0])
    r.write(names[7], rgb24_picture(8, 3)[0][:60])  # the pixel rows are cut off
    os.mkdir(r.path("out"))
    code, out, err = r.run("--headless", "--size", "auto", "-d", "out", *names)
    check(code == 1, f"exit status {code}")
    one_line(err, "cannot load", names[7])
    written = sorted(os.listdir(r.path("out")))
    check(written == [n.replace(".bmp", ".bsv") for n in names if n != names[7]], f"outputs: {written}")
    check(out.splitlines() == [f"out/{n}: {CONFIRMATION}" for n in written], f"standard output {out!r}")
    for i, name in enumerate(names):
        if i != 7:
            _, width, height, _ = read_raw(r.path("out/" + name.replace(".bmp", ".bsv")))
            check((width, height) == (i + 1, i % 5 + 1), f"{name}: {width} x {height}")


def png_size(path):
    """A PNG's width and height from its IHDR chunk."""
    data = open(path, "rb").read(24)
    check(data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", f"{path} is no PNG file")
    return struct.unpack(">II", data[16:24])


def magick(r, name, width, height, kind):
    """A picture of `kind` (jpg, gif) made by ImageMagick."""
    if not tool("convert"):
        missing_tool("convert")
    p = subprocess.run([tool("convert"), "-size", f"{width}x{height}", "gradient:red-blue", f"{kind}:-"],
                       capture_output=True, timeout=60)
    check(p.returncode == 0 and p.stdout, f"convert made no {kind}: {p.stderr!r}")
    return r.write(name, p.stdout)


def run_without_input(r, *args):
    """Runs with no display and a standard input that stays open and silent, so that a key wait
    would never end: (exit status, standard output, standard error)."""
    read_end, write_end = os.pipe()
    try:
        p = subprocess.run([r.program, *args], cwd=r.dir, env=r.env(), stdin=read_end, capture_output=True,
                           timeout=30)
    except subprocess.TimeoutExpired:
        raise Failure(f"bildpuffer {' '.join(args)} waited (for a key?) more than 30 s")
    finally:
        os.close(read_end)
        os.close(write_end)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def case_own_size(r):
    """A run that names where its outputs go needs no window, no display and no key, and every
    picture keeps its own size."""
    os.mkdir(r.path("pics"))
    sizes = {"pics/a.bmp": (13, 7), "pics/b.png": (1023, 3), "pics/c.jpg": (40, 90), "pics/d.gif": (17, 29),
             "pics/e.bmp": (900, 700)}
    r.write("pics/a.bmp", rgb24_picture(13, 7)[0])
    r.write("pics/b.png", grey_png(1023, 3, 3))
    magick(r, "pics/c.jpg", 40, 90, "jpg")
    magick(r, "pics/d.gif", 17, 29, "gif")
    r.write("pics/e.bmp", big_bmp(900, 700, 3))
    # The folder and the one above it do not exist yet: the run makes them.
    inputs = sorted("pics/" + n for n in os.listdir(r.path("pics")))
    code, out, err = run_without_input(r, "-d", "out/png", "--format", "png", *inputs)
    check((code, err) == (0, ""), f"-d out/png --format png: exit status {code}, standard error {err!r}")
    stems = [os.path.splitext(os.path.basename(n))[0] for n in inputs]
    check(out.splitlines() == [f"out/png/{s}.png: {CONFIRMATION}" for s in stems], f"standard output {out!r}")
    for name, stem in zip(inputs, stems):
        got = png_size(r.path(f"out/png/{stem}.png"))
        check(got == sizes[name], f"{name} of {sizes[name]} gave a PNG of {got}")
    # A folder that cannot be made (a part of it is a file) is one line, and nothing is converted.
    code, out, err = run_without_input(r, "-d", "pics/a.bmp/out", *inputs)
    check((code, out) == (1, ""), f"-d under a file: exit status {code}, standard output {out!r}")
    one_line(err, "bildpuffer: cannot make the folder pics/a.bmp/out: not a directory")

    # INPUT OUTPUT, to each kind of output: the picture's own size, without a window or a key.
    for output in ("big.bsv", "big.bmp", "big.png"):
        code, out, err = run_without_input(r, "pics/e.bmp", output)
        check((code, out, err) == (0, f"{output}: {CONFIRMATION}\n", ""),
              f"e.bmp {output}: exit status {code}, {out!r}, {err!r}")
    check(read_raw(r.path("big.bsv"))[1:3] == (900, 700), "big.bsv is not 900 x 700")
    check(r.stb("big.bmp")[:2] == (900, 700), "big.bmp is not 900 x 700")
    check(png_size(r.path("big.png")) == (900, 700), "big.png is not 900 x 700")


def case_fixed_size(r):
    r.write("wide.bmp", rgb24_picture(30, 10)[0])
    # (what, --size, options, picture, the line on standard error or None)
    table = [
        ("padded", "40x20", [], "wide.bmp", "bildpuffer: wide.bmp: the 30 x 10 picture is padded to the 40 x 20 buffer"),
        ("cut", "20x5", [], "wide.bmp", "bildpuffer: wide.bmp: the 30 x 10 picture is cut to the 20 x 5 buffer"),
        ("cut in width, padded in height", "20x40", [], "wide.bmp",
         "bildpuffer: wide.bmp: the 30 x 10 picture is cut in width and padded in height to the 20 x 40 buffer"),
        ("padded in width, cut in height", "50x4", [], "wide.bmp",
         "bildpuffer: wide.bmp: the 30 x 10 picture is padded in width and cut in height to the 50 x 4 buffer"),
        ("an exact fit", "30x10", [], "wide.bmp", None),
        ("quiet", "40x20", ["-q"], "wide.bmp", None),
    ]
    for what, size, options, picture, line in table:
        code, out, err = r.run("--size", size, *options, picture, "out.bsv")
        check(code == 0, f"{what}: exit status {code}, {err!r}")
        check(err == (line + "\n" if line else ""), f"{what}: standard error {err!r}")
        width, height = map(int, size.split("x"))
        check(read_raw(r.path("out.bsv"))[1:3] == (width, height), f"{what}: the buffer is not {size}")
    # A raw file's stored header takes a larger buffer over: its own size, nothing cut or padded.
    r.converts("--size", "30x10", "wide.bmp", "wide.bsv")
    code, out, err = r.run("--size", "40x20", "wide.bsv", "out.bsv")
    check((code, err) == (0, "") and read_raw(r.path("out.bsv"))[1:3] == (30, 10),
          f"raw file: exit status {code}, standard error {err!r}")
    # The line names the input as messages do; -d runs tell it for each picture, in input order.
    r.write("tall.bmp", rgb24_picture(5, 50)[0])
    os.mkdir(r.path("out"))
    code, out, err = r.run("--size", "30x10", "-j", "2", "-d", "out", "tall.bmp", "wide.bmp", "tall.bmp")
    check(code == 1 and err.splitlines()[0] ==
          "bildpuffer: tall.bmp: the 5 x 50 picture is padded in width and cut in height to the 30 x 10 buffer" and
          len(err.splitlines()) == 2 and "written from" in err, f"-d: exit status {code}, standard error {err!r}")


def case_batch_reuse(r):
    """Pictures after a larger one in the same run give the bytes they give alone: no pixel of
    the buffer before shows where a picture does not reach."""
    big = bmp_file(24, [[(x * 7 + y * 3) % 256 << 16 | (x + y) % 256 << 8 | 0x5A for x in range(1000)]
                        for y in range(700)])
    r.write("big.bmp", big)
    r.write("cut.bmp", big[:len(big) // 2])
    shutil.copy(os.path.join(r.source_dir, "app", "beispiel.bmp"), r.path("small.bmp"))
    r.write("odd.bmp", rgb24_picture(301, 199, seed=3)[0])
    # (options, inputs in order; the last is compared with a run of its own)
    table = [
        (["--size", "900x650"], ["big.bmp", "small.bmp"]),
        (["--size", "900x650"], ["big.bmp", "cut.bmp", "small.bmp"]),
        (["--size", "auto", "--depth", "16"], ["big.bmp", "odd.bmp"]),
        (["--size", "auto", "--format", "bmp"], ["big.bmp", "small.bmp"]),
    ]
    for options, inputs in table:
        os.mkdir(r.path("batch"))
        os.mkdir(r.path("alone"))
        r.run("--headless", "-q", *options, "-d", "batch", *inputs)
        r.converts("--headless", "-q", *options, "-d", "alone", inputs[-1])
        name = os.listdir(r.path("alone"))[0]
        check(open(r.path("batch/" + name), "rb").read() == open(r.path("alone/" + name), "rb").read(),
              f"{' '.join(options)} {' '.join(inputs)}: {name} differs from the run of its own")
        shutil.rmtree(r.path("batch"))
        shutil.rmtree(r.path("alone"))


FIFO = object()  # a file to make as a named pipe with no writer


class Link:
    """A symbolic link to make, pointing at `target`."""

    def __init__(self, target):
        self.target = target


def case_failures(r):
    good = rgb24_picture(20, 20)[0]
    huge_raw = b"\xFE" + struct.pack("<I", 32) + struct.pack("<IIIII", 7, 4, 100000, 100000, 400000) + bytes(12)
    # (name, files to make (they must stay as made, and no other file may appear), arguments,
    # words the line on standard error says)
    table = [
        ("missing input", {}, ["missing.bmp"], "missing.bmp", "no such file or directory"),
        ("empty input", {"empty.bmp": b""}, ["empty.bmp"], "empty.bmp", "an empty file"),
        ("truncated BMP", {"cut.bmp": good[:54 + 200]}, ["cut.bmp"], "cut.bmp"),
        ("BMP header cut short", {"cut.bmp": good[:30]}, ["cut.bmp"], "cut.bmp"),
        ("not a picture", {"notes.txt": b"hello, world\n"}, ["notes.txt"], "notes.txt", "neither a BMP nor a raw"),
        ("a folder", {}, ["."], "cannot load .", "is a directory"),
        ("more pixels than --max-pixels", {"big.bmp": good}, ["--max-pixels", "399", "big.bmp"], "big.bmp",
         "--max-pixels"),
        ("raw file stating 10^10 pixels", {"huge.bsv": huge_raw}, ["--size", "auto", "huge.bsv", "out.bsv"],
         "huge.bsv", "raw image header of 100000 x 100000 pixels describes more than its 32 bytes"),
        ("output in a missing folder", {"pic.bmp": good}, ["pic.bmp", "no/such/folder/out.bsv"],
         "cannot save no/such/folder/out.bsv", "no such file or directory"),
        ("-d into a folder under a file", {"pic.bmp": good}, ["-d", "pic.bmp/out", "pic.bmp"],
         "cannot make the folder pic.bmp/out", "not a directory"),
        ("a FIFO as input", {"fifo": FIFO}, ["fifo"], "cannot load fifo", "not a regular file"),
        ("output named after the input is the input", {"pic.bmp": good}, ["--format", "bmp", "pic.bmp"], "pic.bmp"),
        ("OUTPUT is the INPUT", {"pic.bmp": good}, ["pic.bmp", "pic.bmp"], "cannot save pic.bmp", "the input itself"),
        ("OUTPUT is the INPUT by another name", {"pic.bmp": good}, ["pic.bmp", "./pic.bmp"], "./pic.bmp",
         "the input itself"),
        ("OUTPUT is a link to the INPUT", {"pic.bmp": good, "link.bmp": Link("pic.bmp")}, ["pic.bmp", "link.bmp"],
         "cannot save link.bmp", "the input itself"),
        ("a name that would drive the terminal", {}, ["x\x1b]0;title\x07\x1b[2J.bmp"],
         "cannot load $'x\\033]0;title\\007\\033[2J.bmp'", "no such file or directory"),
        ("a name that shows reversed", {}, ["x\u202egpj.bmp"], "cannot load $'x\\342\\200\\256gpj.bmp'",
         "no such file or directory"),
        ("a name with isolates and marks", {}, ["a\u2066b\u2069c\u200fd\u061ce.bmp"],
         "cannot load $'a\\342\\201\\246b\\342\\201\\251c\\342\\200\\217d\\330\\234e.bmp'",
         "no such file or directory"),
        ("an empty INPUT", {}, [""], "cannot load '':", "the file name is empty"),
        ("OUTPUT dir/ for a missing folder", {"pic.bmp": good}, ["--format", "raw", "pic.bmp", "nowhere/"],
         "cannot save nowhere/:",
         "no such file or directory"),
        ("OUTPUT file/ for a file", {"pic.bmp": good}, ["--format", "raw", "pic.bmp", "pic.bmp/"],
         "cannot save pic.bmp/:",
         "not a directory"),
        ("failed load keeps the old output", {"cut.bmp": good[:100], "out.bsv": b"older output"},
         ["cut.bmp", "out.bsv"], "cut.bmp"),
    ]
    for name, made, args, *words in table:
        r.clear()
        for f, data in made.items():
            if data is FIFO:
                os.mkfifo(r.path(f))
            elif isinstance(data, Link):
                os.symlink(data.target, r.path(f))
            else:
                r.write(f, data)
        code, out, err = r.run("--headless", *args)
        check(code == 1, f"{name}: exit status {code}, standard error {err!r}")
        check(out == "", f"{name}: standard output {out!r}")
        check("\x1b" not in err and "\x07" not in err, f"{name}: control characters on standard error {err!r}")
        try:
            one_line(err, *words)
        except Failure as f:
            raise Failure(f"{name}: {f}")
        check(r.files() == sorted(made), f"{name}: files afterwards {r.files()}")
        for f, data in made.items():
            if isinstance(data, Link):
                check(os.readlink(r.path(f)) == data.target, f"{name}: the link {f} was changed")
            elif data is not FIFO:
                check(open(r.path(f), "rb").read() == data, f"{name}: {f} was changed")

    # A screenshot onto an input is refused; the conversion itself goes on.
    r.clear()
    r.write("pic.bmp", good)
    code, out, err = r.run("--headless", "-q", "--screenshot", "pic.bmp", "pic.bmp", "out.bsv")
    check(code == 1 and out == "", f"screenshot onto the input: exit status {code}, standard output {out!r}")
    one_line(err, "cannot save pic.bmp", "an input itself")
    check(open(r.path("pic.bmp"), "rb").read() == good, "screenshot onto the input: the input was changed")
    check(r.files() == ["out.bsv", "pic.bmp"], f"screenshot onto the input: files afterwards {r.files()}")

    # A window asked for (INPUT alone, or --show) without a display: told in one line, nothing
    # written.
    for args, words in ((["pic.bmp"], "--headless"), (["--show", "pic.bmp", "out.bsv"], "without --show")):
        r.clear()
        r.write("pic.bmp", good)
        code, out, err = r.run(*args)
        check(code == 1 and out == "", f"no display, {args}: exit status {code}, standard output {out!r}")
        one_line(err, "display", words)
        check(r.files() == ["pic.bmp"], f"no display, {args}: files afterwards {r.files()}")


def case_no_window(r):
    file24, pixels24 = rgb24_picture(13, 7)
    for args, words in ((["pic.bmp"], "--headless"), (["--show", "pic.bmp", "out.bmp"], "without --show")):
        for display in (None, ":0"):
            r.clear()
            r.write("pic.bmp", file24)
            code, out, err = r.run(*args, display=display)
            check(code == 1 and out == "", f"{args}, DISPLAY {display}: exit status {code}, standard output {out!r}")
            one_line(err, "no window can open: this build of the library has no window", words)
            check(r.files() == ["pic.bmp"], f"{args}, DISPLAY {display}: files afterwards {r.files()}")
    r.converts("--headless", "-q", "pic.bmp", "out.bmp")
    width, height, rows = r.stb("out.bmp")
    check((width, height) == (13, 7), f"--headless: stb_image reads {width} x {height}")
    want = [b"".join(bytes((red, g, b, 255)) for red, g, b in row) for row in pixels24]
    bad = first_bad_row(rows, want)
    check(bad is None, f"--headless: {bad}")


def case_standard_output(r):
    """OUTPUT - writes the raw file to standard output as a stream, as /dev/stdout and
    /proc/self/fd/1 named as OUTPUT do: through a pipe or a socket, and into the file the shell
    opened where its offset stands, which stays the same file: after the lines `>>` keeps, and
    one run after the other in `{ a -; b -; } > two`."""
    r.write("pic.bmp", rgb24_picture(20, 10)[0])
    r.write("other.bmp", rgb24_picture(7, 5, seed=3)[0])
    r.converts("--headless", "-q", "--size", "auto", "pic.bmp", "want.bsv")
    r.converts("--headless", "-q", "--size", "auto", "other.bmp", "other.bsv")
    want, other = (open(r.path(name), "rb").read() for name in ("want.bsv", "other.bsv"))
    args = [r.program, "--headless", "--size", "auto", "pic.bmp", "-"]

    def run(stdout, *args):
        return subprocess.run(args, cwd=r.dir, env=r.env(), stdin=subprocess.DEVNULL, stdout=stdout,
                              stderr=subprocess.PIPE, timeout=60)

    p = run(subprocess.PIPE, *args)
    check(p.returncode == 0 and p.stdout == want, f"through a pipe: exit status {p.returncode}, {len(p.stdout)} bytes")
    check(p.stderr == f"standard output: {CONFIRMATION}\n".encode(), f"through a pipe: standard error {p.stderr!r}")

    r.write("shell.bsv", b"older content")
    os.link(r.path("shell.bsv"), r.path("other-name.bsv"))
    with open(r.path("shell.bsv"), "wb") as out:
        p = run(out, *args)
    check(p.returncode == 0, f"into a file: exit status {p.returncode}, {p.stderr!r}")
    check(open(r.path("other-name.bsv"), "rb").read() == want, "into a file: the file the shell opened was replaced")
    check(r.files() == ["other-name.bsv", "other.bmp", "other.bsv", "pic.bmp", "shell.bsv", "want.bsv"],
          f"into a file: files {r.files()}")

    for name in ("-", "/dev/stdout", "/proc/self/fd/1"):
        r.write("log", b"earlier lines\n")
        with open(r.path("log"), "ab") as out:
            # A name without an extension needs the kind named; "-" is raw by itself.
            p = run(out, *args[:-1], "-q", *([] if name == "-" else ["--format", "raw"]), name)
        got = open(r.path("log"), "rb").read()
        check(p.returncode == 0 and got == b"earlier lines\n" + want,
              f">> log with OUTPUT {name}: exit status {p.returncode}, {p.stderr!r}, the log holds {len(got)} bytes, "
              f"begins {got[:16]!r}")

    both = '{ "$0" --headless -q --size auto pic.bmp -; "$0" --headless -q --size auto other.bmp -; } > two'
    p = subprocess.run(["sh", "-c", both, r.program], cwd=r.dir, env=r.env(), stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60)
    got = open(r.path("two"), "rb").read()
    check(p.returncode == 0 and got == want + other,
          f"{{ a -; b -; }} > two: exit status {p.returncode}, {p.stderr!r}, {len(got)} bytes of "
          f"{len(want) + len(other)}")

    ours, theirs = socket.socketpair()
    with ours, theirs:
        p = run(theirs.fileno(), *args)
        theirs.close()
        got = b""
        while chunk := ours.recv(65536):
            got += chunk
    check(p.returncode == 0 and got == want, f"into a socket: exit status {p.returncode}, {p.stderr!r}, {len(got)} bytes")


def need_set_user_id():
    """Skips the case where a set-user-ID copy of the program would not take its owner's rights."""
    if os.geteuid() != 0:
        print("skipped: making a set-user-ID program of another user needs root")
        sys.exit(SKIP)
    with open("/proc/self/status") as status:
        tracer = next((line.split()[1] for line in status if line.startswith("TracerPid:")), "0")
    if tracer != "0":
        # The kernel runs a traced program with its caller's rights (scripts/test traces the plain
        # build's tests); the sanitizer builds run this case untraced.
        print("skipped: set-user-ID takes no effect under a tracer")
        sys.exit(SKIP)


def case_settings_not_taken_across_rights(r):
    """A copy of the program that runs set-user-ID takes no settings from its caller's
    environment: BILDPUFFER_PRESENTATION=headless does not make it skip the window."""
    need_set_user_id()
    os.chmod(r.dir, 0o755)
    r.write("pic.bmp", rgb24_picture(4, 4)[0])
    os.chmod(r.path("pic.bmp"), 0o644)
    os.mkdir(r.path("out"), 0o777)
    shutil.copy(r.program, r.path("program"))
    env = dict(r.env(), BILDPUFFER_PRESENTATION="headless")
    # INPUT alone asks for the window; its output lands in the folder that nobody may write.
    shutil.copy(r.path("pic.bmp"), r.path("out/pic.bmp"))
    table = [("plain", 0o755, 0, ""), ("set-user-ID nobody", 0o4755, 1, "no window can open")]
    for name, mode, status, words in table:
        os.chown(r.path("program"), 65534, 65534)
        os.chmod(r.path("program"), mode)
        p = subprocess.run([r.path("program"), "-q", "out/pic.bmp"], cwd=r.dir, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        err = p.stderr.decode(errors="replace")
        check(p.returncode == status and words in err, f"{name}: exit status {p.returncode}, {err!r}")


def set_user_id_root_copy(r):
    """A root-owned copy of the program in r.dir and a folder "work" that user nobody may write,
    holding pic.bmp; returns their paths."""
    os.chmod(r.dir, 0o755)
    work = r.path("work")
    os.mkdir(work)
    os.chmod(work, 0o777)
    with open(os.path.join(work, "pic.bmp"), "wb") as f:
        f.write(rgb24_picture(4, 4)[0])
    os.chmod(os.path.join(work, "pic.bmp"), 0o644)
    shutil.copy(r.program, r.path("program"))
    os.chown(r.path("program"), 0, 0)
    return r.path("program"), work


def run_as_nobody(program, args, work, env):
    return subprocess.run([program, *args], cwd=work, env=env, user=65534, group=65534, extra_groups=[],
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)


def case_libraries_not_steered_across_rights(r):
    """User nobody runs a set-user-ID root copy of the program with SDL_DYNAMIC_API naming a
    library (BP_NAMED_LIBRARY) that leaves a marker file when it is loaded: neither headless nor
    with its window does the copy load it. The same copy without set-user-ID does, so the variable
    does reach SDL and only other rights clear it."""
    need_set_user_id()
    display = os.environ.get("DISPLAY")
    if not display:
        print("skipped: no X server (tests/window/with_xvfb.sh starts one)")
        sys.exit(SKIP)
    program, work = set_user_id_root_copy(r)
    library = r.path("named.so")
    shutil.copy(os.environ["BP_NAMED_LIBRARY"], library)
    os.chmod(library, 0o644)
    marker = os.path.join(work, "named-library-loaded")
    env = dict(r.env(display), SDL_DYNAMIC_API=library)
    table = [("set-user-ID root, headless", 0o4755, ["--headless"], False),
             ("set-user-ID root, window", 0o4755, ["--show"], False),
             ("plain, window", 0o755, ["--show"], True)]
    for name, mode, options, loads in table:
        os.chmod(program, mode)
        for left in (marker, os.path.join(work, "out.bsv")):
            if os.path.exists(left):
                os.remove(left)
        p = run_as_nobody(program, ["-q", "--no-wait", *options, "pic.bmp", "out.bsv"], work, env)
        err = p.stderr.decode(errors="replace")
        check(p.returncode == 0 and os.path.exists(os.path.join(work, "out.bsv")),
              f"{name}: exit status {p.returncode}, {err!r}")
        check(os.path.exists(marker) == loads,
              f"{name}: the library SDL_DYNAMIC_API names was {'' if loads else 'not '}expected to load, {err!r}")


def start_x_server(work):
    """An X server that lets in only clients with the cookie of the authority file it writes;
    returns (process, display, authority file). Stop the process when done."""
    authority = os.path.join(work, "server.auth")
    cookie = os.urandom(16).hex()
    open(authority, "wb").close()
    os.chmod(authority, 0o600)
    read_end, write_end = os.pipe()
    server = subprocess.Popen([tool("Xvfb"), "-displayfd", str(write_end), "-auth", authority, "-screen", "0",
                               "1024x768x24", "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = ":" + f.readline().strip()
    check(display != ":", "Xvfb reported no display")
    subprocess.run([tool("xauth"), "-f", authority, "add", display, ".", cookie], check=True, capture_output=True,
                   timeout=30)
    return server, display, authority


def case_x_authority_across_rights(r):
    """User nobody runs a set-user-ID root copy of the program on an X server that wants a
    cookie. The window opens with nobody's own authority file (XAUTHORITY, or HOME's
    .Xauthority), but not with root's: the copy hands no other user's cookie to a server its caller
    chose."""
    need_set_user_id()
    for name in ("Xvfb", "xauth"):
        if not tool(name):
            missing_tool(name)
    program, work = set_user_id_root_copy(r)
    os.chmod(program, 0o4755)
    server, display, root_file = start_x_server(r.dir)
    try:
        home = os.path.join(work, "home")
        os.mkdir(home)
        own_file = os.path.join(home, ".Xauthority")
        shutil.copy(root_file, own_file)
        os.chown(home, 65534, 65534)
        os.chown(own_file, 65534, 65534)
        env = {k: v for k, v in r.env(display).items() if k not in ("XAUTHORITY", "HOME")}
        table = [("nobody's XAUTHORITY", {"XAUTHORITY": own_file}, 0),
                 ("nobody's HOME", {"HOME": home}, 0),
                 ("root's XAUTHORITY", {"XAUTHORITY": root_file, "HOME": home}, 1)]
        for name, settings, status in table:
            p = run_as_nobody(program, ["-q", "--no-wait", "--show", "pic.bmp", "out.bsv"], work, dict(env, **settings))
            err = p.stderr.decode(errors="replace")
            check(p.returncode == status and (status == 0) == ("no window can open" not in err),
                  f"{name}: exit status {p.returncode}, {err!r}")
    finally:
        server.terminate()
        server.wait(timeout=30)

def case_usage_errors(r):
    r.write("pic.bmp", rgb24_picture(4, 4)[0])
    table = [
        (["--bogus", "pic.bmp"], "unknown option '--bogus'"),
        (["-x", "pic.bmp"], "unknown option '-x'"),
        (["--s", "1x1", "pic.bmp"], "ambiguous option '--s'"),
        (["--headless=yes", "pic.bmp"], "'--headless' takes no value"),
        (["pic.bmp", "--size"], "'--size' needs a value"),
        (["pic.bmp", "-d"], "'-d' needs a value"),
        (["--size", "0x5", "pic.bmp"], "'0x5'"),
        (["--size", "640", "pic.bmp"], "'640'"),
        (["--size", "-3x4", "pic.bmp"], "'-3x4'"),
        (["--size", "99999999999x2", "pic.bmp"], "'99999999999x2'"),
        (["--screen", "800x", "pic.bmp"], "'800x'"),
        (["--depth", "24", "pic.bmp"], "--depth takes 8, 16 or 32"),
        (["--format", "gif", "pic.bmp"], "--format takes bsv, bmp, png or raw, not 'gif'"),
        (["--max-pixels", "ten", "pic.bmp"], "--max-pixels takes a positive number"),
        (["--max-memory", "0", "pic.bmp"], "--max-memory takes a positive number of bytes"),
        (["--max-memory", "1X", "pic.bmp"], "not '1X'"),
        (["--max-memory", "9999999999G", "pic.bmp"], "not '9999999999G'"),
        (["--size", "20000x20000", "pic.bmp"], "--max-pixels"),
        (["--max-pixels", "100", "--screen", "20x20", "pic.bmp"], "--screen 20x20"),
        (["-d", "", "pic.bmp"], "-d needs a folder"),
        (["--screenshot=", "pic.bmp"], "--screenshot needs a file name"),
        (["--headless", "-q"], "no INPUT"),
        (["--show", "--headless", "pic.bmp", "out.bsv"], "--show asks for a window, --headless for none"),
        (["pic.bmp", "a.bsv", "b.bsv"], "-d DIR"),
        (["pic.bmp", "out"], "OUTPUT out has no extension"),
        (["--screenshot", "shot", "pic.bmp", "out.bmp"], "--screenshot shot has no extension"),
        (["--screenshot", "shot.gif", "pic.bmp", "out.bmp"], "cannot write a .gif file"),
        (["pic.bmp", ""], "OUTPUT needs a file name"),
        (["--size", "1\x1bx2", "pic.bmp"], "not $'1\\033x2'"),
        (["--size", "", "pic.bmp"], "or auto, not ''"),
    ]
    written = "the kinds written are BMP (.bmp), PNG (.png) and raw image files (.bsv)"
    for extension in ("jpg", "tif", "webp", "xyz", "JPG"):
        table.append((["pic.bmp", "out." + extension], f"cannot write a .{extension} file: {written}"))
    for args, words in table:
        code, out, err = r.run(*args)
        check(code == 2 and out == "", f"{args}: exit status {code}, standard output {out!r}")
        try:
            one_line(err, words, "--help")
        except Failure as f:
            raise Failure(f"{args}: {f}")
        check(r.files() == ["pic.bmp"], f"{args}: files afterwards {r.files()}")


def case_output_kinds(r):
    r.write("pic.bmp", rgb24_picture(6, 4)[0])
    r.converts("--headless", "-q", "--size", "auto", "pic.bmp", "want.bsv")
    r.converts("--headless", "-q", "--size", "auto", "--format", "raw", "pic.bmp", "out")
    check(open(r.path("out"), "rb").read() == open(r.path("want.bsv"), "rb").read(), "--format raw out: not raw")
    r.converts("--headless", "-q", "--size", "auto", "--format", "png", "pic.bmp", "picture")
    check(open(r.path("picture"), "rb").read()[:8] == b"\x89PNG\r\n\x1a\n", "--format png picture: not a PNG")

    # 32 bits, BI_RGB, every fourth byte 0: padding, not alpha.
    width, height = 3, 2
    data = bytes([10, 20, 30, 0]) * (width * height)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 32, 0, len(data), 2835, 2835, 0, 0)
    r.write("rgb32.bmp", b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54) + info + data)
    r.converts("--headless", "-q", "--size", "auto", "rgb32.bmp", "rgb32.png")
    _, _, rows = r.stb("rgb32.png")
    check(all(row[3::4] == b"\xff" * width for row in rows), f"32-bit BMP without alpha: PNG alpha {rows[0][3::4]!r}")

    # 48 bytes whose header claims 11500 x 11500 4-byte pixels (529 MB, within --max-pixels): refused
    # from the header, before a buffer of that size is made and filled. The peak resident size shows
    # it (an address-space limit would stop the sanitizers' own reservations first).
    huge = b"\xFE" + struct.pack("<I", 43) + struct.pack("<IIIII", 7, 4, 11500, 11500, 46000) + bytes(23)
    r.write("huge.bsv", huge)
    p = subprocess.run([r.program, "--headless", "huge.bsv", "out.bsv"],
                       cwd=r.dir, env=r.env(), stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    err = p.stderr.decode(errors="replace")
    check(p.returncode == 1, f"huge raw header: exit status {p.returncode}, {err!r}")
    one_line(err, "cannot load huge.bsv: raw image header of 11500 x 11500 pixels describes more than its 43 bytes")
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss  # KiB, the largest child so far
    check(peak < 300 * 1024, f"huge raw header: a child of this case peaked at {peak // 1024} MiB")
    check("out.bsv" not in r.files(), "huge raw header: an output was written")


def jobs_inputs(folder):
    """Every picture kind at two sizes, raw files of 1, 2 and 4 bytes a pixel, and inputs that fail
    at each step (missing, empty, not a picture, cut rows, too large); two inputs of one output
    name; an input that an earlier one writes; in shuffled order."""
    os.makedirs(os.path.join(folder, "sub"))
    files = {}
    for i, (name, data, _) in enumerate(picture_kinds()):
        files[f"k{i:02}.bmp"] = data
    for i in range(12):
        files[f"big{i:02}.bmp"] = rgb24_picture(60 + i, 40 + i, seed=i)[0]
    for bpp in (1, 2, 4):
        w, h = 9, 5
        pitch = (w * bpp + 15) & ~15
        pixels = bytes((x * 7 + bpp) % 256 for x in range(h * pitch))
        header = struct.pack("<IIIII", 7, bpp, w, h, pitch) + bytes(12)
        files[f"raw{bpp}.bsv"] = b"\xFE" + struct.pack("<I", len(header) + len(pixels)) + header + pixels
    files["empty.bmp"] = b""
    files["text.bmp"] = b"not a picture at all\n"
    files["cut.bmp"] = rgb24_picture(30, 30, seed=3)[0][:500]
    files["huge.bmp"] = rgb24_picture(300, 300, seed=4)[0]
    files["sub/k00.bmp"] = picture_kinds()[3][1]  # the same output name as k00.bmp
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    names = sorted(n for n in files if n != "sub/k00.bmp")
    random.Random(20).shuffle(names)
    return names[:10] + ["missing.bmp", "sub/k00.bmp"] + names[10:] + ["k03.bmp", "out/k05.bsv", "k05.bmp"]


def case_jobs(r):
    src = r.path("src")
    inputs = jobs_inputs(src)
    # (what, options): each run once per -j in its own copy of the folder
    table = [
        ("raw files of each picture's size", ["--headless", "--size", "auto", "--max-pixels", "50000", "-d", "out"]),
        ("BMP files", ["--headless", "--size", "auto", "--format", "bmp", "-d", "out"]),
        ("8-bit screen, 8-bit BMPs", ["--headless", "--depth", "8", "--format", "bmp", "-d", "out"]),
        ("16-bit screen, fixed size, quiet", ["--headless", "-q", "--depth", "16", "--size", "40x30", "-d", "out"]),
    ]
    for what, options in table:
        results = {}
        for jobs in (["-j", "1"], ["-j", "4"], ["--jobs=3"], []):
            folder = r.path("run" + "".join(jobs))
            shutil.copytree(src, folder)
            os.mkdir(os.path.join(folder, "out"))
            p = subprocess.run([r.program, *jobs, *options, *inputs], cwd=folder, env=r.env(),
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            written = {}
            for name in sorted(os.listdir(os.path.join(folder, "out"))):
                written[name] = open(os.path.join(folder, "out", name), "rb").read()
            results[" ".join(jobs) or "no -j"] = (p.returncode, p.stdout, p.stderr, written)
            shutil.rmtree(folder)
        one = results["-j 1"]
        check(one[0] == 1 and (one[1] or "-q" in options) and len(one[2].splitlines()) >= 6 and len(one[3]) >= 8,
              f"{what}: -j 1 gave status {one[0]}, {len(one[3])} outputs, standard error {one[2]!r}")
        for jobs, result in results.items():
            for part, index in (("exit status", 0), ("standard output", 1), ("standard error", 2)):
                check(result[index] == one[index], f"{what}: {part} with {jobs}: {result[index]!r}, "
                      f"with -j 1: {one[index]!r}")
            check(sorted(result[3]) == sorted(one[3]), f"{what}: outputs with {jobs}: {sorted(result[3])}")
            bad = [n for n in one[3] if result[3][n] != one[3][n]]
            check(not bad, f"{what}: with {jobs} these outputs differ from -j 1: {bad}")


def case_options(r):
    code, out, err = r.run("--help")
    check(code == 0 and err == "" and out.startswith("Usage: bildpuffer"), f"--help: {code}, {out[:40]!r}, {err!r}")
    missing = [o for o in OPTIONS if o not in out]
    check(not missing, f"--help does not tell {missing}")
    check(r.run("--version") == (0, "bildpuffer 0.3.0\n", ""), f"--version: {r.run('--version')}")

    data, pixels = rgb24_picture(50, 20)
    for name in ("pic.bmp", "-", "-x.bmp"):
        r.write(name, data)
    check(r.converts("--headless", "-q", "pic.bmp") == "", "-q still wrote to standard output")
    # The default buffer: the picture's own size, of the screen's 4 bytes.
    _, width, height, rows = read_raw(r.path("pic.bsv"))
    check((width, height) == (50, 20), f"default buffer {width} x {height}")
    check(first_bad_row(rows, rgba_rows(pixels)) is None, f"default buffer: {first_bad_row(rows, rgba_rows(pixels))}")
    # A fixed buffer: magenta around the picture.
    magenta = (255, 0, 255)
    r.converts("--headless", "-q", "--size", "800x600", "pic.bmp")
    _, width, height, rows = read_raw(r.path("pic.bsv"))
    check((width, height) == (800, 600), f"--size 800x600: buffer {width} x {height}")
    want = rgba_rows([[pixels[y][x] if x < 50 and y < 20 else magenta for x in range(800)] for y in range(600)])
    check(first_bad_row(rows, want) is None, f"--size 800x600: {first_bad_row(rows, want)}")
    # "-" is a file like any other; "--" ends the options.
    r.converts("--headless", "-")
    r.converts("--headless", "--", "-x.bmp")
    check(os.path.exists(r.path("-.bsv")) and os.path.exists(r.path("-x.bsv")), f"files: {r.files()}")

    # --depth 16: 5-6-5 pixels, red in the top bits.
    r.converts("--headless", "--depth", "16", "--size", "auto", "pic.bmp", "d16.bsv")
    bpp, _, _, rows = read_raw(r.path("d16.bsv"))
    want = [b"".join(struct.pack("<H", (red >> 3) << 11 | (g >> 2) << 5 | b >> 3) for red, g, b in row)
            for row in pixels]
    check(bpp == 2 and first_bad_row(rows, want) is None, f"--depth 16: {bpp} bytes, {first_bad_row(rows, want)}")

    # --screenshot: a 300 x 30 screen shows the 50 x 20 picture, the confirmation over the top
    # 280 x 8 pixels, and the screen's black elsewhere.
    r.converts("--headless", "--screen", "300x30", "--size", "auto", "--screenshot", "shot.bmp", "pic.bmp", "s.bsv")
    width, height, rows = r.stb("shot.bmp")
    font = read_font(r.source_dir)
    want = []
    for y in range(30):
        row = b""
        for x in range(300):
            if y < 8 and x < 8 * len(CONFIRMATION):
                lit = font[ord(CONFIRMATION[x // 8])][y] >> (x % 8) & 1
                rgb = (255, 255, 255) if lit else (0, 0, 0)
            else:
                rgb = pixels[y][x] if y < 20 and x < 50 else (0, 0, 0)
            row += bytes((*rgb, 255))
        want.append(row)
    check((width, height) == (300, 30), f"screenshot of {width} x {height}")
    check(first_bad_row(rows, want) is None, f"screenshot: {first_bad_row(rows, want)}")


def tool(name):
    path = f"/usr/bin/{name}"
    return path if os.path.exists(path) else shutil.which(name)


def case_window(r):
    display = os.environ.get("DISPLAY")
    if not tool("xdotool"):
        missing_tool("xdotool")
    if not display:
        print("skipped: no X server (tests/window/with_xvfb.sh starts one)")
        sys.exit(SKIP)
    r.write("pic.bmp", rgb24_picture(30, 10)[0])
    code, out, err = r.run("--show", "--no-wait", "--screenshot", "shot.bmp", "pic.bmp", "out.bsv", display=display)
    check((code, out, err) == (0, "", ""), f"--no-wait: exit status {code}, output {out!r}, {err!r}")
    check(r.stb("shot.bmp")[:2] == (800, 600), "the screenshot is not of the 800 x 600 window")
    check(read_raw(r.path("out.bsv"))[1:3] == (30, 10), "out.bsv is not the picture's 30 x 10 buffer")

    # Without --no-wait the window stays until a key comes.
    os.remove(r.path("out.bsv"))
    process = subprocess.Popen([r.program, "--show", "pic.bmp", "out.bsv"], cwd=r.dir, env=r.env(display),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        end, window = time.monotonic() + 30, None
        while not window and time.monotonic() < end and process.poll() is None:
            found = subprocess.run([tool("xdotool"), "search", "--pid", str(process.pid), "--name", "^bildpuffer$"],
                                   capture_output=True, timeout=10)
            window = found.stdout.split()[0].decode() if found.stdout.split() else None
            time.sleep(0.05)
        check(window, "no window of the program appeared")
        while not os.path.exists(r.path("out.bsv")) and time.monotonic() < end:
            time.sleep(0.05)
        check(process.poll() is None, "the program did not wait for a key")
        subprocess.run([tool("xdotool"), "key", "--window", window, "space"], timeout=10)
        out, err = process.communicate(timeout=30)
        check(process.returncode == 0 and err == b"", f"after the key: exit status {process.returncode}, {err!r}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def case_manual_page(r):
    page = os.path.join(r.source_dir, "doc", "bildpuffer.1")
    text = open(page).read().replace("\\-", "-")
    missing = [o for o in OPTIONS if o not in text]
    check(not missing, f"the manual page does not describe {missing}")
    # The help's kinds come from the tables; the page must name each of them too.
    help_text = r.converts("--help")
    lines = {line.split(":")[0]: line.split(":", 1)[1] for line in help_text.splitlines() if line.startswith("Kinds ")}
    check(set(lines) == {"Kinds read", "Kinds written"}, f"--help lists no kinds: {help_text!r}")
    for words, expected in ((lines["Kinds read"], KINDS_READ), (lines["Kinds written"], KINDS_WRITTEN)):
        named = [w for w in words.replace(" and ", ", ").strip(" .").split(", ")]
        check(all(any(e in n for n in named) for e in expected), f"--help names {named}, not all of {expected}")
        absent = [n for n in named if n.split(" (")[0] not in text]
        check(not absent, f"the manual page does not name {absent}")
        absent = [n for n in named if "(" in n and n.split("(")[1].rstrip(")") not in text]
        check(not absent, f"the manual page does not name the extensions of {absent}")
    if not tool("man"):
        missing_tool("man")
    p = subprocess.run([tool("man"), "--warnings", "-l", page], capture_output=True, timeout=60,
                       env=dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat"))
    warnings = p.stderr.decode(errors="replace")
    check(p.returncode == 0 and warnings == "", f"man --warnings: exit status {p.returncode}, {warnings}")


def big_bmp(width, height, seed):
    """A 24-bit BMP of noise, quick to make at any size."""
    row = (width * 3 + 3) // 4 * 4
    data = random.Random(seed).randbytes(row * height)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54) + info + data


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def save_calls(r, log, output):
    """The noted calls of one save to OUTPUT: (kind, name, other) in order."""
    calls = []
    if os.path.exists(log):
        with open(log) as f:
            for line in f.read().splitlines():
                kind, _, rest = line.partition(" ")
                first, _, second = rest.partition(" ")
                calls.append((kind, first, second))
    return calls


def check_crash_order(calls, folder, output, durable):
    """Every write of the temporary, then its sync, the rename onto OUTPUT, the folder's sync."""
    renames = [i for i, c in enumerate(calls) if c[0] == "rename" and c[2] == output]
    check(len(renames) == 1, f"one rename onto {output} expected: {calls}")
    at = renames[0]
    temporary = calls[at][1]
    check(os.path.dirname(temporary) == folder and os.path.basename(temporary).startswith(
        "." + os.path.basename(output) + "."), f"the temporary {temporary} lies beside the output with its name")
    writes = [i for i, c in enumerate(calls) if c[0] == "write" and c[1] == temporary]
    syncs = [i for i, c in enumerate(calls) if c[0] == "sync" and c[1] == temporary]
    folder_syncs = [i for i, c in enumerate(calls) if c[0] == "sync" and c[1] == folder]
    check(writes, f"no write of the temporary: {calls}")
    check(not any(c[0] == "write" and c[1] == output for c in calls), f"the output was written in place: {calls}")
    if not durable:
        check(not syncs and not folder_syncs, f"--no-sync still synced: {calls}")
        check(writes[-1] < at, f"a write after the rename: {calls}")
        return
    check(len(syncs) == 1 and writes[-1] < syncs[0] < at, f"the temporary's sync is not between its last write "
          f"and the rename: {calls}")
    check(folder_syncs and folder_syncs[0] > at, f"no sync of the folder after the rename: {calls}")


def case_crash_order(r):
    shim = os.environ.get("BP_SAVE_SHIM")
    check(shim and os.path.exists(shim), "BP_SAVE_SHIM names no shim library")
    r.write("in.bmp", rgb24_picture(64, 48)[0])
    folder = os.path.realpath(r.dir)
    for output, options in (("out.bsv", []), ("out.bmp", []), ("out.bsv", ["--no-sync"])):
        r.write(output, b"old")
        log = os.path.join(tempfile.gettempdir(), f"bildpuffer-shim-{os.getpid()}.log")
        if os.path.exists(log):
            os.remove(log)
        env = dict(r.env(), LD_PRELOAD=shim, BP_SHIM_DIR=folder, BP_SHIM_LOG=log,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
        p = subprocess.run([r.program, "--headless", *options, "in.bmp", output], cwd=r.dir, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        check(p.returncode == 0, f"the save failed: {p.stderr.decode(errors='replace')}")
        calls = save_calls(r, log, os.path.join(folder, output))
        os.remove(log)
        check_crash_order(calls, folder, os.path.join(folder, output), "--no-sync" not in options)
        os.remove(r.path(output))


def case_killed_saves(r):
    r.write("big.bmp", big_bmp(4000, 3000, 19))
    kills_each = 25
    for output in ("out.bmp", "out.bsv"):
        args = [r.program, "--headless", "-q", "--size", "auto", "big.bmp", output]
        # How long a whole save takes: the median of three, so the kills fall over all of it.
        times = []
        for _ in range(3):
            started = time.monotonic()
            r.converts(*args[1:])
            times.append(time.monotonic() - started)
        whole = sorted(times)[1]  # shrinks when saves end before their kill (a busy machine measured slow)
        new = digest(r.path(output))
        old_bytes = bytes(range(256)) * 4096
        old = hashlib.sha256(old_bytes).hexdigest()
        rng = random.Random(output)
        kills = tries = 0
        seen = {old: 0, new: 0}
        while kills < kills_each:
            tries += 1
            check(tries <= 8 * kills_each, f"only {kills} of {tries} kills came before the save ended")
            r.write(output, old_bytes)
            process = subprocess.Popen(args, cwd=r.dir, env=r.env(), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.05, 1.1) * whole)
            # Every fifth one a signal the program catches: then no temporary may stay either.
            caught = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)[tries % 3] if tries % 5 == 0 else None
            if process.poll() is None:
                process.send_signal(caught or signal.SIGKILL)
                kills += caught is None
            else:
                whole *= 0.8
            process.wait(timeout=60)
            if caught:
                check(sorted(r.files()) == sorted(["big.bmp", output]),
                      f"a temporary stayed after {caught.name}: {r.files()}")
            got = digest(r.path(output))
            check(got in (old, new), f"after a kill {output} is neither the old file nor the new one "
                  f"({os.path.getsize(r.path(output))} bytes)")
            seen[got] += 1
            for name in r.files():
                if name not in ("big.bmp", output):
                    check(name.startswith("." + output + "."), f"a stray file {name!r} after a kill")
                    os.remove(r.path(name))
        print(f"{output}: {kills} SIGKILLs over {tries} saves of {whole:.2f} s each; "
              f"the old file {seen[old]} times, the new one {seen[new]} times")
        os.remove(r.path(output))


def shim_env(r, **variables):
    shim = os.environ.get("BP_SAVE_SHIM")
    check(shim and os.path.exists(shim), "BP_SAVE_SHIM names no shim library")
    return dict(r.env(), LD_PRELOAD=shim, **variables,
                ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")


def case_failing_disk(r):
    """A failed flush of a whole file system confirms nothing: each file is then synced alone."""
    names = ("a", "bad", "c")
    for i, name in enumerate(names):
        r.write(name + ".bmp", rgb24_picture(5 + i, 4, seed=i)[0])
    os.mkdir(r.path("new"))
    r.converts("--headless", "-q", "-j", "1", "-d", "new", *(n + ".bmp" for n in names))
    new = {n: open(r.path(f"new/{n}.bsv"), "rb").read() for n in names}
    env = shim_env(r, FAIL_SYNCFS="1", FAIL_FDATASYNC="bad.bsv")
    for order in (("a", "bad", "c"), ("bad", "a", "c")):
        for jobs in ("1", "2"):
            shutil.rmtree(r.path("out"), ignore_errors=True)
            os.mkdir(r.path("out"))
            old = {n: f"the old {n}".encode() for n in names}
            for n in names:
                r.write(f"out/{n}.bsv", old[n])
            p = subprocess.run([r.program, "--headless", "-j", jobs, "-d", "out", *(n + ".bmp" for n in order)],
                               cwd=r.dir, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            what = f"{', '.join(order)} with -j {jobs}"
            check(p.returncode == 1, f"{what}: exit status {p.returncode}")
            one_line(p.stderr.decode(errors="replace"), "cannot save", "out/bad.bsv", "input/output error")
            check(sorted(os.listdir(r.path("out"))) == ["a.bsv", "bad.bsv", "c.bsv"],
                  f"{what}: {sorted(os.listdir(r.path('out')))}")
            for n in names:
                got = open(r.path(f"out/{n}.bsv"), "rb").read()
                want = old[n] if n == "bad" else new[n]
                check(got == want, f"{what}: out/{n}.bsv is {'new' if got == new[n] else 'old'}")
            confirmed = p.stdout.decode().splitlines()
            check(confirmed == [f"out/{n}.bsv: {CONFIRMATION}" for n in order if n != "bad"],
                  f"{what}: standard output {confirmed}")


def case_killed_batches(r):
    """Every save of every thread that waits for its batch's commit is known to the handler."""
    names = [f"p{i:03}.bmp" for i in range(200)]
    for i, name in enumerate(names):
        r.write(name, rgb24_picture(40 + i % 7, 30, seed=i)[0])
    rng = random.Random(7)
    started_all = time.monotonic()
    for jobs in ("2", "4"):
        # Buffers of 800 x 600 give each run time enough to be caught in the middle.
        args = [r.program, "--headless", "-q", "--size", "800x600", "-j", jobs, "-d", "out", *names]
        os.mkdir(r.path("out"))
        started = time.monotonic()
        r.converts(*args[1:])
        whole = time.monotonic() - started
        want = {n: open(r.path("out/" + n), "rb").read() for n in os.listdir(r.path("out"))}
        killed = 0
        for attempt in range(8):
            shutil.rmtree(r.path("out"))
            os.mkdir(r.path("out"))
            process = subprocess.Popen(args, cwd=r.dir, env=r.env(), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.1, 0.9) * whole)
            process.send_signal(signal.SIGTERM)
            killed += process.wait(timeout=60) == -signal.SIGTERM
            left = sorted(os.listdir(r.path("out")))
            stray = [n for n in left if n not in want]
            check(not stray, f"-j {jobs}, run {attempt}: {len(stray)} temporaries stayed after SIGTERM: {stray[:3]}")
            for n in left:
                check(open(r.path("out/" + n), "rb").read() == want[n], f"-j {jobs}: out/{n} is not whole")
            if time.monotonic() - started_all > 40:
                break
        check(killed > 0, f"-j {jobs}: every run ended before its SIGTERM")
        print(f"-j {jobs}: {killed} runs of {whole:.2f} s ended by SIGTERM")
        shutil.rmtree(r.path("out"))


def case_few_descriptors(r):
    """The saves that wait for their commit, and the threads, stay within the limit of open files."""
    names = [f"p{i:03}.bmp" for i in range(300)]
    picture = rgb24_picture(6, 4)[0]
    for name in names:
        r.write(name, picture)

    def few_files():
        resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))

    for jobs in ("8", "32"):
        shutil.rmtree(r.path("out"), ignore_errors=True)
        os.mkdir(r.path("out"))
        for name in names:
            r.write("out/" + name.replace(".bmp", ".bsv"), b"old")
        p = subprocess.run([r.program, "--headless", "-q", "-j", jobs, "-d", "out", *names], cwd=r.dir, env=r.env(),
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=60, preexec_fn=few_files)
        err = p.stderr.decode(errors="replace")
        check(p.returncode == 0 and err == "", f"-j {jobs}: exit status {p.returncode}, standard error {err[:300]!r}")
        old = [n for n in os.listdir(r.path("out")) if open(r.path("out/" + n), "rb").read() == b"old"]
        check(not old and len(os.listdir(r.path("out"))) == len(names), f"-j {jobs}: {len(old)} outputs stayed old")


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    case, program, stb_pixels, source_dir = sys.argv[1:]
    test = globals().get("case_" + case)
    if not test:
        sys.exit(f"no case {case!r}\n{__doc__}")
    r = Run(os.path.abspath(program), os.path.abspath(stb_pixels), os.path.abspath(source_dir))
    try:
        test(r)
    except Failure as f:
        print(f"FAILED: {f}")
        sys.exit(1)
    finally:
        r.remove()
    print("passed")


if __name__ == "__main__":
    main()
