#!/usr/bin/env bash
# Without a reachable display the program opens no window, does not hang and ends with the
# exit code below: with DISPLAY unset, with DISPLAY naming a server that does not exist, and
# with the user forcing SDL's invisible "offscreen" driver.   Usage: no_display.sh BILDPUFFER_BINARY

# The exit code of a run without a screen: nothing could be saved, so 1.
EXPECTED_EXIT_WITHOUT_SCREEN=1

. "$(dirname "$0")/lib.sh"

program=$(copy_program "$1") || exit 1

# A display number no server listens on.
n=4711
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done

run_case() {
  local label=$1
  shift
  note "$label"
  start env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u BILDPUFFER_PRESENTATION "$@" "$program"
  expect_exit "$BP_PID" 30 "$EXPECTED_EXIT_WITHOUT_SCREEN"
}
run_case "DISPLAY unset"
run_case "DISPLAY=:$n (no server)" DISPLAY=":$n"
run_case "SDL_VIDEODRIVER=offscreen" SDL_VIDEODRIVER=offscreen
note "ok"
