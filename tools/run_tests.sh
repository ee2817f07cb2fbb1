#!/usr/bin/env bash
# The README's test command: installs the packages that the build and the
# tests need and the machine lacks (tools/install_packages.sh all), then builds
# and runs the whole suite three times: a normal build, an AddressSanitizer +
# UndefinedBehaviorSanitizer build and a ThreadSanitizer build, then the
# fuzzers for a short while. The normal build's test programs also run once
# each as one process, their tests shuffled. Every test run gets a TMPDIR of
# its own and must leave it empty, and an X server (Xvfb) for its windows.
# Exits non-zero on any failure. Its builds take turns with tools/play.sh's at
# each build folder, and a checkout whose path holds a ' is built through a
# link without it (tools/build_folder.sh).
set -euo pipefail
cd -P -- "$(dirname -- "$0")/.."
source tools/checkout_path.sh
source tools/build_folder.sh
check_checkout_path "$PWD" || exit
tools/install_packages.sh all
jobs=$(nproc)
source_dir=$(build_source "$PWD")

# Configures and builds the build folder DIR with the cmake options given,
# holding its lock; the build runs under the command in build_prefix, if any.
build_prefix=()
build_in() {
  local dir=$1; shift
  with_build_lock "$dir" configure_and_build "$dir" "$@"
}
configure_and_build() {
  local dir=$1; shift
  cmake -S "$source_dir" -B "$source_dir/$dir" -G Ninja "$@" &&
    "${build_prefix[@]}" cmake --build "$source_dir/$dir" -j "$jobs"
}

# An X server for the tests and benchmarks that open windows: Xvfb on a
# display number it picks itself, named in DISPLAY for every run below and
# stopped when this script ends, also when it fails.
x_display=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$x_display" 2>/dev/null &
x_server=$!
trap 'kill "$x_server" 2>/dev/null; rm -f "$x_display"' EXIT
for _ in $(seq 100); do
  [ -s "$x_display" ] && break
  sleep 0.1
done
if [ ! -s "$x_display" ]; then
  echo "Xvfb did not start, so the window's tests cannot run" >&2
  exit 1
fi
DISPLAY=":$(head -1 "$x_display")"
export DISPLAY

# Runs the command (tests) with a TMPDIR of its own, which they must leave
# empty: a test that leaves files there fails the run.
in_scratch_tmpdir() {
  local scratch status=0
  scratch=$(mktemp -d)
  TMPDIR=$scratch "$@" || status=$?
  if [ -n "$(ls -A "$scratch")" ]; then
    echo "the tests left these in TMPDIR:"
    ls -A "$scratch"
    status=1
  fi
  rm -rf "$scratch"
  return "$status"
}

run_suite() {
  local dir=$1; shift
  build_in "$dir" "$@"
  in_scratch_tmpdir ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

# ctest gives every test a process of its own; run as one process, in a
# shuffled order, each program also shows a test that passes only when
# nothing ran before it, or a state that one test leaves and a later one trips
# over. The programs run at once, each from the tests folder, as a developer
# runs them; the seed is printed, so that --gtest_random_seed repeats the order.
run_programs_directly() {
  local dir=$1 logs failed=0 name seed=$((RANDOM % 99999 + 1))
  logs=$(mktemp -d)
  local -A pids=()
  for src in tests/*/; do
    name=$(basename "$src")
    compgen -G "$src*.cpp" >/dev/null || continue
    (cd "$dir/tests" &&
      in_scratch_tmpdir "./${name}_tests" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1) \
      >"$logs/$name" 2>&1 &
    pids[$name]=$!
  done
  for name in "${!pids[@]}"; do
    if ! wait "${pids[$name]}"; then
      echo "${name}_tests failed when run as one process, shuffled with seed $seed:"
      cat "$logs/$name"
      failed=1
    fi
  done
  rm -rf "$logs"
  if [ "$failed" -ne 0 ]; then return 1; fi
  echo "each test program passed as one process, shuffled with seed $seed"
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_BUILD_TESTS=ON -DVELKOR_BUILD_BENCH=ON
run_programs_directly build
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVELKOR_SANITIZE=ON -DVELKOR_BUILD_TESTS=ON -DVELKOR_BUILD_BENCH=ON

# ThreadSanitizer over the whole suite, so that every test that starts threads
# is covered without a list to keep (the run takes seconds; the benchmarks are
# left out). A race report fails its test. gcc 12's TSan runtime cannot place
# its shadow memory under the wide address randomisation of newer kernels, so
# its programs (test discovery at build time included) run with randomisation
# off where setarch allows it.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  no_aslr=(setarch "$(uname -m)" -R)
fi
build_prefix=("${no_aslr[@]}")
build_in build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELKOR_TSAN=ON -DVELKOR_BUILD_TESTS=ON \
  -DVELKOR_BUILD_BENCH=OFF
TSAN_OPTIONS=second_deadlock_stack=1 in_scratch_tmpdir "${no_aslr[@]}" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs"

if [ -x tools/run_fuzzers.sh ]; then
  tools/run_fuzzers.sh
fi
echo "all tests passed"
