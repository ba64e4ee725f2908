#!/usr/bin/env bash
# install_test.sh CASE: the installed library and program, as a user of the package meets them.
#   stage         cmake --install into the staging prefix; the files a consumer needs are there
#   find_package  examples/convert configured against the prefix with find_package, run on a BMP and a PNG
#   pkg_config    examples/convert built by one compiler line from `pkg-config --cflags --libs`, run
#   decode        examples/decode and tests/install/decode_alone.cpp built by one compiler line each
#                 from pkg-config and run: a decode with no screen leaves the process alone
#   c_example     examples/c built as strict C99 by gcc from pkg-config and run: its size, its output
#   program       the installed program converts a picture headless, and reaches for a window
#   window        a consumer built by pkg-config opens a window (under Xvfb) with no setting
#   window_example  examples/window built by find_package, shows a picture headless until a key comes
#   symbols       a shared library exports exactly the functions the public headers declare
#   deb           cpack -G DEB: the program's and the -dev package's Depends and contents, lintian
#                 finds no error, unpacked, the program in it run
# Settings come from the environment (tests/install/CMakeLists.txt). Exit 77: a tool is missing.
set -euo pipefail
case_name=$1
work=$BP_WORK/$case_name
rm -rf "$work"
mkdir -p "$work"
flags=()
if [ -n "$BP_CONSUMER_FLAGS" ]; then read -r -a flags <<<"$BP_CONSUMER_FLAGS"; fi

fail() {
  echo "install.$case_name: $*" >&2
  exit 1
}
# need_tool NAME...: skips the case when a tool is not installed, or fails it where scripts/test
# runs it (BP_TOOLS_REQUIRED=1): there scripts/setup has installed every tool the tests use.
need_tool() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null && continue
    [ "${BP_TOOLS_REQUIRED:-}" = 1 ] && fail "$tool is not installed, but scripts/setup should have installed it"
    echo "install.$case_name: skipped: $tool is not installed (scripts/setup installs it)" >&2
    exit 77
  done
}

# A 4 x 3 BMP of 24 bits whose pixel x, y (from the top) is blue 1 + 10x, green 2 + 20y, red 0x80.
make_bmp() {
  /usr/bin/python3 - "$1" <<'EOF'
import struct, sys
width, height = 4, 3
rows = b"".join(bytes(c for x in range(width) for c in (1 + 10 * x, 2 + 20 * y, 0x80))
                for y in reversed(range(height)))  # bottom-up
header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
open(sys.argv[1], "wb").write(header + info + rows)
EOF
}

# The same picture as a PNG (8-bit RGB, one IDAT).
make_png() {
  /usr/bin/python3 - "$1" <<'EOF'
import struct, sys, zlib
width, height = 4, 3
rows = b"".join(b"\0" + bytes(c for x in range(width) for c in (0x80, 2 + 20 * y, 1 + 10 * x)) for y in range(height))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
EOF
}

# The four bytes at an offset of a file, in hex.
bytes_at() { od -An -tx1 -j"$2" -N4 "$1" | tr -d ' \n'; }

# A raw file of a buffer of `width`-pixel rows of 4 bytes that holds the picture at its top left.
check_raw() {
  local file=$1 width=$2
  local pitch=$(((width * 4 + 15) / 16 * 16))
  [ -s "$file" ] || fail "no output $file"
  [ "$(od -An -tx1 -N1 "$file" | tr -d ' ')" = fe ] || fail "$file is no raw image file"
  [ "$(bytes_at "$file" 37)" = 010280ff ] || fail "$file: pixel 0,0 is $(bytes_at "$file" 37)"
  local last=$((37 + 2 * pitch + 3 * 4))
  [ "$(bytes_at "$file" $last)" = 1f2a80ff ] || fail "$file: pixel 3,2 is $(bytes_at "$file" $last)"
}

