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
# Commands started together take turns at the build (tools/build_folder.sh),
# and a checkout whose path holds a ' is built through a link without it.
set -euo pipefail
root=$(cd -P -- "$(dirname -- "$0")/.." && pwd -P)
source "$root/tools/checkout_path.sh"
source "$root/tools/build_folder.sh"
check_checkout_path "$root" || exit
window=0
help=0
args=()
for arg in "$@"; do
  case $arg in
    --window) window=1 ;;
    --help | -h) help=1; args+=("$arg") ;;
    *) args+=("$arg") ;;
  esac
done
# Without a display there is nothing to open the window on: said at once, in
# the host's words, before anything is installed or built.
if [ "$window" -eq 1 ] && [ "$help" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "$0 --window: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset);" \
    "$0 without --window plays the game without one" >&2
  exit 2
fi
packages=run
[ "$window" -eq 0 ] || packages=window
"$root/tools/install_packages.sh" "$packages" >&2

# Tests and benchmarks are built when their libraries are there; the host
# itself needs neither.
have() { [ -f "$1" ] && echo ON || echo OFF; }
source_dir=$(build_source "$root")
target=kippamo_headless
[ "$window" -eq 0 ] || target=kippamo_window
build() {
  cmake -S "$source_dir" -B "$source_dir/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELKOR_BUILD_TESTS="$(have /usr/include/gtest/gtest.h)" \
    -DVELKOR_BUILD_BENCH="$(have /usr/include/benchmark/benchmark.h)" >/dev/null &&
    cmake --build "$source_dir/build" --target "$target" -j "$(nproc)" >&2
}
with_build_lock "$root/build" build
if [ "$window" -eq 1 ]; then
  exec -a "$0 --window" "$root/build/kippamo_window" "${args[@]}"
fi
exec -a "$0" "$root/build/kippamo_headless" "${args[@]}"
