#!/usr/bin/python3
"""Prints the tables of a benchmark run from Google Benchmark's JSON output (scripts/bench writes
it): decoding against stb_image and SDL2 with the required ratios, the read() and memcpy floors,
the save, load and image_put targets, and PNG against libspng, stb_image and SDL2_image (with the
clipped load and saving against ImageMagick), JPEG against TurboJPEG and GIF against giflib, each
with stb_image and SDL2_image. Every number is the median of the repetitions, in CPU
time of the process (user + system; other work on the machine does not inflate it); with
--real, wall time instead.

Usage: tools/bench_report.py [--real] RESULT.json
"""
import argparse
import json
import statistics
import sys

KINDS = ["pal1", "pal4", "pal8", "RLE8", "555", "565", "24-bit", "32-bit", "V5 alpha"]
SIZES = ["4000x3000", "800x600"]
# Peer time / our time that we must reach against the faster of stb_image and SDL2.
REQUIRED = {
    "4000x3000": {"pal1": 3.5, "pal4": 3.0, "pal8": 2.1, "RLE8": 6.2, "555": 3.0, "565": 2.5, "24-bit": 2.5,
                  "32-bit": 2.3, "V5 alpha": 2.9},
    "800x600": {"pal1": 5.7, "pal4": 5.2, "pal8": 3.3, "RLE8": 5.6, "555": 3.0, "565": 2.5, "24-bit": 3.4,
                "32-bit": 10, "V5 alpha": 11},
}
# Our time / floor time that we may not exceed.
LIMITS = [("raw save (picture_save .bsv)", "save_raw", "ours", "write", "write()", 1.25),
          ("BMP save (picture_save .bmp)", "save_bmp", "ours", "write", "write()", 1.25),
          ("raw load (picture_load .bsv)", "load_raw", "ours", "read", "read()", 1.25)]
PUT = ("image_put 800x600 onto the screen", "put", "ours", "memcpy", "memcpy rows", 1.1)
# 200 raw saves to a disk file system, synced against --no-sync; always wall time.
# (Google Benchmark names a case timed by wall time ".../real_time".)
DURABLE = ("200 durable saves 800x600", "save_200/800x600/durable/real_time", "save_200/800x600/no-sync/real_time",
           "no-sync", 1.5)
# bp::decode of a batch of 800 x 600 pictures by 2 threads against 1: pictures a second.
BATCH = ("batch/800x600/1-thread/real_time", "batch/800x600/2-thread/real_time", 1.8)
# The picture kinds read through a library: the cases' group, the kinds, the case of the library
# used directly and what it does, and the ratio needed against the faster of stb_image and
# SDL2_image with freed memory kept in the process (each decode a new picture: FORMAT_PEER_FRESH).
FORMATS = [("PNG", "png", ["RGB", "RGBA", "palette"], "spng", "libspng to RGBA8", 1.0),
           ("JPEG", "jpeg", ["baseline", "progressive"], "turbojpeg", "TurboJPEG, ISLOW to BGRX", 1.2),
           ("GIF", "gif", ["palette"], "giflib", "giflib line by line, then a colour table", 1.2)]
# Against the library used directly; against the peers with fresh memory; the clip's gain;
# saving against convert; size.
FORMAT_LIBRARY, FORMAT_PEER_FRESH, PNG_CLIP, PNG_SAVE, PNG_SIZE = 0.95, 1.5, 3.0, 1.0, 1.1
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
DASH = "\u2014"


def medians(result, real):
    """Median time in ms per benchmark name (without Google Benchmark's suffixes); None for a
    case that failed. Taken from the median aggregate, or from the single runs without one."""
    key = "real_time" if real else "cpu_time"
    aggregated, single, failed = {}, {}, set()
    for b in result["benchmarks"]:
        name = "/".join(p for p in b["run_name"].split("/") if ":" not in p)
        t = b.get(key, 0) * TO_MS[b.get("time_unit", "ns")]
        if b.get("error_occurred"):
            failed.add(name)
        elif b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                aggregated[name] = t
        else:
            single.setdefault(name, []).append(t)
    out = {name: statistics.median(times) for name, times in single.items()}
    out.update(aggregated)
    for name in failed:
        out[name] = None
    return out


