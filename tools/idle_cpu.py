#!/usr/bin/python3
"""Measures what the program costs while it waits for a key: CPU time (schedstat, in ns) and
wake-ups (voluntary context switches) of all its threads over a number of seconds, from /proc.
Runs it in a window under its own Xvfb and with the headless presentation on an input that stays
open and silent, then ends each run with a key. Targets: at most 1 wake-up a second and at most
0.1 % of one core.

Usage: tools/idle_cpu.py [--window | --headless] [--seconds N] [--verbose] [PROGRAM]
       (both presentations unless one is named; N defaults to 30; PROGRAM to build/bildpuffer)
"""
import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "program"))
import program_test as harness  # noqa: E402

MAX_WAKEUPS = 1.0      # a second
MAX_CPU_SHARE = 0.1    # percent of one core


def thread_stats(pid):
    """Per thread: name, CPU time in ns (schedstat counts ns; stat only 10 ms ticks), voluntary
    and involuntary context switches. Threads that end while they are read are left out."""
    stats = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            base = f"/proc/{pid}/task/{tid}"
            with open(f"{base}/schedstat") as f:
                used = int(f.read().split()[0])
            with open(f"{base}/comm") as f:
                name = f.read().strip()
            switches = {}
            with open(f"{base}/status") as f:
                for line in f:
                    key, _, value = line.partition(":")
                    if key in ("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"):
                        switches[key] = int(value)
            stats[tid] = (name, used, switches.get("voluntary_ctxt_switches", 0),
                          switches.get("nonvoluntary_ctxt_switches", 0))
        except (FileNotFoundError, ProcessLookupError):
            continue
    return stats


def measure(label, pid, seconds, verbose):
    before, start = thread_stats(pid), time.monotonic()
    time.sleep(seconds)
    after, elapsed = thread_stats(pid), time.monotonic() - start
    total_ns = total_wakeups = total_preempted = 0
    for tid, (name, used, voluntary, involuntary) in sorted(after.items()):
        _, used0, voluntary0, involuntary0 = before.get(tid, (name, 0, 0, 0))
        total_ns += used - used0
        total_wakeups += voluntary - voluntary0
        total_preempted += involuntary - involuntary0
        if verbose:
            print(f"  thread {tid} ({name}): {100.0 * (used - used0) / 1e9 / elapsed:.3f} % of a core, "
                  f"{(voluntary - voluntary0) / elapsed:.2f} wake-ups/s")
    share = 100.0 * total_ns / 1e9 / elapsed
    rate = total_wakeups / elapsed
    print(f"idle {label} over {elapsed:.1f} s, {len(after)} threads: "
          f"{share:.3f} % of one core (target <= {MAX_CPU_SHARE} %) {'met' if share <= MAX_CPU_SHARE else 'SHORT'}; "
          f"{rate:.2f} wake-ups/s (target <= {MAX_WAKEUPS:g}) {'met' if rate <= MAX_WAKEUPS else 'SHORT'}; "
          f"{total_preempted / elapsed:.2f} preemptions/s")


def settle():
    """Past start-up: the picture is shown, the file written, the text drawn."""
    time.sleep(1)


def idle_headless(program, seconds, verbose):
    folder = harness.Folder(program, SOURCE)
    read_end, write_end = os.pipe()  # input that stays open and silent
    try:
        process = harness.start(folder, harness.program_env(headless=True), stdin=read_end)
        harness.poll("the raw file", 20, lambda: os.path.exists(folder.raw))
        settle()
        measure("headless", process.pid, seconds, verbose)
        os.write(write_end, b"x")
        code, _, _ = harness.finish(process, 20)
        if code != 0:
            print(f"  the headless run ended with exit code {code}")
    finally:
        os.close(read_end)
        os.close(write_end)
        folder.remove()


def idle_window(program, seconds, verbose):
    folder, x = harness.Folder(program, SOURCE), harness.Xvfb()
    process = None
    try:
        process = harness.start(folder, harness.program_env(display=x.display))
        window = harness.find_window(x, process)
        harness.poll("the raw file", 20, lambda: os.path.exists(folder.raw))
        settle()
        measure("window (Xvfb)", process.pid, seconds, verbose)
        harness.press_key(x, window)
        code, _, _ = harness.finish(process, 20)
        if code != 0:
            print(f"  the window run ended with exit code {code}")
    finally:
        if process and process.poll() is None:
            process.kill()
            process.wait()
        x.stop()
        folder.remove()


def main():
    parser = argparse.ArgumentParser()
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--window", action="store_true", help="only the window under Xvfb")
    which.add_argument("--headless", action="store_true", help="only the headless presentation")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--verbose", action="store_true", help="one line per thread")
    parser.add_argument("program", nargs="?", default=os.path.join(SOURCE, "build", "bildpuffer"))
    args = parser.parse_args()
    try:
        if not args.headless:
            idle_window(args.program, args.seconds, args.verbose)
        if not args.window:
            idle_headless(args.program, args.seconds, args.verbose)
    except harness.Failure as f:
        print(f"idle CPU: {f}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
