#!/usr/bin/env bash
# When the X server goes away under an open window, the program neither aborts nor hangs: the
# loss counts as the window's close request, the key wait ends and hold_screen exits with 0.
#   Usage: display_lost.sh HOLD_SCREEN_BINARY
. "$(dirname "$0")/lib.sh"
need_x_tools
[ -n "${BP_XVFB_PID:-}" ] || fail "no BP_XVFB_PID: run the test through with_xvfb.sh"

# SDL is left as it is on a dead connection: its allocations are not the project's leaks, and
# libX11's own lock handling on that connection is not the project's either (see the files).
sanitizers=$(cd "$(dirname "$0")/../sanitizers" && pwd)
export LSAN_OPTIONS="suppressions=$sanitizers/lsan-display-lost.supp:print_suppressions=0"
export TSAN_OPTIONS="suppressions=$sanitizers/tsan-display-lost.supp:print_suppressions=0"

start "$1"
wid=$(find_window "$BP_PID" '^hold_screen$') || exit 1
kill "$BP_XVFB_PID"
expect_exit "$BP_PID" 30 0
show_output
note "ok"
