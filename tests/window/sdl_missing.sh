#!/usr/bin/env bash
# Without SDL2 the screen does not open, like without a display, and the reason names the
# library. The library's file is hidden for real: the script runs itself again in a mount
# namespace of its own (root only), where an overlay over the library folder whites it out
# (or, without overlays, /dev/null is bound over it); hold_screen and a copy of the program then
# run under the X server and open no window.
#   Usage: sdl_missing.sh HOLD_SCREEN_BINARY BILDPUFFER_BINARY
soname=libSDL2-2.0.so.0
if [ -z "${BP_SDL_HIDDEN:-}" ]; then
  [ "$(id -u)" = 0 ] && command -v unshare >/dev/null || { echo "SKIP: needs root and unshare" >&2; exit 77; }
  # Inside a chroot whose root is no mount point the namespace cannot be made private, and a
  # mount there could reach the rest of the machine: nothing is hidden then.
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "SKIP: no private mount namespace can be made here (a chroot?), so SDL2 cannot be hidden safely" >&2
    exit 77
  fi
  BP_SDL_HIDDEN=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"
need_x_tools

library=$(/sbin/ldconfig -p | awk -v name="$soname" '$1 == name {print $NF; exit}')
[ -n "$library" ] || fail "$soname is not installed, so there is nothing to hide"
folder=$(dirname "$(readlink -f "$library")")
mkdir "$BP_TMP/hide"
for file in "$folder/$soname"*; do mknod "$BP_TMP/hide/$(basename "$file")" c 0 0 || fail "no whiteout"; done
if ! mount -t overlay overlay -o "lowerdir=$BP_TMP/hide:$folder" "$folder" 2>/dev/null; then
  note "no overlay here: /dev/null bound over the library"
  mount --bind /dev/null "$(readlink -f "$library")" || skip "cannot hide $library in a mount namespace"
fi
trap 'umount "$folder" 2>/dev/null; umount "$(readlink -f "$library")" 2>/dev/null; bp_cleanup' EXIT
[ ! -s "$library" ] || fail "$library is still there"

start "$1"
expect_exit "$BP_PID" 30 2
grep -q "SDL2 cannot be loaded (.*$soname: " "$BP_OUT" || { show_output; fail "the reason does not name $soname"; }

program=$(copy_program "$2") || exit 1
start "$program"
expect_exit "$BP_PID" 30 1
grep -q "$soname" "$BP_OUT" || { show_output; fail "the program's message does not name $soname"; }
[ -z "$(xdotool search --name '^bildpuffer$' 2>/dev/null)" ] || fail "a window was opened without SDL2"
note "ok"
