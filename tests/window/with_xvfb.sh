#!/usr/bin/env bash
# Runs one command under an X server of its own:
#   with_xvfb.sh COMMAND [ARGUMENTS...]
# Starts Xvfb on a free display (the server picks it and reports it through -displayfd, so
# tests running in parallel never race for a number), exports DISPLAY (and the server's process
# id as BP_XVFB_PID), runs the command and stops the server again. Exits with the command's exit code; 77 (skip) when Xvfb is missing,
# 1 where scripts/test runs it (BP_TOOLS_REQUIRED=1).
set -uo pipefail

if ! command -v Xvfb >/dev/null 2>&1; then
  if [ "${BP_TOOLS_REQUIRED:-}" = 1 ]; then
    echo "with_xvfb: Xvfb is not installed, but scripts/setup should have installed it" >&2
    exit 1
  fi
  echo "with_xvfb: Xvfb is not installed (scripts/setup installs it); skipping" >&2
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/bp-xvfb.XXXXXX")
xvfb_pid=
stop_server() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
  fi
  rm -rf "$work"
}
trap stop_server EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!

# The server writes its display number once it accepts connections.
display=
for _ in $(seq 200); do
  if read -r display <"$work/display" 2>/dev/null && [ -n "$display" ]; then break; fi
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "with_xvfb: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "with_xvfb: Xvfb reported no display within 10 s" >&2
  exit 1
fi

export DISPLAY=":$display" BP_XVFB_PID="$xvfb_pid"
unset WAYLAND_DISPLAY
"$@"
exit $?
