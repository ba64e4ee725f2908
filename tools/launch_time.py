#!/usr/bin/python3
"""Time from launching the program to the X server's MapNotify of its window, against the minimal
SDL2 program that opens an 800 x 600 window with SDL loaded by dlopen when it starts
(bench/sdl_window_on_demand.cpp), as ours loads it, and the same minimal program linked with SDL
(bench/sdl_window_minimal.cpp), under one Xvfb. Runs alternate between the programs, in a new
random order each round; prints the medians and, per yardstick, the median of the rounds' own
ratios (theirs / ours) with its 95% bootstrap interval: runs of one round meet the same load on
the machine, so that figure shows whether a gap is larger than the noise. The target: the
interval against the on-demand program reaches 1.0 (our window appears as fast, within the
noise); the linked program's ratio shows what loading SDL on demand costs by itself.

Usage: tools/launch_time.py [--runs N] [--program P] [--minimal M] [--on-demand D]
       (N defaults to 41; P, M and D to the release build in build-bench/)
"""
import argparse
import os
import random
import select
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "program"))
import program_test as harness  # noqa: E402

try:
    from Xlib import X, display as xdisplay
except ImportError:
    print("launch time: python3-xlib is not installed (run with /usr/bin/python3)")
    sys.exit(harness.SKIP)

TARGET = 1.0


def paired(theirs, ours, rounds=2000):
    """The median of the per-round ratios theirs / ours and its 95% bootstrap interval."""
    ratios = [t / o for t, o in zip(theirs, ours)]
    rng = random.Random(1)
    medians = sorted(statistics.median(rng.choices(ratios, k=len(ratios))) for _ in range(rounds))
    return statistics.median(ratios), medians[int(0.025 * rounds)], medians[int(0.975 * rounds) - 1]


def window_pid(d, window):
    atom = d.intern_atom("_NET_WM_PID")
    try:
        prop = window.get_full_property(atom, X.AnyPropertyType)
    except Exception:  # the window may be gone already (SDL re-creates some windows)
        return None
    return int(prop.value[0]) if prop and len(prop.value) else None


def launch(d, argv, cwd, env, seconds=20):
    """Seconds from the start of the process to the first MapNotify of a top-level window. The
    server runs one program at a time, so that window is the program's; a window that names
    another process is passed over."""
    while d.pending_events():  # what the previous run left
        d.next_event()
    start = time.monotonic()
    process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        end = start + seconds
        while time.monotonic() < end:
            while d.pending_events():
                event = d.next_event()
                if event.type == X.MapNotify:
                    when = time.monotonic()
                    if window_pid(d, event.window) in (None, process.pid):
                        return when - start
            if process.poll() is not None:
                raise harness.Failure(f"{argv[0]} ended (exit code {process.returncode}) before its window appeared")
            select.select([d.fileno()], [], [], 0.5)
        raise harness.Failure(f"no window of {argv[0]} within {seconds} s")
    finally:
        # SIGTERM reaches both programs as SDL's quit request, which ends their wait.
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=41)
    parser.add_argument("--program", default=os.path.join(SOURCE, "build-bench", "bildpuffer"))
    parser.add_argument("--minimal", default=os.path.join(SOURCE, "build-bench", "bench", "sdl_window_minimal"))
    parser.add_argument("--on-demand", default=os.path.join(SOURCE, "build-bench", "bench", "sdl_window_on_demand"))
    args = parser.parse_args()
    folder, x, d = harness.Folder(args.program, SOURCE), harness.Xvfb(), None
    try:
        d = xdisplay.Display(x.display)
        d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        d.sync()
        env = harness.program_env(display=x.display)
        if not os.path.exists(args.on_demand):
            raise harness.Failure(f"no yardstick at {args.on_demand} (build sdl_window_on_demand)")
        programs = {"ours": [folder.program], "minimal": [args.minimal], "loaded": [args.on_demand]}
        times = {name: [] for name in programs}
        shuffle = random.Random(2)
        for _ in range(args.runs):
            names = list(programs)
            shuffle.shuffle(names)  # no program always runs right after another
            for name in names:
                times[name].append(launch(d, programs[name], folder.dir, env))
        ours, minimal, loaded = times["ours"], times["minimal"], times["loaded"]
        our_time, loaded_time, minimal_time = (statistics.median(t) for t in (ours, loaded, minimal))
        middle, low, high = paired(loaded, ours)
        met = high >= TARGET
        print(f"launch to MapNotify (median of {args.runs}, Xvfb): bildpuffer {1000 * our_time:.1f} ms, "
              f"minimal SDL2 window with SDL loaded on demand {1000 * loaded_time:.1f} ms: "
              f"ratio {loaded_time / our_time:.2f}")
        print(f"  per round: median ratio {middle:.3f}, 95% interval {low:.3f} to {high:.3f} "
              f"(target: reaches {TARGET:g}) {'met' if met else 'SHORT'}")
        middle, low, high = paired(minimal, ours)
        print(f"  the minimal window linked with SDL {1000 * minimal_time:.1f} ms: ratio "
              f"{minimal_time / our_time:.2f} against ours (per round {middle:.3f}, 95% interval {low:.3f} to "
              f"{high:.3f}), {minimal_time / loaded_time:.2f} against the on-demand one")
        return 0
    except harness.Failure as f:
        print(f"launch time: {f}")
        return 1
    finally:
        if d:
            d.close()
        x.stop()
        folder.remove()


if __name__ == "__main__":
    sys.exit(main())
