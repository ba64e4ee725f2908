# Helpers for the window tests (bash; sourced by every test script). The scripts run under
# with_xvfb.sh, which gives each its own X server and DISPLAY. Nothing here sleeps a fixed time
# and hopes: every wait polls its condition until it holds or a time bound runs out.
set -uo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
skip() {
  echo "SKIP: $*" >&2
  exit 77
}
note() { echo "-- $*" >&2; }
# need_tool NAME: skips the test when NAME is not installed, or fails it where scripts/test runs
# it (BP_TOOLS_REQUIRED=1): there scripts/setup has installed every tool the tests use.
need_tool() {
  command -v "$1" >/dev/null 2>&1 && return 0
  [ "${BP_TOOLS_REQUIRED:-}" = 1 ] && fail "$1 is not installed, but scripts/setup should have installed it"
  skip "$1 is not installed (scripts/setup installs it)"
}

# need_x_tools: the X tools the window tests use.
need_x_tools() {
  local tool
  for tool in xdotool xwininfo xprop import convert; do need_tool "$tool"; done
  [ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run the test through with_xvfb.sh"
}

BP_TMP=$(mktemp -d "${TMPDIR:-/tmp}/bp-window-test.XXXXXX")
bp_started=()
bp_cleanup() {
  local pid
  for pid in "${bp_started[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    fi
  done
  rm -rf "$BP_TMP"
}
trap bp_cleanup EXIT

# in_private_mounts SCRIPT [ARGUMENTS...]: runs the script again in a mount namespace of its own
# (root only), where what it mounts stays its own and ends with it; skips where none can be made
# safely (inside a chroot whose root is no mount point a mount could reach the rest of the machine).
in_private_mounts() {
  [ -n "${BP_PRIVATE_MOUNTS:-}" ] && return 0
  [ "$(id -u)" = 0 ] && command -v unshare >/dev/null || skip "needs root and unshare"
  unshare --mount --propagation private true 2>/dev/null ||
    skip "no private mount namespace can be made here (a chroot?), so nothing can be hidden safely"
  rm -rf "$BP_TMP"
  BP_PRIVATE_MOUNTS=1 exec unshare --mount --propagation private bash "$@"
}

# hide_library SONAME: in a private mount namespace (in_private_mounts), the library's files
# vanish from their folder: an overlay whites them out, or without overlays /dev/null is bound
# over the file.
hide_library() {
  local soname=$1 library folder file hide="$BP_TMP/hide-$1"
  library=$(/sbin/ldconfig -p | awk -v name="$soname" '$1 == name {print $NF; exit}')
  [ -n "$library" ] || fail "$soname is not installed, so there is nothing to hide"
  folder=$(dirname "$(readlink -f "$library")")
  mkdir "$hide"
  for file in "$folder/$soname"*; do mknod "$hide/$(basename "$file")" c 0 0 || fail "no whiteout"; done
  if ! mount -t overlay overlay -o "lowerdir=$hide:$folder" "$folder" 2>/dev/null; then
    note "no overlay here: /dev/null bound over the library"
    mount --bind /dev/null "$(readlink -f "$library")" || skip "cannot hide $library in a mount namespace"
  fi
  trap "umount '$folder' 2>/dev/null; umount '$(readlink -f "$library")' 2>/dev/null; bp_cleanup" EXIT
  [ ! -s "$library" ] || fail "$library is still there"
}

# copy_program BINARY: copies the program and the beispiel.bmp beside it into a fresh folder (so
# tests never share build/beispiel.bsv) and prints the copy's path.
# Use as  program=$(copy_program ...) || exit 1  (it runs in a subshell).
copy_program() {
  local binary=$1 dir from
  [ -x "$binary" ] || fail "no program at $binary"
  from=$(dirname "$binary")
  dir=$(mktemp -d "$BP_TMP/program.XXXXXX")
  cp "$binary" "$dir/" || fail "cannot copy $binary"
  if [ -f "$from/beispiel.bmp" ]; then cp "$from/beispiel.bmp" "$dir/"; fi
  echo "$dir/$(basename "$binary")"
}

# start PROGRAM [ARGUMENTS...]: starts it in the background with stdin from /dev/null and its
# output in a file ($BP_OUT); sets BP_PID.
bp_count=0
start() {
  bp_count=$((bp_count + 1))
  BP_OUT="$BP_TMP/output.$bp_count"
  "$@" </dev/null >"$BP_OUT" 2>&1 &
  BP_PID=$!
  bp_started+=("$BP_PID")
}
show_output() {
  [ -n "${BP_OUT:-}" ] && [ -s "$BP_OUT" ] && { echo "---- program output:" >&2; cat "$BP_OUT" >&2; }
  return 0
}

# poll SECONDS COMMAND...: runs the command every 50 ms until it succeeds (0) or time is up (1).
poll() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  while :; do
    "$@" && return 0
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.05
  done
}

# ended PID: true once the process has ended (a child not yet waited for counts as ended).
ended() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ $state == Z* ]]
}

# find_window PID NAME_REGEX [SECONDS]: prints the id of the process's window with that title.
# Use as  wid=$(find_window ...) || exit 1  (it runs in a subshell).
find_window() {
  local pid=$1 name=$2 seconds=${3:-30} wid
  wid=$(timeout "$seconds" xdotool search --sync --pid "$pid" --name "$name" 2>/dev/null | head -1)
  if [ -z "$wid" ]; then
    show_output
    fail "no window named $name of process $pid within $seconds s"
  fi
  echo "$wid"
}

# window_geometry WID: prints "WIDTH HEIGHT X Y MAPSTATE" of the window's client area.
window_geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
    /^ *Width:/ {w=$2} /^ *Height:/ {h=$2} /Map State:/ {m=$3}
    END {print w, h, x, y, m}'
}

# wait_exit PID SECONDS: waits for the process to end; sets BP_STATUS to its exit code.
wait_exit() {
  local pid=$1 seconds=$2
  if ! poll "$seconds" ended "$pid"; then
    show_output
    fail "process $pid did not end within $seconds s"
  fi
  wait "$pid"
  BP_STATUS=$?
}

# expect_exit PID SECONDS CODE: waits for the process and fails unless it ended with CODE.
expect_exit() {
  wait_exit "$1" "$2"
  if [ "$BP_STATUS" -ne "$3" ]; then
    show_output
    fail "process ended with exit code $BP_STATUS, expected $3"
  fi
}

# screenshot WID FILE: the window's client area as a PNG; fails (1) when it cannot be taken.
screenshot() { import -window "$1" "png:$2" 2>/dev/null; }

# pixels FILE X,Y...: prints "R,G,B" (0-255) of each point, space-separated.
pixels() {
  local file=$1 fmt= p
  shift
  for p in "$@"; do
    fmt+="%[fx:int(255*p{$p}.r+0.5)],%[fx:int(255*p{$p}.g+0.5)],%[fx:int(255*p{$p}.b+0.5)] "
  done
  convert "$file" -format "${fmt% }" info: 2>/dev/null
}
