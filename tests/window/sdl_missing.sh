#!/usr/bin/env bash
# Without SDL2 the screen does not open, like without a display, and the reason names the
# library. The library's file is hidden for real: the script runs itself again in a mount
# namespace of its own (root only), where an overlay over the library folder whites it out
# (or, without overlays, /dev/null is bound over it); hold_screen and a copy of the program then
# run under the X server and open no window.
#   Usage: sdl_missing.sh HOLD_SCREEN_BINARY BILDPUFFER_BINARY
soname=libSDL2-2.0.so.0
. "$(dirname "$0")/lib.sh"
in_private_mounts "$0" "$@"
need_x_tools
hide_library "$soname"

start "$1"
expect_exit "$BP_PID" 30 2
grep -q "SDL2 cannot be loaded (.*$soname: " "$BP_OUT" || { show_output; fail "the reason does not name $soname"; }

program=$(copy_program "$2") || exit 1
start "$program"
expect_exit "$BP_PID" 30 1
grep -q "$soname" "$BP_OUT" || { show_output; fail "the program's message does not name $soname"; }
[ -z "$(xdotool search --name '^bildpuffer$' 2>/dev/null)" ] || fail "a window was opened without SDL2"
note "ok"
