#!/usr/bin/env bash
# Without libspng a PNG cannot be read or saved, and says why, naming the library; a BMP of the
# same run still converts. The library's file is hidden for real, in a mount namespace of the
# script's own, as sdl_missing.sh hides SDL2; the PNG is made before, while libspng is there.
#   Usage: picture_library_missing.sh BILDPUFFER_BINARY
soname=libspng.so.0
if [ -z "${BP_LIBRARY_HIDDEN:-}" ]; then
  [ "$(id -u)" = 0 ] && command -v unshare >/dev/null || { echo "SKIP: needs root and unshare" >&2; exit 77; }
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "SKIP: no private mount namespace can be made here (a chroot?), so $soname cannot be hidden safely" >&2
    exit 77
  fi
  BP_LIBRARY_HIDDEN=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"

program=$(copy_program "$1") || exit 1
folder=$(dirname "$program")
headless=(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --headless)
mkdir "$folder/made" "$folder/out" "$folder/again"
"${headless[@]}" --format png -d "$folder/made" "$folder/beispiel.bmp" </dev/null >"$BP_TMP/made.txt" 2>&1 ||
  fail "no PNG could be made: $(cat "$BP_TMP/made.txt")"

library=$(/sbin/ldconfig -p | awk -v name="$soname" '$1 == name {print $NF; exit}')
[ -n "$library" ] || fail "$soname is not installed, so there is nothing to hide"
libraries=$(dirname "$(readlink -f "$library")")
mkdir "$BP_TMP/hide"
for file in "$libraries/$soname"*; do mknod "$BP_TMP/hide/$(basename "$file")" c 0 0 || fail "no whiteout"; done
if ! mount -t overlay overlay -o "lowerdir=$BP_TMP/hide:$libraries" "$libraries" 2>/dev/null; then
  note "no overlay here: /dev/null bound over the library"
  mount --bind /dev/null "$(readlink -f "$library")" || skip "cannot hide $library in a mount namespace"
fi
trap 'umount "$libraries" 2>/dev/null; umount "$(readlink -f "$library")" 2>/dev/null; bp_cleanup' EXIT
[ ! -s "$library" ] || fail "$library is still there"

# Read: the PNG fails with the loader's words, the BMP after it converts.
"${headless[@]}" --size auto --format bmp -d "$folder/out" "$folder/made/beispiel.png" "$folder/beispiel.bmp" \
  </dev/null >"$BP_TMP/read.txt" 2>&1
status=$?
[ "$status" = 1 ] || fail "reading without $soname ended with $status: $(cat "$BP_TMP/read.txt")"
grep -q "cannot load .*beispiel.png: PNG pictures need $soname: " "$BP_TMP/read.txt" ||
  fail "the refusal does not name $soname: $(cat "$BP_TMP/read.txt")"
[ -s "$folder/out/beispiel.bmp" ] || fail "the BMP of the same run was not converted: $(cat "$BP_TMP/read.txt")"
[ ! -e "$folder/out/beispiel.png" ] || fail "something was written for the PNG"

# Save: a PNG cannot be written either, and nothing is left behind.
"${headless[@]}" --format png -d "$folder/again" "$folder/beispiel.bmp" </dev/null >"$BP_TMP/save.txt" 2>&1
status=$?
[ "$status" = 1 ] || fail "saving without $soname ended with $status: $(cat "$BP_TMP/save.txt")"
grep -q "cannot save .*beispiel.png: PNG pictures need $soname: " "$BP_TMP/save.txt" ||
  fail "the refusal does not name $soname: $(cat "$BP_TMP/save.txt")"
[ -z "$(ls -A "$folder/again" 2>/dev/null)" ] || fail "the failed save left: $(ls -A "$folder/again")"
note "ok"