# check_links_no_window_library FILE: the file's NEEDED entries name no SDL2, Xlib or xcb, nor a
# picture kind's library: all of them are opened when first needed.
check_links_no_window_library() {
  local needed opened='libSDL2|libX11|libxcb|libspng|libjpeg|libgif'
  needed=$(readelf -d "$1" | awk '/\(NEEDED\)/ {print $NF}')
  ! grep -Eq "$opened" <<<"$needed" || fail "$1 links: $(grep -E "$opened" <<<"$needed")"
}

# Builds FILE against the staged library with one compiler line from pkg-config into OUTPUT.
build_with_pkg_config() {
  need_tool pkg-config
  export PKG_CONFIG_PATH=$BP_STAGE/$BP_LIBDIR/pkgconfig
  local pc=(pkg-config --cflags --libs bildpuffer) line
  # What a static library's own objects need is private: --static asks for it.
  if [ "$BP_SHARED_LIBRARY" = OFF ]; then pc+=(--static); fi
  read -r -a line <<<"$("${pc[@]}")"
  "$BP_CXX" -std=c++20 "${flags[@]}" "$1" "${line[@]}" -o "$2" 2>"$work/build.txt" || fail "build: $(cat "$work/build.txt")"
}

# Programs linked against a shared library find it in the prefix they came with.
run_in() {
  local prefix=$1
  shift
  if [ "$BP_SHARED_LIBRARY" = ON ]; then
    LD_LIBRARY_PATH="$prefix/$BP_LIBDIR${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$@"
  else
    "$@"
  fi
}

# Runs a consumer built from examples/convert on a generated BMP and PNG; 4 x 3 raw output.
check_convert() {
  local convert=$1 kind
  make_bmp "$work/in.bmp"
  make_png "$work/in.png"
  for kind in bmp png; do
    run_in "$BP_STAGE" "$convert" "$work/in.$kind" "$work/$kind.bsv" </dev/null || fail "$convert failed on a $kind"
    check_raw "$work/$kind.bsv" 4
    [ "$(stat -c %s "$work/$kind.bsv")" = $((5 + 32 + 3 * 16)) ] || fail "$kind.bsv has $(stat -c %s "$work/$kind.bsv") bytes"
  done
  if run_in "$BP_STAGE" "$convert" "$work/missing.bmp" "$work/none.bsv" </dev/null 2>"$work/err.txt"; then
    fail "a missing input was converted"
  fi
  grep -q 'cannot load .*missing.bmp: no such file or directory' "$work/err.txt" || fail "$(cat "$work/err.txt")"
}

# The installed program: with a command line (--headless INPUT OUTPUT) where it has one, else the
# plain program, which saves the buffer beside itself.
check_program() {
  local program=$1 prefix=$2
  make_bmp "$work/in.bmp"
  if run_in "$prefix" "$program" --help </dev/null 2>/dev/null | grep -q -- '--headless'; then
    run_in "$prefix" "$program" --headless "$work/in.bmp" "$work/out.bsv" </dev/null || fail "$program failed"
    check_raw "$work/out.bsv" 4
  else
    local saved
    saved=$(dirname "$program")/beispiel.bsv
    run_in "$prefix" "$program" </dev/null || fail "$program failed"
    [ "$(stat -c %s "$saved")" = 1920037 ] || fail "$saved has not the 800 x 600 buffer"
    rm -f "$saved"
  fi
}

