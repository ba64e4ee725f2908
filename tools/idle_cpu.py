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

def thread_times(pid):
    """CPU time in nanoseconds of each thread (schedstat counts ns; stat only 10 ms ticks)."""
    times = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
            used = int(f.read().split()[0])
        with open(f"/proc/{pid}/task/{tid}/comm") as f:
            times[tid] = (f.read().strip(), used)
    return times


def measure(pid, seconds):
    before, start = thread_times(pid), time.monotonic()
    time.sleep(seconds)
    after, elapsed = thread_times(pid), time.monotonic() - start
    total = 0
    for tid, (name, used) in sorted(after.items()):
        used -= before.get(tid, (name, 0))[1]
        total += used
        print(f"  thread {tid} ({name}): {100.0 * used / 1e9 / elapsed:.2f} % of a core")
    print(f"idle CPU over {elapsed:.1f} s: {100.0 * total / 1e9 / elapsed:.2f} % of one core")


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
