#!/usr/bin/env bash
# The README's window command, tools/play.sh --window: it asks the installer
# for the window's packages, builds the window host and runs it under the
# name "tools/play.sh --window", which begins its messages; --window may
# stand anywhere among the arguments. A session without a display is refused
# at once, before anything is installed or built. The host refuses, in one
# line and with status 2, a build without the window
# library (no SDL2), and a missing module with the line pointing to --help. A
# copy of play.sh runs in a temporary tree where tools/install_packages.sh and
# cmake (on PATH) stand in, and build/ holds copies of the built window host,
# its core and the module, and an asset folder, but no window library.
# Nothing is built.
# Usage: test_play_window_runs_the_window_host.sh SOURCE_DIR HOST CORE MODULE
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/tools" "$work/tree/build/asset_root" "$work/bin"
for script in play.sh checkout_path.sh build_folder.sh; do cp "$source_dir/tools/$script" "$work/tree/tools/"; done
cp "$2" "$work/tree/build/kippamo_window"
cp "$3" "$4" "$work/tree/build/"
printf '#!/bin/sh\necho "installer $*" >> "%s/calls"\n' "$work" > "$work/tree/tools/install_packages.sh"
printf '#!/bin/sh\necho "cmake $*" >> "%s/calls"\n' "$work" > "$work/bin/cmake"
chmod +x "$work/tree/tools/install_packages.sh" "$work/bin/cmake"

fail() {
  echo "FAIL: $*" >&2
  for stream in out err calls; do
    echo "$stream:" >&2
    sed 's/^/  /' "$work/$stream" >&2 || true
  done
  exit 1
}

# Runs the copy of play.sh as typed in the tree, with the display given;
# its status.
play() {
  local display=$1 status=0
  shift
  rm -f "$work/calls"
  (cd "$work/tree" && DISPLAY=$display WAYLAND_DISPLAY= PATH="$work/bin:$PATH" tools/play.sh "$@") \
    > "$work/out" 2> "$work/err" || status=$?
  echo "$status"
}

for typed in "--window --help" "--help --window"; do
  # shellcheck disable=SC2086  # the words of $typed are the arguments
  status=$(play :0 $typed)
  [ "$status" -eq 0 ] || fail "tools/play.sh $typed ended with $status"
  grep -qx "installer window" "$work/calls" || fail "tools/play.sh $typed did not ask for the window's packages"
  grep -q "^cmake --build .* --target kippamo_window " "$work/calls" || fail "tools/play.sh $typed built no window host"
  [ "$(head -1 "$work/out")" = "usage: tools/play.sh --window [options]" ] ||
    fail "the usage of tools/play.sh $typed does not name tools/play.sh --window"
done

status=$(play :0 --window --bogus)
[ "$status" -eq 2 ] || fail "tools/play.sh --window --bogus ended with $status, not 2"
[ "$(tail -1 "$work/err")" = "tools/play.sh --window --help lists the options." ] ||
  fail "the last line does not name tools/play.sh --window --help"

status=$(play :0 --window --module=nowhere.so)
[ "$status" -eq 2 ] || fail "a missing module ended the window host with $status, not 2"
[ "$(cat "$work/err")" = "tools/play.sh --window: no game module at $work/tree/nowhere.so
tools/play.sh --window --help lists the options." ] ||
  fail "a missing module was not refused in a line begun with tools/play.sh --window, then the --help line"

status=$(play "" --window)
[ "$status" -eq 2 ] || fail "without a display the window host ended with $status, not 2"
[ "$(wc -l < "$work/err")" -eq 1 ] &&
  grep -q "^tools/play.sh --window: no display .*tools/play.sh without --window" "$work/err" ||
  fail "without a display the window host did not say so in one line begun with tools/play.sh --window"
[ ! -e "$work/calls" ] || fail "without a display tools/play.sh --window installed or built before saying so"

status=$(play :0 --window)
[ "$status" -eq 2 ] || fail "without the window library the window host ended with $status, not 2"
[ "$(wc -l < "$work/err")" -eq 1 ] && grep -q "^tools/play.sh --window: no window library at .*SDL2" "$work/err" ||
  fail "without the window library the window host did not say so in one line naming SDL2"
echo "tools/play.sh --window installs the window's packages, builds and runs the window host under its own" \
  "name, and a session without a display or a build without SDL2 is refused in one line"