def throughputs(result):
    """Median items a second per benchmark name, over the repetitions."""
    runs, aggregated = {}, {}
    for b in result["benchmarks"]:
        if b.get("error_occurred") or "items_per_second" not in b:
            continue
        name = "/".join(p for p in b["run_name"].split("/") if ":" not in p)
        if b.get("run_type") != "aggregate":
            runs.setdefault(name, []).append(b["items_per_second"])
        elif b.get("aggregate_name") == "median":
            aggregated[name] = (b["items_per_second"], b.get("repetitions", 1))
    out = {name: (statistics.median(v), len(v)) for name, v in runs.items()}
    out.update(aggregated)
    return out


def batch_line(result):
    one_name, two_name, need = BATCH
    t = throughputs(result)
    one, two = t.get(one_name), t.get(two_name)
    if not one or not two:
        return f"{'decode batch 800x600, 2 threads / 1':<40} {DASH}"
    r = two[0] / one[0]
    return (f"{'decode batch 800x600, 2 threads / 1':<40} 1 thread {one[0]:.0f}/s, 2 threads {two[0]:.0f}/s "
            f"(medians of {min(one[1], two[1])}, wall time): {r:.2f}x (target >= {need}x) "
            f"{'met' if r >= need else 'SHORT'}")


def ms(t):
    if t is None:
        return DASH
    return f"{t:.2f}" if t < 10 else f"{t:.1f}" if t < 100 else f"{t:.0f}"


def ratio(peer, ours):
    return peer / ours if peer and ours else None


def fmt_ratio(r):
    return DASH if r is None else f"{r:.2f}"


def decode_table(m, freed_memory):
    cols = ["ours", "stb", "SDL2", "stb/o", "SDL/o", "need", ""]
    widths = [7, 7, 7, 6, 6, 5, 5]
    group = sum(widths) + len(widths) - 1
    head1 = f"{'':<9}" + "".join(f" | {size + ' (ms; ratio = peer/ours)':<{group}}" for size in SIZES)
    head2 = f"{'kind':<9}" + "".join(" | " + " ".join(f"{c:>{w}}" for c, w in zip(cols, widths)) for _ in SIZES)
    lines = [head1, head2, "-" * len(head2)]
    short = 0
    for kind in KINDS:
        line = f"{kind:<9}"
        for size in SIZES:
            ours = m.get(f"decode/{size}/{kind}/ours")
            stb = m.get(f"decode/{size}/{kind}/stb")
            sdl = m.get(f"decode/{size}/{kind}/SDL2")
            peers = [t for t in (stb, sdl) if t]
            need = REQUIRED[size][kind]
            fastest = ratio(min(peers), ours) if peers else None
            mark = DASH if fastest is None else "met" if fastest >= need else "SHORT"
            short += mark == "SHORT"
            cells = [ms(ours), ms(stb), ms(sdl), fmt_ratio(ratio(stb, ours)), fmt_ratio(ratio(sdl, ours)), f"{need:g}",
                     mark]
            line += " | " + " ".join(f"{c:>{w}}" for c, w in zip(cells, widths))
        lines.append(line)
    lines.append(f"need: required ratio against the faster peer; {short} of {len(KINDS) * len(SIZES)} SHORT. "
                 f"stb_image cannot decode RLE ({DASH}).")
    if freed_memory == "returned to the system":
        lines.append("Our buffer and the ARGB8888 surface SDL2 converts into are new for each picture, as stb_image's")
        lines.append("and SDL_LoadBMP's output is.")
    else:
        lines.append("Our buffer and the ARGB8888 surface SDL2 converts into are made once per run and reused;")
        lines.append("stb_image and SDL_LoadBMP allocate their output on every call (their interfaces offer no reuse).")
    lines.append(f"Freed memory was {freed_memory} (see --bench_fresh_memory in bench/bench_main.cpp).")
    return lines


