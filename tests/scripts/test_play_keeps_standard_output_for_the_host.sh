#!/usr/bin/env bash
# The README's first command, tools/play.sh, as a pipe reads it: the package
# installer's and the build's lines go to standard error, so standard output
# holds only the host's lines, and the host's messages begin with the command
# as the user typed it and point to its --help. Typed in another folder, it runs
# the host there, so that a relative path means what it does there; from a
# checkout whose path CMake cannot build under, it says why in one line and
# builds nothing. A copy of play.sh runs in a
# temporary tree where tools/install_packages.sh and cmake (on PATH) stand in
# and print lines as the real ones do, and build/kippamo_headless is a copy of
# the built host's launcher, which parses its arguments before it loads
# anything. Nothing is built.
# Usage: test_play_keeps_standard_output_for_the_host.sh SOURCE_DIR HOST
set -euo pipefail
source_dir=$(cd "$1" && pwd)
host=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/tools" "$work/tree/build" "$work/bin"
for script in play.sh checkout_path.sh build_folder.sh; do cp "$source_dir/tools/$script" "$work/tree/tools/"; done
cp "$host" "$work/tree/build/kippamo_headless"
build_lines='Reading package lists... Done
[0/2] Re-checking globbed directories...
ninja: no work to do.'
printf '#!/bin/sh\necho "Reading package lists... Done"\n' > "$work/tree/tools/install_packages.sh"
printf '#!/bin/sh\necho "[0/2] Re-checking globbed directories..."\necho "ninja: no work to do."\n' > "$work/bin/cmake"
chmod +x "$work/tree/tools/install_packages.sh" "$work/bin/cmake"

fail() {
  echo "FAIL: $*" >&2
  for stream in out err; do
    echo "standard $stream:" >&2
    sed 's/^/  /' "$work/$stream" >&2
  done
  exit 1
}

# Runs the copy of play.sh in the folder `where` as typed there; its status.
play_in() {
  local where=$1 typed=$2 status=0
  shift 2
  (cd "$where" && PATH="$work/bin:$PATH" "$typed" "$@") > "$work/out" 2> "$work/err" || status=$?
  echo "$status"
}
# As a user in the tree types it.
play() { play_in "$work/tree" tools/play.sh "$@"; }

status=$(play --help)
[ "$status" -eq 0 ] || fail "tools/play.sh --help ended with $status"
while IFS= read -r line; do
  ! grep -qxF -- "$line" "$work/out" || fail "the build's line '$line' went to standard output"
  grep -qxF -- "$line" "$work/err" || fail "the build's line '$line' is missing from standard error"
done <<<"$build_lines"
[ "$(head -1 "$work/out")" = "usage: tools/play.sh [options]" ] ||
  fail "standard output does not begin with the usage naming tools/play.sh"
grep -qF "(default: $work/tree/build/session)" "$work/out" || fail "the usage does not name build/session for --out"

status=$(play --bogus)
[ "$status" -eq 2 ] || fail "tools/play.sh --bogus ended with $status, not 2"
[ ! -s "$work/out" ] || fail "a refused argument printed on standard output"
[ "$(tail -1 "$work/err")" = "tools/play.sh --help lists the options." ] ||
  fail "the last line does not name tools/play.sh --help"
mkdir "$work/elsewhere"
status=$(play_in "$work/elsewhere" ../tree/tools/play.sh --module rel.so)
[ "$status" -eq 2 ] || fail "a missing module ended the host with $status, not 2"
grep -qxF "../tree/tools/play.sh: no game module at $work/elsewhere/rel.so" "$work/err" ||
  fail "a relative --module was not taken from the folder where the command was typed, or its line does not" \
    "begin with the command as typed"
[ "$(tail -1 "$work/err")" = "../tree/tools/play.sh --help lists the options." ] ||
  fail "a missing module is not followed by the line naming ../tree/tools/play.sh --help"

mkdir "$work/a#b"
cp -r "$work/tree" "$work/a#b/"
status=$(play_in "$work/a#b/tree" tools/play.sh)
[ "$status" -eq 2 ] || fail "a checkout under a path with # ended with $status, not 2"
[ "$(wc -l < "$work/err")" -eq 1 ] && grep -qF "holds #" "$work/err" ||
  fail "a checkout under a path with # is not refused in one line naming #"
echo "tools/play.sh prints only the host's lines on standard output, names itself in them, runs the host" \
  "where it was typed and refuses a checkout path that CMake cannot build under"
