#!/usr/bin/env bash
# The window shows the black page: hold_screen opens the screen as the main program does and
# holds it; a screenshot of its client area is 800 x 600 and all black. A key then ends it.
#   Usage: black_page.sh HOLD_SCREEN_BINARY
. "$(dirname "$0")/lib.sh"
need_x_tools

start "$1"
wid=$(find_window "$BP_PID" '^hold_screen$') || exit 1
shot="$BP_TMP/shot.png"
all_black() {
  screenshot "$wid" "$shot" && [ "$(convert "$shot" -format '%w %h %[max]' info: 2>/dev/null)" = "800 600 0" ]
}
poll 20 all_black || fail "screenshot (width height brightest value): $(convert "$shot" -format '%w %h %[max]' info: 2>&1)"

xdotool key --window "$wid" Return
expect_exit "$BP_PID" 30 0
note "ok"
