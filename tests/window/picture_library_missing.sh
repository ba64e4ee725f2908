#!/usr/bin/env bash
# Without libspng a PNG cannot be read or saved, and says why, naming the library; a BMP of the
# same run still converts. The library's file is hidden for real, in a mount namespace of the
# script's own, as sdl_missing.sh hides SDL2; the PNG is made before, while libspng is there.
#   Usage: picture_library_missing.sh BILDPUFFER_BINARY
soname=libspng.so.0
. "$(dirname "$0")/lib.sh"
in_private_mounts "$0" "$@"

program=$(copy_program "$1") || exit 1
folder=$(dirname "$program")
headless=(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --headless)
mkdir "$folder/made" "$folder/out" "$folder/again"
"${headless[@]}" --format png -d "$folder/made" "$folder/beispiel.bmp" </dev/null >"$BP_TMP/made.txt" 2>&1 ||
  fail "no PNG could be made: $(cat "$BP_TMP/made.txt")"

hide_library "$soname"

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
