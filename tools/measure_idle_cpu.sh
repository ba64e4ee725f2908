#!/usr/bin/env bash
# Measures the CPU the program costs while it waits for a key with the window open: runs
# hold_screen under its own Xvfb, waits for its window, lets it settle, then reads the process's
# CPU time (per thread, from /proc/PID/task/*/schedstat) over a few seconds; not `ps %cpu`,
# which is a lifetime average.
#   tools/measure_idle_cpu.sh [HOLD_SCREEN_BINARY] [SECONDS]
# Default binary: build/tests/hold_screen (scripts/build makes it). Prints the share of one core.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" != --inner ]; then
  exec bash "$root/tests/window/with_xvfb.sh" bash "$0" --inner "${1:-$root/build/tests/hold_screen}" "${2:-3}"
fi
binary=$2 seconds=$3
[ -x "$binary" ] || { echo "measure_idle_cpu: no program at $binary (run scripts/build)" >&2; exit 1; }

"$binary" </dev/null >/dev/null 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true' EXIT
wid=$(timeout 30 xdotool search --sync --pid "$pid" --name '^hold_screen$' | head -1)
[ -n "$wid" ] || { echo "measure_idle_cpu: no window" >&2; exit 1; }
sleep 1  # let the first full repaint and start-up work pass

# CPU time in ns of every thread, from schedstat (nanoseconds; /proc/PID/stat counts 10 ms ticks).
thread_ns() {
  local task
  for task in /proc/"$pid"/task/*; do
    echo "$(basename "$task") $(cut -d' ' -f1 "$task/schedstat" 2>/dev/null || echo 0) $(cat "$task/comm" 2>/dev/null)"
  done
}
t0=$(date +%s%N)
before=$(thread_ns)
sleep "$seconds"
after=$(thread_ns)
t1=$(date +%s%N)
awk -v elapsed="$((t1 - t0))" -v before="$before" '
  BEGIN { n = split(before, lines, "\n"); for (i = 1; i <= n; ++i) { split(lines[i], f, " "); start[f[1]] = f[2] } }
  { used = $2 - start[$1]; total += used
    printf "  thread %s (%s): %.2f%%\n", $1, $3, 100 * used / elapsed }
  END { printf "idle CPU of hold_screen: %.2f%% of one core over %.2f s\n", 100 * total / elapsed, elapsed / 1e9 }
' <<<"$after"
