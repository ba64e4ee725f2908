#!/usr/bin/env bash
# Runs window_stress (drawing thread and presentation thread together, three windows one after
# the other) and keeps sending keys to whichever of its windows exists until it ends; it must
# end with exit code 0 (in the ThreadSanitizer build any race report makes it fail).
#   Usage: stress.sh WINDOW_STRESS_BINARY
. "$(dirname "$0")/lib.sh"
need_x_tools

start "$1"
end=$((SECONDS + 150))
while ! ended "$BP_PID"; do
  [ "$SECONDS" -lt "$end" ] || { show_output; fail "window_stress did not end within 150 s"; }
  # The window changes between rounds; a key to one that just went away is simply lost.
  wid=$(xdotool search --pid "$BP_PID" --name '^window_stress$' 2>/dev/null | tail -1)
  [ -n "$wid" ] && xdotool key --window "$wid" k 2>/dev/null
  sleep 0.1
done
expect_exit "$BP_PID" 5 0
cat "$BP_OUT" >&2
note "ok"
