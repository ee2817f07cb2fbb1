#!/usr/bin/env bash
# The README's first command: installs the packages the build lacks, builds
# the module (build/libkippamo_fenzo.so) and the headless host, and plays the
# scripted session, leaving a PNG of every screen and the session's WAV in
# build/session/ (or the folder given with --out). Other arguments go to the
# host: tools/play.sh --random 7 --frames 3000, tools/play.sh --help. With
# --window it installs SDL2 too and builds and runs the window host instead
# (build/kippamo_window, called "tools/play.sh --window"), a game a person
# plays on the display that DISPLAY or WAYLAND_DISPLAY names. The host
# runs in the folder where the command was typed, so that a relative path
# given to --out, --module or --assets means what it does there. The
# installer's and the build's lines go to standard error, so that standard
# output holds only the host's (tools/play.sh ... | head -2), and the host is
# called by this script's name as typed, which its messages then name.
set -euo pipefail
root=$(cd -P -- "$(dirname -- "$0")/.." && pwd -P)
source "$root/tools/checkout_path.sh"
check_checkout_path "$root" || exit
window=0
args=()
for arg in "$@"; do
  if [ "$arg" = --window ]; then window=1; else args+=("$arg"); fi
done
packages=run
[ "$window" -eq 0 ] || packages=window
"$root/tools/install_packages.sh" "$packages" >&2

# Tests and benchmarks are built when their libraries are there; the host
# itself needs neither.
have() { [ -f "$1" ] && echo ON || echo OFF; }
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELKOR_BUILD_TESTS="$(have /usr/include/gtest/gtest.h)" \
  -DVELKOR_BUILD_BENCH="$(have /usr/include/benchmark/benchmark.h)" >/dev/null
if [ "$window" -eq 1 ]; then
  cmake --build "$root/build" --target kippamo_window -j "$(nproc)" >&2
  exec -a "$0 --window" "$root/build/kippamo_window" "${args[@]}"
fi
cmake --build "$root/build" --target kippamo_headless -j "$(nproc)" >&2
exec -a "$0" "$root/build/kippamo_headless" "${args[@]}"