def floor_table(m):
    head = f"{'kind':<9} {'size':<10} {'read()':>8} {'memcpy':>8} {'ours':>8} {'ours/read':>9} {'ours/memcpy':>11}"
    lines = [head, "-" * len(head)]
    for size in SIZES:
        for kind in KINDS:
            read, copy = m.get(f"floor/{size}/{kind}/read"), m.get(f"floor/{size}/{kind}/memcpy")
            ours = m.get(f"decode/{size}/{kind}/ours")
            lines.append(f"{kind:<9} {size:<10} {ms(read):>8} {ms(copy):>8} {ms(ours):>8} "
                         f"{fmt_ratio(ratio(ours, read)):>9} {fmt_ratio(ratio(ours, copy)):>11}")
    lines.append("floors: read() of the whole file (open, read, close) and memcpy of as many bytes, in ms")
    return lines


def target_lines(m):
    lines = []
    rows = [(what + f" {size}", f"{group}/{size}/{a}", f"{group}/{size}/{b}", floor, limit)
            for what, group, a, b, floor, limit in LIMITS for size in SIZES]
    what, group, a, b, floor, limit = PUT
    rows.append((what, f"{group}/800x600/{a}", f"{group}/800x600/{b}", floor, limit))
    for what, ours_name, floor_name, floor, limit in rows:
        ours, base = m.get(ours_name), m.get(floor_name)
        r = ratio(ours, base)
        mark = DASH if r is None else "met" if r <= limit else "SHORT"
        lines.append(f"{what:<40} ours {ms(ours):>7} ms, {floor} {ms(base):>7} ms: "
                     f"{fmt_ratio(r)}x (target <= {limit}x) {mark}")
    return lines


def durable_line(wall):
    what, durable_name, loose_name, floor, limit = DURABLE
    ours, base = wall.get(durable_name), wall.get(loose_name)
    each = wall.get(durable_name.replace("/durable/", "/durable-each/"))
    r = ratio(ours, base)
    mark = DASH if r is None else "met" if r <= limit else "SHORT"
    return (f"{what:<40} durable {ms(ours):>7} ms, {floor} {ms(base):>7} ms: "
            f"{fmt_ratio(r)}x (aim <= {limit}x, wall time) {mark}; each synced alone {ms(each)} ms")


def counter(result, name, key):
    """A counter of the first run of `name` that has it, or None."""
    for b in result["benchmarks"]:
        if "/".join(p for p in b["run_name"].split("/") if ":" not in p) == name and key in b:
            return b[key]
    return None


def format_lines(m, fmt, freed_memory):
    """The table of one picture kind read through a library, and how many ratios fall SHORT."""
    title, group, kinds, library, library_words, need_kept = fmt
    fresh = freed_memory == "returned to the system"
    need_peer = FORMAT_PEER_FRESH if fresh else need_kept
    cols = ["ours", "decode", "lib", "stb", "IMG", "lib/o", "need", "", "peer/o", "need", ""]
    widths = [7, 7, 7, 7, 7, 6, 5, 5, 6, 5, 5]
    head = f"{'size':<10}{'kind':<12}" + " ".join(f"{c:>{w}}" for c, w in zip(cols, widths))
    lines = [head, "-" * len(head)]
    short = 0
    for size in SIZES:
        for kind in kinds:
            t = {who: m.get(f"{group}/{size}/{kind}/{who}") for who in ("ours", "decode", library, "stb", "SDL2_image")}
            peers = [x for x in (t["stb"], t["SDL2_image"]) if x]
            r_library = ratio(t[library], t["ours"])
            r_peer = ratio(min(peers), t["ours"]) if peers else None
            marks = []
            for r, need in ((r_library, FORMAT_LIBRARY), (r_peer, need_peer)):
                mark = DASH if r is None else "met" if r >= need else "SHORT"
                short += mark == "SHORT"
                marks.append((fmt_ratio(r), f"{need:g}", mark))
            cells = [ms(t["ours"]), ms(t["decode"]), ms(t[library]), ms(t["stb"]), ms(t["SDL2_image"]),
                     *marks[0], *marks[1]]
            lines.append(f"{size:<10}{kind:<12}" + " ".join(f"{c:>{w}}" for c, w in zip(cells, widths)))
    if fresh:
        lines.append(f"ours: a new buffer for each picture; decode: bp::decode; lib: {library_words}, into new memory;")
        lines.append("stb, IMG (SDL2_image, then copied into a new ARGB8888 surface): a new picture each time.")
    else:
        lines.append(f"ours: into a buffer made once; decode: bp::decode, a new image each time; lib: {library_words},")
        lines.append("into a buffer made once; stb, IMG (SDL2_image, then copied into ARGB8888): a new picture each time.")
    lines.append(f"lib/o: the library used directly over ours; peer/o: the faster of stb and IMG over ours. "
                 f"Freed memory was {freed_memory}.")
    return lines, short


