#!/usr/bin/env bash
# Two tools/play.sh started together in a fresh checkout (no build folder yet),
# with or without --window, both play: their build steps take turns, so the
# second finds the build done instead of rewriting the module that the first
# one's host is loading. A copy of play.sh runs in a temporary tree where
# tools/install_packages.sh and cmake (on PATH) stand in: the stand-in build
# writes build/libkippamo_fenzo.so piece by piece over a second, as a linker
# does (the old file removed first), unless it is whole already, and the
# hosts stand in too: each fails with "file too short" when the module it
# loads is not whole.
# Nothing is built.
# Usage: test_play_twice_at_once.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/clean/tools" "$work/bin"
for script in play.sh checkout_path.sh build_folder.sh; do cp "$source_dir/tools/$script" "$work/clean/tools/"; done
printf '#!/bin/sh\n' > "$work/clean/tools/install_packages.sh"
chmod +x "$work/clean/tools/install_packages.sh"
cat > "$work/bin/cmake" <<'EOF'
#!/bin/sh
# Configuring (-S SOURCE -B BUILD ...) makes the build folder; building
# writes the module and the hosts unless the module is whole.
if [ "$1" = -S ]; then
  mkdir -p "$4"
  exit 0
fi
build=$2
module="$build/libkippamo_fenzo.so"
if grep -qx whole "$module" 2>/dev/null; then
  echo "ninja: no work to do."
  exit 0
fi
rm -f "$module"
for part in 1 2 3 4 5; do
  echo "part $part" >> "$module"
  sleep 0.2
done
echo whole >> "$module"
for host in kippamo_headless kippamo_window; do
  printf '#!/bin/sh\n[ "$(wc -l < "%s")" -eq 6 ] && grep -qx whole "%s" ||\n' "$module" "$module" \
    > "$build/$host.new"
  printf '  { echo "%s: file too short" >&2; exit 1; }\n' "$module" >> "$build/$host.new"
  chmod +x "$build/$host.new"
  mv "$build/$host.new" "$build/$host"
done
EOF
chmod +x "$work/bin/cmake"

# Runs two copies of play.sh at once in a fresh copy of the tree, the first
# with the arguments in $1, the second with those in $2; fails unless both
# end with status 0.
both_play() {
  local tree="$work/tree $3" first=0 second=0
  rm -rf "$tree"
  cp -r "$work/clean" "$tree"
  # shellcheck disable=SC2086  # the words are the arguments
  (cd "$tree" && DISPLAY=:0 PATH="$work/bin:$PATH" tools/play.sh $1) > "$work/first" 2>&1 &
  local pid=$!
  # shellcheck disable=SC2086
  (cd "$tree" && DISPLAY=:0 PATH="$work/bin:$PATH" tools/play.sh $2) > "$work/second" 2>&1 || second=$?
  wait "$pid" || first=$?
  if [ "$first" -ne 0 ] || [ "$second" -ne 0 ]; then
    echo "FAIL: tools/play.sh '$1' ended with $first and tools/play.sh '$2' with $second, started together" >&2
    for run in first second; do
      echo "$run:" >&2
      sed 's/^/  /' "$work/$run" >&2
    done
    exit 1
  fi
}

both_play "" "" headless
both_play "" "--window" window
echo "two tools/play.sh started together in a fresh checkout both play, with or without --window"
