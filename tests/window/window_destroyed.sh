#!/usr/bin/env bash
# The window destroyed by another client (as `xdotool windowclose` does) counts as closed: the
# key wait ends and hold_screen exits with code 0, not through X's error handler.
#   Usage: window_destroyed.sh HOLD_SCREEN_BINARY
. "$(dirname "$0")/lib.sh"
need_x_tools

start "$1"
wid=$(find_window "$BP_PID" '^hold_screen$') || exit 1
xdotool windowclose "$wid" || fail "xdotool could not destroy the window"
expect_exit "$BP_PID" 30 0
note "ok"
