#!/usr/bin/env bash
# Without its window module the screen does not open, like without a display, and says why:
# hold_screen with the search path pointed at an empty folder, and the program copied without
# the module beside it (it then ends with the exit code of a run without a screen).
#   Usage: module_missing.sh HOLD_SCREEN_BINARY BILDPUFFER_BINARY
. "$(dirname "$0")/lib.sh"
need_x_tools

mkdir "$BP_TMP/empty"
start env BILDPUFFER_MODULE_PATH="$BP_TMP/empty" "$1"
expect_exit "$BP_PID" 30 2
grep -q "no window module bildpuffer-sdl.so (BILDPUFFER_MODULE_PATH names its folder) in $BP_TMP/empty" "$BP_OUT" || { show_output; fail "the reason names no module"; }

# A program on the shared library finds the module beside the library, wherever the program lies.
if ldd "$2" 2>/dev/null | grep -q 'libbildpuffer\.so'; then note "ok (program copy skipped: it uses the shared library)"; exit 0; fi
program=$(copy_program "$2" nomodule) || exit 1
start "$program"
expect_exit "$BP_PID" 30 1
[ -z "$(xdotool search --name '^bildpuffer$' 2>/dev/null)" ] || fail "a window was opened without the module"
note "ok"
