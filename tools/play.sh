#!/usr/bin/env bash
# The README's first command: installs the packages the build lacks, builds
# the module (build/libkippamo_fenzo.so) and the headless host, and plays the
# scripted session, leaving a PNG of every screen and the session's WAV in
# build/session/ (or the folder given with --out). Other arguments go to the
# host: tools/play.sh --random 7 --frames 3000, tools/play.sh --help.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_packages.sh run

# Tests and benchmarks are built when their libraries are there; the host
# itself needs neither.
have() { [ -f "$1" ] && echo ON || echo OFF; }
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELKOR_BUILD_TESTS="$(have /usr/include/gtest/gtest.h)" \
  -DVELKOR_BUILD_BENCH="$(have /usr/include/benchmark/benchmark.h)" >/dev/null
cmake --build build --target kippamo_headless -j "$(nproc)"
exec build/kippamo_headless "$@"
