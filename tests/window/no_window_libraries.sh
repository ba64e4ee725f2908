#!/usr/bin/env bash
# The program links no window libraries, and a headless run loads none: SDL2 (and Xlib with it)
# is opened only when a window is. Nor the libraries of PNG, JPEG and GIF, which a run of a BMP
# never opens.
#   Usage: no_window_libraries.sh BILDPUFFER_BINARY
. "$(dirname "$0")/lib.sh"

window_libraries='libSDL2|libX11|libxcb|libwayland|libspng|libjpeg|libgif|libz\.'
linked=$(ldd "$1" 2>&1) || fail "ldd failed: $linked"
! grep -Eq "$window_libraries" <<<"$linked" || fail "the program links: $(grep -E "$window_libraries" <<<"$linked")"
needed=$(readelf -d "$1" | grep NEEDED)
! grep -Eq "$window_libraries" <<<"$needed" || fail "the program names: $(grep -E "$window_libraries" <<<"$needed")"

# Headless, on an input that stays open until the test writes the key.
program=$(copy_program "$1") || exit 1
mkfifo "$BP_TMP/keys"
exec 3<>"$BP_TMP/keys"
env -u DISPLAY -u WAYLAND_DISPLAY BILDPUFFER_PRESENTATION=headless "$program" <&3 >"$BP_TMP/out" 2>&1 &
pid=$!
bp_started+=("$pid")
saved() { [ -f "$(dirname "$program")/beispiel.bsv" ]; }
poll 30 saved || fail "the headless run wrote no beispiel.bsv"
loaded=$(grep -E "$window_libraries" "/proc/$pid/maps")
[ -z "$loaded" ] || fail "the headless run loaded: $loaded"
printf k >&3
expect_exit "$pid" 30 0
note "ok"
