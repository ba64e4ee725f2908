#!/usr/bin/env bash
# With BILDPUFFER_PRESENTATION=headless and no display the program runs to its end and exits 0.
# (Whether beispiel.bsv is written is the raw writer's business, not checked here.)
#   Usage: headless_no_display.sh BILDPUFFER_BINARY
. "$(dirname "$0")/lib.sh"

program=$(copy_program "$1") || exit 1
start env -u DISPLAY -u WAYLAND_DISPLAY BILDPUFFER_PRESENTATION=headless "$program"
expect_exit "$BP_PID" 30 0
note "ok"
