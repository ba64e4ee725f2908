#!/usr/bin/env bash
# scripts/check-layers on a small tree of its own: every include that reaches a floor up is named
# with its file and line, whatever its spelling, and nothing else is; a tree without one passes.
#   Usage: check_layers_test.sh CHECK_LAYERS
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

mkdir -p "$work"/{app,core,image,screen,platform}
printf '#include "platform/file.h"\n#include "image/image_buffer.h"\n' >"$work/core/a.cpp"
printf '#include "core/runtime_error.h"\n#include "platform/memory.h"\n  #  include <screen/screen_lock.h>\n' >"$work/image/b.h"
printf '#include "image/picture_target.h"\n#include "../app/conversion.h"\n' >"$work/screen/c.cpp"
printf '// #include "app/main.h" is a comment\n#include "core/console.h"\n' >"$work/platform/d.cpp"
printf '#include "screen/graphics_screen.h"\n#include "image/picture_load.h"\n' >"$work/app/e.cpp"

err=$(bash "$check" "$work" 2>&1) && fail "a tree with four includes up passed"
got=$(sed -E 's/^check-layers: ([^:]*:[0-9]+): .*/\1/' <<<"$err" | sort)
want=$(printf '%s\n' core/a.cpp:2 image/b.h:3 platform/d.cpp:2 screen/c.cpp:2)
[ "$got" = "$want" ] || fail "named $(tr '\n' ' ' <<<"$got"), not $(tr '\n' ' ' <<<"$want"): $err"

sed -i '2d' "$work/core/a.cpp" "$work/platform/d.cpp" "$work/screen/c.cpp"
sed -i '3d' "$work/image/b.h"
err=$(bash "$check" "$work" 2>&1) || fail "a tree without an include up failed: $err"
[ -z "$err" ] || fail "a tree without an include up printed: $err"
echo passed
