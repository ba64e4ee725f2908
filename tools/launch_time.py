#!/usr/bin/python3
"""Time from launching the program to the X server's MapNotify of its window, against a minimal
SDL2 program that opens an 800 x 600 window (bench/sdl_window_minimal.cpp), under one Xvfb.
Runs alternate between the programs; prints the medians and minimal / ours (target >= 1.0: our
window appears at least as fast). Also timed: the same minimal program with SDL loaded by dlopen
when it starts (bench/sdl_window_on_demand.cpp), as our window module is; its ratio shows what
loading SDL on demand costs by itself.

Usage: tools/launch_time.py [--runs N] [--program P] [--minimal M] [--on-demand D]
       (N defaults to 21; P, M and D to the release build in build-bench/; D is left out
       when it is not built)
"""
import argparse
import os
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
    parser.add_argument("--runs", type=int, default=21)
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
        on_demand = os.path.exists(args.on_demand)
        ours, minimal, loaded = [], [], []
        for _ in range(args.runs):
            ours.append(launch(d, [folder.program], folder.dir, env))
            minimal.append(launch(d, [args.minimal], folder.dir, env))
            if on_demand:
                loaded.append(launch(d, [args.on_demand], folder.dir, env))
        our_time, their_time = statistics.median(ours), statistics.median(minimal)
        ratio = their_time / our_time
        print(f"launch to MapNotify (median of {args.runs}, Xvfb): bildpuffer {1000 * our_time:.1f} ms, "
              f"minimal SDL2 window {1000 * their_time:.1f} ms: ratio {ratio:.2f} (target >= {TARGET:g}) "
              f"{'met' if ratio >= TARGET else 'SHORT'}")
        if on_demand:
            loaded_time = statistics.median(loaded)
            print(f"  the minimal window with SDL loaded on demand {1000 * loaded_time:.1f} ms: "
                  f"ratio {their_time / loaded_time:.2f} against the minimal one, "
                  f"ours {loaded_time / our_time:.2f} against it")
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
