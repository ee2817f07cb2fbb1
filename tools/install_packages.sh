#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages the build needs when the machine lacks
# them. Usage: install_packages.sh [run|window|all]
#   run     what building the module and the headless host needs (the default;
#           libmpg123 and libsoxr play the voice recordings in both libraries)
#   window  that, plus SDL2 for the window library (tools/play.sh --window)
#   all     both, plus what the test suite needs (GoogleTest, Google Benchmark,
#           the ThreadSanitizer runtime, clang and its fuzzer runtime, Xvfb and
#           Xlib with XTest for the window's tests)
# Installs through apt-get, as root or through sudo; without either it names
# the missing packages and fails.
set -euo pipefail
set_name=${1:-run}
case $set_name in run | window | all) ;; *) echo "usage: $0 [run|window|all]" >&2; exit 2 ;; esac

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v pkg-config >/dev/null || need+=(pkg-config)
[ -f /usr/include/freetype2/ft2build.h ] || need+=(libfreetype-dev)
[ -f /usr/include/png.h ] || need+=(libpng-dev)
[ -d /usr/include/librsvg-2.0 ] || need+=(librsvg2-dev)
# Sound files in both runtime libraries: MP3 decoding and resampling.
compgen -G '/usr/include/*/mpg123.h' >/dev/null || [ -f /usr/include/mpg123.h ] || need+=(libmpg123-dev)
[ -f /usr/include/soxr.h ] || need+=(libsoxr-dev)
# PT Sans Narrow, the stand-in's font.
[ -f /usr/share/fonts/truetype/paratype/PTN57F.ttf ] || need+=(fonts-paratype)
if [ "$set_name" != run ]; then
  [ -f /usr/include/SDL2/SDL.h ] || need+=(libsdl2-dev)
fi
if [ "$set_name" = all ]; then
  command -v clang++ >/dev/null || need+=(clang)
  command -v nm >/dev/null || need+=(binutils)
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  [ -f /usr/include/gmock/gmock.h ] || need+=(libgmock-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  command -v Xvfb >/dev/null || need+=(xvfb)
  [ -f /usr/include/X11/extensions/XTest.h ] || need+=(libxtst-dev)
  # ThreadSanitizer's runtime for g++ 12 (libtsan.so to link, libtsan.so.2 to run).
  [ -e /usr/lib/gcc/x86_64-linux-gnu/12/libtsan.so ] || need+=(libgcc-12-dev)
  ls /usr/lib/x86_64-linux-gnu/libtsan.so.2* >/dev/null 2>&1 || need+=(libtsan2)
  ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
fi
[ ${#need[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    sudo=(sudo)
  else
    echo "missing packages: ${need[*]} (install them as root: apt-get install ${need[*]})" >&2
    exit 1
  fi
fi
if ! command -v apt-get >/dev/null; then
  echo "missing packages (Debian names): ${need[*]}; this script installs with apt-get only" >&2
  exit 1
fi
echo "installing: ${need[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
