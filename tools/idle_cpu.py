#!/usr/bin/python3
"""Measures what the program costs while it waits for a key: CPU time of each of its threads over
a number of seconds, from /proc, as a share of one core. Runs it in a window under its own Xvfb
(or with BILDPUFFER_PRESENTATION=headless, --headless), then ends it with a key.

Usage: tools/idle_cpu.py [--headless] [--seconds N] [PROGRAM]   (PROGRAM defaults to build/bildpuffer)
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "program"))
import program_test as harness  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def thread_ticks(pid):
    ticks = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/stat") as f:
            # Fields after the name in parentheses; utime and stime are the 14th and 15th.
            fields = f.read().rsplit(")", 1)[1].split()
        with open(f"/proc/{pid}/task/{tid}/comm") as f:
            name = f.read().strip()
        ticks[tid] = (name, int(fields[11]) + int(fields[12]))
    return ticks


def measure(pid, seconds):
    before = thread_ticks(pid)
    time.sleep(seconds)
    after = thread_ticks(pid)
    total = 0
    for tid, (name, ticks) in sorted(after.items()):
        used = ticks - before.get(tid, (name, 0))[1]
        total += used
        print(f"  thread {tid} ({name}): {100.0 * used / TICKS / seconds:.2f} % of a core")
    print(f"idle CPU over {seconds} s: {100.0 * total / TICKS / seconds:.2f} % of one core")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--headless", action="store_true")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("program", nargs="?", default=os.path.join(SOURCE, "build", "bildpuffer"))
    args = parser.parse_args()
    folder = harness.Folder(args.program, SOURCE)
    x = None
    try:
        if args.headless:
            read_end, write_end = os.pipe()  # input that stays open and silent
            process = harness.start(folder, harness.program_env(headless=True), stdin=read_end)
            harness.poll("the raw file", 20, lambda: os.path.exists(folder.raw))
            time.sleep(1)
            measure(process.pid, args.seconds)
            os.write(write_end, b"x")
        else:
            x = harness.Xvfb()
            process = harness.start(folder, harness.program_env(display=x.display))
            window = harness.find_window(x, process)
            time.sleep(1)  # past start-up: the picture and the text are shown
            measure(process.pid, args.seconds)
            harness.press_key(x, window)
        code, _, err = harness.finish(process, 20)
        print(f"exit code {code}")
    finally:
        if x:
            x.stop()
        folder.remove()


if __name__ == "__main__":
    main()
