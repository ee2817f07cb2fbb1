#!/usr/bin/env bash
# Installs the built module into a temporary prefix and builds small C11 and
# C++20 hosts against it, through the CMake package and through pkg-config.
# Usage: check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null

# One file that includes every installed header, so a header that does not
# stand on its own, or warns, fails the build.
headers=$work/headers
mkdir -p "$headers"
: >"$headers/all_c_headers.h"
: >"$headers/all_cpp_headers.hpp"
for header in "$prefix"/include/velkor/*; do
  case $header in
    *.h) echo "#include \"velkor/$(basename "$header")\"" >>"$headers/all_c_headers.h" ;;
    *.hpp) echo "#include \"velkor/$(basename "$header")\"" >>"$headers/all_cpp_headers.hpp" ;;
  esac
done
grep -q game.h "$headers/all_c_headers.h"

# The host project's defaults ask for less than the headers need, as an older
# project's or an older compiler's would: the package's target must raise them.
cmake -S "$here" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_STANDARD=99 -DCMAKE_C_EXTENSIONS=OFF -DCMAKE_CXX_STANDARD=17 -DCMAKE_CXX_EXTENSIONS=OFF \
  -DHEADERS_DIR="$headers" >/dev/null
cmake --build "$work/cmake-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
"$work/cmake-build/consumer_c"
"$work/cmake-build/consumer_cpp"

export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name kippamo_fenzo.pc)")
flags=$(pkg-config --cflags --libs kippamo_fenzo)
cc -std=c11 -Wall -Wextra -Werror -I"$headers" "$here/consumer.c" $flags -o "$work/pc_c"
c++ -std=c++20 -Wall -Wextra -Werror -I"$headers" "$here/consumer.cpp" $flags -o "$work/pc_cpp"
libdir=$(pkg-config --variable=libdir kippamo_fenzo)
LD_LIBRARY_PATH=$libdir "$work/pc_c"
LD_LIBRARY_PATH=$libdir "$work/pc_cpp"
echo "package check passed"
