#!/usr/bin/env bash
# The real program opens an 800 x 600 window titled "bildpuffer", centred on the display, and a
# key press ends it with exit code 0.   Usage: program_window.sh BILDPUFFER_BINARY
. "$(dirname "$0")/lib.sh"
need_x_tools

program=$(copy_program "$1") || exit 1
start "$program"
wid=$(find_window "$BP_PID" '^bildpuffer$') || exit 1
note "window $wid"

[ "$(xprop -id "$wid" WM_NAME)" = 'WM_NAME(STRING) = "bildpuffer"' ] || fail "title: $(xprop -id "$wid" WM_NAME)"

# The display is 1024 x 768 without a window manager: centred means at (112, 84).
viewable_800x600() { [ "$(window_geometry "$wid")" = "800 600 112 84 IsViewable" ]; }
poll 20 viewable_800x600 || fail "window geometry (w h x y state): $(window_geometry "$wid")"

xdotool key --window "$wid" a
expect_exit "$BP_PID" 30 0
note "ok"
