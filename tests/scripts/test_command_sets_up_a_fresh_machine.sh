#!/usr/bin/env bash
# The README's test command on a fresh machine: without PT Sans Narrow and
# GoogleTest it asks apt-get for both, and for nothing the machine has, and
# only then configures the build.
# A copy of the tools runs in a private mount namespace where those packages'
# files are hidden, with apt-get and cmake standing in: they note each call,
# and the stand-in cmake fails, so nothing is built.
# Usage: test_command_sets_up_a_fresh_machine.sh SOURCE_DIR; exits 77 (skipped)
# where no private mount namespace can be had (not root).
set -euo pipefail
source_dir=$(cd "$1" && pwd)
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "skipped: hiding installed packages needs root and a private mount namespace"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/tools" "$work/bin"
cp "$source_dir/tools/run_tests.sh" "$source_dir/tools/install_packages.sh" "$source_dir/tools/checkout_path.sh" \
  "$source_dir/tools/build_folder.sh" \
  "$work/tree/tools/"
calls="$work/calls"
for tool in apt-get cmake; do
  printf '#!/bin/sh\necho "%s $*" >> "%s"\n' "$tool" "$calls" > "$work/bin/$tool"
done
echo 'exit 3' >> "$work/bin/cmake"
chmod +x "$work/bin/apt-get" "$work/bin/cmake"

fail() {
  echo "FAIL: $*" >&2
  [ -f "$calls" ] && sed 's/^/  /' "$calls" >&2
  exit 1
}

# The packages' folders, where they are installed, covered by empty ones.
status=0
unshare -m --propagation private bash -c '
  for folder in /usr/share/fonts/truetype/paratype /usr/include/gtest /usr/include/gmock; do
    [ -d "$folder" ] && mount -t tmpfs none "$folder"
  done
  PATH="$1:$PATH" "$2"' hide "$work/bin" "$work/tree/tools/run_tests.sh" > "$work/output" 2>&1 || status=$?
if [ "$status" -ne 3 ]; then
  cat "$work/output" >&2
  fail "the test command ended with $status, not with the stand-in cmake's 3"
fi

install=$(grep -n '^apt-get .*install' "$calls" | head -1) || fail "apt-get was not asked to install anything"
for package in fonts-paratype libgtest-dev; do
  grep -q -- " $package\b" <<<"$install" || fail "apt-get was not asked for $package"
done
# Only what was hidden: a package the machine has is not asked for again (a
# check that misses an installed package would run apt-get at every command).
for package in $(sed 's/.* install -y -qq //' <<<"${install#*:}"); do
  case $package in
    fonts-paratype | libgtest-dev | libgmock-dev) ;;
    *) fail "apt-get was asked for $package, which the machine has" ;;
  esac
done
configure=$(grep -n '^cmake -S [^ ]* -B [^ ]*/build -G ' "$calls" | head -1) || fail "the build was not configured"
[ "${install%%:*}" -lt "${configure%%:*}" ] || fail "the build was configured before the packages were installed"
echo "the test command installs fonts-paratype and libgtest-dev and nothing the machine has, then configures the build"
