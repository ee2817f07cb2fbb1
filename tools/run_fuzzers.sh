#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (VELKOR_FUZZ=ON) and runs each for a
# bounded time on a copy of its seed corpus (fuzz/corpus/<target>/), all at
# once. Fails when any fuzzer finds a crash, a sanitizer report, a leak or a
# timeout. VELKOR_FUZZ_SECONDS sets the time per fuzzer (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${VELKOR_FUZZ_SECONDS:-20}
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELKOR_FUZZ=ON -DVELKOR_BUILD_TESTS=OFF -DVELKOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target velkor_fuzzers

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Only fuzzers whose source still exists (the output folder may hold old ones).
fuzzers=()
for src in fuzz/*_fuzzer.c fuzz/*_fuzzer.cpp; do
  [ -e "$src" ] || continue
  name=$(basename "${src%.*}")
  fuzzers+=("$name")
done
if [ ${#fuzzers[@]} -eq 0 ]; then
  echo "no fuzzers found" >&2
  exit 1
fi

declare -A pids
for name in "${fuzzers[@]}"; do
  corpus="$work/$name/corpus"
  mkdir -p "$corpus" "$work/$name/artifacts"
  if [ -d "fuzz/corpus/$name" ]; then
    cp -R "fuzz/corpus/$name/." "$corpus/"
  fi
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzzers/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$name/artifacts/" "$corpus" \
    >"$work/$name/log" 2>&1 &
  pids[$name]=$!
done

failed=0
for name in "${fuzzers[@]}"; do
  status=0
  wait "${pids[$name]}" || status=$?
  log="$work/$name/log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  if [ "$status" -ne 0 ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log"; then
    echo "FUZZER FAILED: $name (exit $status)"
    tail -n 60 "$log"
    ls "$work/$name/artifacts" 2>/dev/null | sed 's/^/  artifact: /'
    failed=1
  else
    echo "fuzzer passed: $name (${runs:-?} runs in ${seconds}s)"
  fi
done
exit $failed
