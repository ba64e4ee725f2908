#!/usr/bin/env bash
# A typed character ends the key wait even when code page 437 has no form for it: such a
# character is stored as '?' (63). hold_screen prints the code of the key that ended its wait.
#   Usage: key_character.sh HOLD_SCREEN_BINARY
. "$(dirname "$0")/lib.sh"
need_x_tools
need_tool xmodmap

# xdotool types a character that the keyboard map lacks by binding it to a spare key for a
# moment; a program still busy starting may look the key up after the binding is gone and find
# no character. So each character gets a spare key of its own before any program starts.
spare=($(xmodmap -pke | awk 'NF == 3 && $2 > 8 {print $2}'))
[ ${#spare[@]} -ge 4 ] || skip "the keyboard map has no 4 spare keys"
i=0
for keysym in EuroSign Cyrillic_zhe lstroke adiaeresis; do
  xmodmap -e "keycode ${spare[$i]} = $keysym" || fail "xmodmap could not bind $keysym"
  i=$((i + 1))
done

# character and the code stored for it
for case in "€ 63" "ж 63" "ł 63" "ä 132"; do
  read -r character code <<<"$case"
  note "$character"
  start "$1"
  wid=$(find_window "$BP_PID" '^hold_screen$') || exit 1
  # Typed into the focused window (XTEST): the key's release then reaches the server even though
  # the window is gone by then; sent to a window that is gone, it would leave the key held down.
  xdotool windowfocus --sync "$wid" && xdotool type "$character" || fail "xdotool could not type $character"
  expect_exit "$BP_PID" 30 0
  [ "$(cat "$BP_OUT")" = "key $code" ] || { show_output; fail "$character: expected key $code"; }
done
note "ok"
