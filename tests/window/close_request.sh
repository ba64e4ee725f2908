#!/usr/bin/env bash
# The window's close request, sent as a window manager's close box sends it (WM_DELETE_WINDOW),
# ends the key wait: hold_screen exits with code 0.   Usage: close_request.sh HOLD_SCREEN_BINARY
. "$(dirname "$0")/lib.sh"
need_x_tools

closer="${BP_SHARED_DIR:-}/tools/x11-close-window"
[ -n "${BP_SHARED_DIR:-}" ] && [ -f "$closer" ] || skip "no close tool at $closer (the shared folder is absent)"
/usr/bin/python3 -c 'import Xlib' 2>/dev/null || skip "python3-xlib is not installed"

start "$1"
wid=$(find_window "$BP_PID" '^hold_screen$') || exit 1
/usr/bin/python3 "$closer" "$wid" || fail "the close tool failed"
expect_exit "$BP_PID" 30 0
note "ok"
