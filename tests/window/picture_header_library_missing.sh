#!/usr/bin/env bash
# Without libjpeg or giflib the headers of a JPEG or GIF cannot be read either: the program's
# first look at each input (its size) fails with the loader's words, naming the library, and a
# BMP of the same run still converts. Hidden as picture_library_missing.sh hides libspng.
#   Usage: picture_header_library_missing.sh BILDPUFFER_BINARY
. "$(dirname "$0")/lib.sh"
in_private_mounts "$0" "$@"
need_tool convert

program=$(copy_program "$1") || exit 1
folder=$(dirname "$program")
headless=(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --headless)
convert "$folder/beispiel.bmp" "$folder/beispiel.jpg" && convert "$folder/beispiel.bmp" "$folder/beispiel.gif" ||
  fail "ImageMagick made no JPEG or GIF"

for case in "jpg JPEG libjpeg.so.62" "gif GIF libgif.so.7"; do
  read -r extension kind soname <<<"$case"
  hide_library "$soname"
  mkdir "$folder/out-$extension"
  "${headless[@]}" --size auto --format bmp -d "$folder/out-$extension" "$folder/beispiel.$extension" \
    "$folder/beispiel.bmp" </dev/null >"$BP_TMP/$extension.txt" 2>&1
  status=$?
  [ "$status" = 1 ] || fail "reading a $kind without $soname ended with $status: $(cat "$BP_TMP/$extension.txt")"
  grep -q "cannot load .*beispiel.$extension: $kind pictures need $soname: " "$BP_TMP/$extension.txt" ||
    fail "the refusal does not name $soname: $(cat "$BP_TMP/$extension.txt")"
  [ -s "$folder/out-$extension/beispiel.bmp" ] || fail "the BMP of the same run was not converted"
done
note "ok"