case "$case_name" in
  stage)
    rm -rf "$BP_STAGE"
    "$BP_CMAKE" --install "$BP_BUILD_DIR" --prefix "$BP_STAGE" >"$work/install.txt"
    lib=$BP_STAGE/$BP_LIBDIR
    wanted=(bin/bildpuffer include/bildpuffer/bildpuffer.hpp include/bildpuffer/image_buffer.h
            "$BP_LIBDIR/cmake/bildpuffer/bildpufferConfig.cmake"
            "$BP_LIBDIR/cmake/bildpuffer/bildpufferConfigVersion.cmake" "$BP_LIBDIR/pkgconfig/bildpuffer.pc")
    if [ "$BP_SHARED_LIBRARY" = ON ]; then
      wanted+=("$BP_LIBDIR/libbildpuffer.so")
      soname=$(objdump -p "$lib/libbildpuffer.so" | awk '$1 == "SONAME" {print $2}')
      [ "$soname" = "libbildpuffer.so.${BP_VERSION%.*}" ] || fail "SONAME '$soname'"
    else
      wanted+=("$BP_LIBDIR/libbildpuffer.a")
    fi
    wanted+=(share/man/man1/bildpuffer.1.gz share/doc/bildpuffer/copyright share/doc/bildpuffer-dev/changelog.Debian.gz)
    for file in "${wanted[@]}"; do [ -e "$BP_STAGE/$file" ] || fail "missing $file"; done
    # The window opens SDL2 (and Xlib) by name when it is asked for: nothing links them.
    for file in "$BP_STAGE/bin/bildpuffer" "$lib"/libbildpuffer.so*; do
      [ -f "$file" ] || continue
      check_links_no_window_library "$file"
    done
    [ -z "$(find "$BP_STAGE" -name '*.so' ! -name 'libbildpuffer.so*')" ] || fail "a module is installed: $(find "$BP_STAGE" -name '*.so')"
    # A consumer sees the library's own headers only: nothing of SDL, X11 or the internal folders.
    if grep -nE '#include *["<](SDL|X11/|app/|image/|screen/|platform/)' "$BP_STAGE"/include/bildpuffer/*; then
      fail "a public header includes what is not public"
    fi
    ;;
  find_package)
    need_tool make
    "$BP_CMAKE" -S "$BP_SOURCE_DIR/examples/convert" -B "$work/build" -DCMAKE_PREFIX_PATH="$BP_STAGE" \
      -DCMAKE_CXX_COMPILER="$BP_CXX" -DCMAKE_CXX_FLAGS="${flags[*]}" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
      >"$work/configure.txt" || fail "configure: $(tail -5 "$work/configure.txt")"
    "$BP_CMAKE" --build "$work/build" >"$work/build.txt" 2>&1 || fail "build: $(tail -20 "$work/build.txt")"
    if grep -qE 'include/SDL2|-lSDL2|-D_REENTRANT' "$work/build/compile_commands.json"; then fail "SDL reaches the consumer's compile line"; fi
    check_convert "$work/build/convert"
    ;;
  pkg_config)
    need_tool pkg-config
    PKG_CONFIG_PATH=$BP_STAGE/$BP_LIBDIR/pkgconfig pkg-config --exact-version="$BP_VERSION" bildpuffer ||
      fail "bildpuffer.pc is not version $BP_VERSION"
    build_with_pkg_config "$BP_SOURCE_DIR/examples/convert/convert.cpp" "$work/convert"
    check_convert "$work/convert"
    ;;
  decode)
    for program in examples/decode/decode.cpp tests/install/decode_alone.cpp; do
      build_with_pkg_config "$BP_SOURCE_DIR/$program" "$work/$(basename "$program" .cpp)"
    done
    make_bmp "$work/in.bmp"
    out=$(run_in "$BP_STAGE" "$work/decode" "$work/in.bmp" </dev/null) || fail "decode failed"
    [ "$out" = "4 x 3, first pixel #800201 alpha 255" ] || fail "decode printed '$out'"
    out=$(run_in "$BP_STAGE" "$work/decode_alone" "$work/in.bmp" <"$work/in.bmp") || fail "decode_alone: $out"
    [ "$out" = "4 x 3, first pixel 800201" ] || fail "decode_alone printed '$out'"
    ;;
  c_example)
    need_tool pkg-config gcc
    export PKG_CONFIG_PATH=$BP_STAGE/$BP_LIBDIR/pkgconfig
    pc=(pkg-config --cflags --libs bildpuffer)
    if [ "$BP_SHARED_LIBRARY" = OFF ]; then pc+=(--static); fi
    read -r -a line <<<"$("${pc[@]}")"
    gcc -std=c99 -Wall -Wextra -Werror -pedantic "${flags[@]}" "$BP_SOURCE_DIR/examples/c/convert.c" "${line[@]}" \
      -o "$work/convert" 2>"$work/build.txt" || fail "build: $(cat "$work/build.txt")"
    make_bmp "$work/in.bmp"
    out=$(run_in "$BP_STAGE" "$work/convert" "$work/in.bmp" "$work/out.bsv" </dev/null) || fail "convert failed: $out"
    # Text goes to the screen while it is open: only the size reaches standard output.
    [ "$out" = "4 x 3" ] || fail "convert printed '$out'"
    check_raw "$work/out.bsv" 4
    if run_in "$BP_STAGE" "$work/convert" "$work/missing.bmp" "$work/none.bmp" </dev/null 2>"$work/err.txt"; then
      fail "a missing input was converted"
    fi
    grep -q 'missing.bmp: no such file or directory' "$work/err.txt" || fail "$(cat "$work/err.txt")"
    ;;
  program)
    check_program "$BP_STAGE/bin/bildpuffer" "$BP_STAGE"
    # The installed program loads SDL2 for its window: without a display, the display is what it lacks.
    run_in "$BP_STAGE" env -u BILDPUFFER_PRESENTATION -u DISPLAY -u WAYLAND_DISPLAY \
      "$BP_STAGE/bin/bildpuffer" --show "$work/in.bmp" "$work/window.bsv" </dev/null 2>"$work/window.txt" && fail "opened a window without a display"
    grep -q "no display reachable" "$work/window.txt" || fail "the installed program reached no SDL2: $(cat "$work/window.txt")"
    ;;
  window)
    need_tool Xvfb
    build_with_pkg_config "$BP_SOURCE_DIR/tests/install/open_window.cpp" "$work/open_window"
    check_links_no_window_library "$work/open_window"
    run_in "$BP_STAGE" env -u BILDPUFFER_PRESENTATION bash "$BP_SOURCE_DIR/tests/window/with_xvfb.sh" \
      "$work/open_window" </dev/null >"$work/window.txt" 2>&1 || fail "no window: $(cat "$work/window.txt")"
    grep -q "window open" "$work/window.txt" || fail "no window: $(cat "$work/window.txt")"
    ;;
  window_example)
    need_tool make
    "$BP_CMAKE" -S "$BP_SOURCE_DIR/examples/window" -B "$work/build" -DCMAKE_PREFIX_PATH="$BP_STAGE" \
      -DCMAKE_CXX_COMPILER="$BP_CXX" -DCMAKE_CXX_FLAGS="${flags[*]}" \
      >"$work/configure.txt" || fail "configure: $(tail -5 "$work/configure.txt")"
    "$BP_CMAKE" --build "$work/build" >"$work/build.txt" 2>&1 || fail "build: $(tail -20 "$work/build.txt")"
    make_png "$work/in.png"
    # Headless, the key comes from standard input: the program ends once it has read one.
    out=$(printf x | run_in "$BP_STAGE" "$work/build/window" "$work/in.png" 2>"$work/err.txt") ||
      fail "window failed: $(cat "$work/err.txt")"
    [ "$out" = "$work/in.png: 4 x 3 shown" ] || fail "window printed '$out'"
    ;;
  symbols)
    if [ "$BP_SHARED_LIBRARY" != ON ]; then
      echo "install.symbols: skipped: the library is static" >&2
      exit 77
    fi
    need_tool nm
    nm -D --defined-only -C "$BP_STAGE/$BP_LIBDIR/libbildpuffer.so" >"$work/symbols.txt"
    # The library's own workings, which a shared build must not offer.
    for internal in file_faults_set picture_load_new; do
      ! grep -q "bp::$internal(" "$work/symbols.txt" || fail "exports bp::$internal"
    done
    /usr/bin/python3 "$BP_SOURCE_DIR/tests/install/public_symbols.py" "$BP_STAGE/include" "$work/symbols.txt" \
      >"$work/problems.txt" || fail "$(cat "$work/problems.txt")"
    ;;
  deb)
    need_tool dpkg-deb dpkg-shlibdeps file lintian
    "$BP_CPACK" --config "$BP_BUILD_DIR/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.txt" 2>&1 ||
      fail "cpack: $(tail -20 "$work/cpack.txt")"
    arch=$(dpkg --print-architecture)
    deb=$work/bildpuffer_${BP_VERSION}-1_$arch.deb
    dev=$work/bildpuffer-dev_${BP_VERSION}-1_$arch.deb
    for file in "$deb" "$dev"; do [ -f "$file" ] || fail "no $file: $(ls "$work")"; done
    dpkg-deb --info "$deb" >"$work/info.txt"
    for field in 'Package: bildpuffer' "Version: $BP_VERSION-1\$" 'Maintainer: .*@' 'Description: .+' \
                 'Depends: .*libc6.*' 'Depends: .*libsdl2-2\.0-0' 'Depends: .*libspng0' \
                 'Depends: .*libjpeg62-turbo' 'Depends: .*libgif7'; do
      grep -qE "^ $field" "$work/info.txt" || fail "dpkg-deb --info lacks '$field': $(cat "$work/info.txt")"
    done
    dpkg-deb --info "$dev" >"$work/dev-info.txt"
    grep -qE '^ Package: bildpuffer-dev$' "$work/dev-info.txt" || fail "$(cat "$work/dev-info.txt")"
    # The program, its compressed manual page and its documentation; nothing to build with.
    dpkg-deb --contents "$deb" | awk '{print $NF}' >"$work/contents.txt"
    for path in '\./usr/bin/bildpuffer' '\./usr/share/man/man1/bildpuffer\.1\.gz' \
                '\./usr/share/doc/bildpuffer/copyright' '\./usr/share/doc/bildpuffer/changelog\.Debian\.gz'; do
      grep -qE "^$path\$" "$work/contents.txt" || fail "the package lacks $path"
    done
    ! grep -E '^\./usr/(include|lib)/.' "$work/contents.txt" >"$work/misplaced.txt" ||
      fail "the program's package holds: $(cat "$work/misplaced.txt")"
    # The headers, the library and the files for find_package and pkg-config.
    dpkg-deb --contents "$dev" | awk '{print $NF}' >"$work/dev-contents.txt"
    for path in '\./usr/include/bildpuffer/image_buffer\.h' '\./usr/include/bildpuffer/bildpuffer\.hpp' \
                '\./usr/lib/.*libbildpuffer\.a' '\./usr/lib/.*cmake/bildpuffer/bildpufferConfig\.cmake' \
                '\./usr/lib/.*pkgconfig/bildpuffer\.pc' '\./usr/share/doc/bildpuffer-dev/copyright' \
                '\./usr/share/doc/bildpuffer-dev/changelog\.Debian\.gz'; do
      grep -qE "^$path\$" "$work/dev-contents.txt" || fail "the -dev package lacks $path"
    done
    ! grep -E '^\./usr/(bin|share/man)/.' "$work/dev-contents.txt" >"$work/misplaced.txt" ||
      fail "the -dev package holds: $(cat "$work/misplaced.txt")"
    # Debian's own checks: an error (E:) fails the case; warnings do not.
    status=0
    lintian --tag-display-limit 0 "$deb" "$dev" >"$work/lintian.txt" 2>&1 || status=$?
    ! grep '^E:' "$work/lintian.txt" >"$work/errors.txt" || fail "lintian: $(cat "$work/errors.txt")"
    [ "$status" = 0 ] || fail "lintian failed ($status): $(tail -5 "$work/lintian.txt")"
    dpkg-deb -x "$deb" "$work/root"
    file "$work/root/usr/bin/bildpuffer" | grep -q ', stripped' || fail "the program is not stripped"
    check_program "$work/root/usr/bin/bildpuffer" "$work/root/usr"
    ;;
  *)
    fail "no such case"
    ;;
esac
echo "install.$case_name: ok"
