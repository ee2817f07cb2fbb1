#!/usr/bin/env bash
# The scripts that make the game's assets: tools/make_curvy_shapes.sh remakes
# exactly the committed curvy pictures, and tools/make_voice_prompts.sh,
# where its synthesizer and encoders are missing, names their packages in one
# line, exits 2 and writes nothing.
# Usage: test_asset_scripts.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

"$source_dir/tools/make_curvy_shapes.sh" "$work/shapes"
for colour in red green blue yellow black; do
  cmp -s "$work/shapes/curvy-$colour.svg" "$source_dir/assets/shapes/curvy-$colour.svg" ||
    fail "assets/shapes/curvy-$colour.svg is not what tools/make_curvy_shapes.sh makes"
done

# A PATH that holds only what the script needs before it looks for its tools.
mkdir "$work/bin"
ln -s "$(command -v dirname)" "$work/bin/dirname"
status=0
PATH="$work/bin" /bin/bash "$source_dir/tools/make_voice_prompts.sh" "$work/audio" >"$work/out" 2>"$work/err" ||
  status=$?
[ "$status" -eq 2 ] || fail "make_voice_prompts.sh without its tools ended with $status, not 2"
[ ! -s "$work/out" ] || fail "make_voice_prompts.sh printed: $(cat "$work/out")"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "make_voice_prompts.sh said more than one line: $(cat "$work/err")"
for package in festival sox lame; do
  grep -q "missing packages:.* $package\b" "$work/err" || fail "the missing $package is not named: $(cat "$work/err")"
done
[ ! -e "$work/audio" ] || fail "make_voice_prompts.sh made its output folder without its tools"

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "the curvy pictures are the script's; the voice script names its missing packages"
