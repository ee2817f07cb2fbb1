#!/usr/bin/env bash
# Configures the project from a checkout path that holds a folder named "game",
# a blank, a quote and the glob characters '[', ']', '*' and '?', and checks
# that every source, test, benchmark, asset and fuzzer list was still found:
# the build must read its own folders, never the checkout's path. Then
# tools/play.sh, in a small project of its own under that path, builds its
# host in build/ once: the second run finds nothing to do, though Ninja
# splits its dependency files at the quote.
# Usage: configure_under_any_path.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checkout="$work/o'brien games/game/kippamo[1]*?"
mkdir -p "$checkout"
ln -s "$source_dir" "$checkout/src"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Names a target or file of each list in the generated build.
expect_in_build() {
  local build=$1; shift
  for want in "$@"; do
    grep -qF -- "$want" "$build/build.ninja" || fail "$build/build.ninja lacks $want"
  done
}

cmake -S "$checkout/src" -B "$work/module" -G Ninja -DVELKOR_BUILD_TESTS=ON -DVELKOR_BUILD_BENCH=ON \
  >"$work/module.log" 2>&1 || { cat "$work/module.log"; fail "configuring the module failed"; }
expect_in_build "$work/module" \
  runtime/atlas/atlas_placement.cpp runtime_c/velkor_render_trace.c game/match_rules.cpp \
  tests/atlas/atlas_golden_test.cpp bench/atlas_bench.cpp assets/shapes/star-red.svg

# The fuzz build takes the runtime's sources without the game's.
if command -v clang >/dev/null && command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S "$checkout/src" -B "$work/fuzz" -G Ninja -DVELKOR_FUZZ=ON \
    -DVELKOR_BUILD_TESTS=OFF -DVELKOR_BUILD_BENCH=OFF >"$work/fuzz.log" 2>&1 ||
    { cat "$work/fuzz.log"; fail "configuring the fuzz build failed"; }
  expect_in_build "$work/fuzz" runtime/atlas/atlas_placement.cpp fuzz/atlas_plan_fuzzer.cpp
  if grep -qF 'velkor_fuzz_module.dir/__/game/' "$work/fuzz/build.ninja"; then
    fail "the fuzz build compiles the game's sources"
  fi
else
  echo "clang not found: the fuzz build's configuration was not checked"
fi

# play.sh builds a host from a source that includes a header of its own, with
# the real cmake and Ninja; the installer stands in.
play="$checkout/play"
mkdir -p "$play/tools"
for script in play.sh checkout_path.sh build_folder.sh; do cp "$source_dir/tools/$script" "$play/tools/"; done
printf '#!/bin/sh\n' > "$play/tools/install_packages.sh"
chmod +x "$play/tools/install_packages.sh"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(play CXX)\nadd_executable(kippamo_headless host.cpp)\n' \
  > "$play/CMakeLists.txt"
printf '#include "said.hpp"\n#include <cstdio>\nint main() { std::puts(kSaid); }\n' > "$play/host.cpp"
printf 'inline constexpr const char* kSaid = "played";\n' > "$play/said.hpp"
for run in first second; do
  XDG_CACHE_HOME="$work/cache" "$play/tools/play.sh" >"$work/$run.out" 2>"$work/$run.err" ||
    { cat "$work/$run.err"; fail "tools/play.sh under $play failed on its $run run"; }
  [ "$(cat "$work/$run.out")" = played ] || fail "the $run run of tools/play.sh did not run build/kippamo_headless"
done
grep -qF "ninja: no work to do." "$work/second.err" ||
  { cat "$work/second.err"; fail "tools/play.sh under a path with a ' built again on its second run"; }
echo "configured from $checkout/src, and tools/play.sh built once under it"