def png_lines(m, wall, result):
    """The PNG clip and save targets."""
    lines = []
    short = 0
    for kind in FORMATS[0][2]:
        whole, clip = m.get(f"png/4000x3000/{kind}/ours"), m.get(f"png/4000x3000/{kind}/clip")
        r = ratio(whole, clip)
        mark = DASH if r is None else "met" if r >= PNG_CLIP else "SHORT"
        short += mark == "SHORT"
        lines.append(f"{'4000x3000 ' + kind + ' PNG into 800x600':<40} clip {ms(clip):>7} ms, whole {ms(whole):>7} ms: "
                     f"{fmt_ratio(r)}x (target >= {PNG_CLIP:g}x) {mark}")
    for size in SIZES:
        ours = wall.get(f"png_save/{size}/ours/manual_time")
        theirs = wall.get(f"png_save/{size}/convert/manual_time")
        r = ratio(theirs, ours)
        mark = DASH if r is None else "met" if r >= PNG_SAVE else "SHORT"
        short += mark == "SHORT"
        lines.append(f"{'PNG save ' + size + ' (whole process)':<40} ours {ms(ours):>7} ms, convert {ms(theirs):>7} ms: "
                     f"{fmt_ratio(r)}x (target >= {PNG_SAVE:g}x) {mark}")
        a = counter(result, f"png_save/{size}/ours/manual_time", "file_bytes")
        b = counter(result, f"png_save/{size}/convert/manual_time", "file_bytes")
        r = a / b if a and b else None
        mark = DASH if r is None else "met" if r <= PNG_SIZE else "SHORT"
        short += mark == "SHORT"
        size_text = f"{a / 1e6:.2f} MB, convert {b / 1e6:.2f} MB" if a and b else DASH
        lines.append(f"{'PNG file size ' + size:<40} ours {size_text}: {fmt_ratio(r)}x (target <= {PNG_SIZE:g}x) {mark}")
    lines.append(f"PNG clip and save: {short} SHORT. Saving: CPU time of the whole process (user + system), each a "
                 f"24-bit BMP to PNG.")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--real", action="store_true", help="wall time instead of CPU time")
    parser.add_argument("result")
    args = parser.parse_args()
    with open(args.result) as f:
        result = json.load(f)
    m = medians(result, args.real)
    freed_memory = result.get("context", {}).get("freed_memory", "kept in the process")
    clock = "wall time" if args.real else "CPU time"
    print(f"Decoding into 4-byte pixels: medians of {clock}")
    print("\n".join(decode_table(m, freed_memory)))
    print()
    print(f"Floors for the same bytes, and our decode ({clock})")
    print("\n".join(floor_table(m)))
    print()
    print(f"Saving, loading raw files and image_put against their floors ({clock})")
    print("\n".join(target_lines(m)))
    print(durable_line(medians(result, True)))
    print(batch_line(result))
    for fmt in FORMATS:
        if not any(b["run_name"].startswith(fmt[1] + "/") for b in result["benchmarks"]):
            continue
        lines, short = format_lines(m, fmt, freed_memory)
        print()
        print(f"{fmt[0]} into 4-byte pixels: medians of {clock}; {short} SHORT")
        print("\n".join(lines))
        if fmt[1] == "png":
            print("\n".join(png_lines(m, medians(result, True), result)))


if __name__ == "__main__":
    sys.exit(main())
