#!/usr/bin/python3
"""Whole-process CPU time (user + system, from the kernel's accounting of the ended child) of one
run of the program on its sample picture with the headless presentation and no input, against
ImageMagick's `convert beispiel.bmp out.bmp` on the same file; and of a batch, the program's
`--headless --size auto --format bmp -d OUT` over 20 copies of the sample, against
`mogrify -format bmp` on the same files with one thread (`-limit thread 1`,
MAGICK_THREAD_LIMIT=1; ours with `-j 1` where the program has that option). The batch's
pictures and outputs lie in the temp folder; the program's saves are durable there and start
their writeback in its own process, where mogrify leaves it to the system. Medians of N runs of
each, taken in alternation, every output written afresh. Target: ours at least 5 times less in
both.

Usage: tools/process_cpu.py [--runs N] [--batch N] [PROGRAM]   (PROGRAM defaults to build/bildpuffer)
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
TARGET = 5.0


def run(argv, cwd, env, stdin):
    """(CPU seconds, wall seconds, exit code) of one run."""
    start = time.monotonic()
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime, wall, process.returncode


def report(name, ours, theirs, peer, runs):
    our_cpu = statistics.median(c for c, _ in ours)
    their_cpu = statistics.median(c for c, _ in theirs)
    ratio = their_cpu / our_cpu if our_cpu > 0 else float("inf")
    mark = "met" if ratio >= TARGET else "SHORT"
    print(f"{name} (user+sys, median of {runs}): bildpuffer headless {1000 * our_cpu:.1f} ms "
          f"(wall {1000 * statistics.median(w for _, w in ours):.0f} ms), {peer} "
          f"{1000 * their_cpu:.1f} ms (wall {1000 * statistics.median(w for _, w in theirs):.0f} ms): "
          f"{ratio:.2f}x less (target >= {TARGET:g}x) {mark}")


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.mkdir(path)


def batch(program, folder, env, runs, count):
    """The batch against mogrify; 1 when a run fails."""
    saved = folder
    mogrify = "/usr/bin/mogrify" if os.path.exists("/usr/bin/mogrify") else shutil.which("mogrify")
    if not mogrify:
        print("batch CPU: ImageMagick's mogrify is not installed")
        return 1
    names = [f"picture{i:02}.bmp" for i in range(count)]
    os.mkdir(os.path.join(folder, "in"))
    for name in names:
        shutil.copy2(os.path.join(SOURCE, "app", "beispiel.bmp"), os.path.join(folder, "in", name))
    inputs = [os.path.join("in", name) for name in names]
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True).stdout
    one_thread = ["-j", "1"] if "\n  -j" in help_text else []
    ours_dir, theirs_dir = os.path.join(saved, "ours"), os.path.join(saved, "theirs")
    ours_argv = [program, "--headless", *one_thread, "--size", "auto", "--format", "bmp", "-d", ours_dir, *inputs]
    theirs_argv = [mogrify, "-limit", "thread", "1", "-path", theirs_dir, "-format", "bmp", *inputs]
    their_env = dict(env, MAGICK_THREAD_LIMIT="1")
    ours, theirs = [], []
    with open(os.devnull, "rb") as nothing:
        for _ in range(runs):
            fresh_folder(ours_dir)
            cpu, wall, code = run(ours_argv, folder, env, nothing)
            if code != 0 or sorted(os.listdir(ours_dir)) != names:
                print(f"batch CPU: the program failed (exit code {code})")
                return 1
            ours.append((cpu, wall))
            fresh_folder(theirs_dir)
            cpu, wall, code = run(theirs_argv, folder, their_env, nothing)
            if code != 0:
                print(f"batch CPU: mogrify failed (exit code {code})")
                return 1
            theirs.append((cpu, wall))
    report(f"batch CPU, {count} copies of beispiel.bmp (640 x 480)", ours, theirs,
           "mogrify -format bmp, 1 thread,", runs)
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--batch", type=int, default=20, help="pictures in the batch (0: no batch)")
    parser.add_argument("program", nargs="?", default=os.path.join(SOURCE, "build", "bildpuffer"))
    args = parser.parse_args()
    # /usr/local/bin may hold stand-ins for ImageMagick's tools; the real ones live in /usr/bin.
    convert = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else shutil.which("convert")
    if not convert:
        print("process CPU: ImageMagick's convert is not installed")
        return 1
    folder = tempfile.mkdtemp(prefix="bildpuffer-cpu-")
    try:
        program = os.path.join(folder, "bildpuffer")
        shutil.copy2(args.program, program)
        shutil.copy2(os.path.join(SOURCE, "app", "beispiel.bmp"), os.path.join(folder, "beispiel.bmp"))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["BILDPUFFER_PRESENTATION"] = "headless"
        ours, theirs = [], []
        with open(os.devnull, "rb") as nothing:
            for _ in range(args.runs):
                cpu, wall, code = run([program], folder, env, nothing)
                if code != 0 or not os.path.exists(os.path.join(folder, "beispiel.bsv")):
                    print(f"process CPU: the program failed (exit code {code})")
                    return 1
                ours.append((cpu, wall))
                cpu, wall, code = run([convert, "beispiel.bmp", "out.bmp"], folder, env, nothing)
                if code != 0:
                    print(f"process CPU: convert failed (exit code {code})")
                    return 1
                theirs.append((cpu, wall))
        report("process CPU", ours, theirs, "convert beispiel.bmp out.bmp", args.runs)
        return batch(program, folder, env, args.runs, args.batch) if args.batch > 0 else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
