#!/usr/bin/env bash
# What the window shows matches the page at every depth: show_pattern's stripes (full page),
# then the yellow lower half (dirty rows only), again after the window was unmapped and mapped
# (a repaint on expose), then on screens of 8 bits or less the palette change. Each key is sent
# only once the picture shows that the program took the one before.
#   Usage: pattern.sh SHOW_PATTERN_BINARY
. "$(dirname "$0")/lib.sh"
need_x_tools

red=255,0,0 green=0,255,0 blue=0,0,255 white=255,255,255 yellow=255,255,0 magenta=255,0,255
# One point in each stripe of the top half, one in each of the bottom half.
points=(100,10 300,150 500,299 700,10 0,300 399,450 599,599 799,599)

for depth in 32 16 8 4; do
  note "depth $depth"
  start "$1" "$depth"
  wid=$(find_window "$BP_PID" '^show_pattern$') || exit 1
  shot="$BP_TMP/shot-$depth.png"
  expected=
  shows_expected() { screenshot "$wid" "$shot" && [ "$(pixels "$shot" "${points[@]}")" = "$expected" ]; }
  expect_picture() {
    expected=$1
    poll 20 shows_expected || fail "depth $depth, $2: expected $expected, window shows $(pixels "$shot" "${points[@]}")"
  }

  expect_picture "$red $green $blue $white $red $green $blue $white" "stripes"
  xdotool key --window "$wid" n
  expect_picture "$red $green $blue $white $yellow $yellow $yellow $yellow" "yellow lower half"

  xdotool windowunmap --sync "$wid"
  xdotool windowmap --sync "$wid"
  expect_picture "$red $green $blue $white $yellow $yellow $yellow $yellow" "after unmap and map"

  if [ "$depth" -le 8 ]; then
    xdotool key --window "$wid" n
    expect_picture "$magenta $green $blue $white $yellow $yellow $yellow $yellow" "palette entry 1 magenta"
  fi
  xdotool key --window "$wid" q
  expect_exit "$BP_PID" 30 0
done

# When the window's size is not the page's (a window manager's choice, the full display), the
# page is scaled into the middle with black bars: 800 x 600 into 600 x 400 gives 533 x 400 at
# x = 33, stripes 133 pixels wide.
note "depth 32, window resized to 600 x 400"
start "$1" 32
wid=$(find_window "$BP_PID" '^show_pattern$') || exit 1
shot="$BP_TMP/shot-resized.png"
expect_picture "$red $green $blue $white $red $green $blue $white" "stripes before resizing"
points=(10,200 99,100 233,100 366,100 499,100 99,350 499,350 590,200)
black=0,0,0
xdotool windowsize --sync "$wid" 600 400
expect_picture "$black $red $green $blue $white $red $white $black" "scaled stripes"
xdotool key --window "$wid" n
expect_picture "$black $red $green $blue $white $yellow $yellow $black" "scaled, yellow lower half"
xdotool key --window "$wid" q
expect_exit "$BP_PID" 30 0
note "ok"
