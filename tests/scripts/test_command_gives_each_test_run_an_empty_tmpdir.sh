#!/usr/bin/env bash
# The README's test command gives every test run a TMPDIR of its own, which
# the tests must leave empty: each ctest run and each test program run as one
# process finds a fresh, empty folder in TMPDIR, which is removed afterwards,
# and the command fails, naming what was left, when a run leaves anything
# there. A copy of tools/run_tests.sh runs in a temporary tree where the
# package installer, cmake, ctest and a test program (tests/demo, built as
# build/tests/demo_tests) stand in: the last two note the TMPDIR they were
# given and whether it was empty, and leave a file there when told to.
# Nothing is built.
# Usage: test_command_gives_each_test_run_an_empty_tmpdir.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/tools" "$work/tree/tests/demo" "$work/tree/build/tests" "$work/bin" "$work/tmp"
for script in run_tests.sh checkout_path.sh build_folder.sh; do cp "$source_dir/tools/$script" "$work/tree/tools/"; done
touch "$work/tree/tests/demo/demo_test.cpp"
printf '#!/bin/sh\n' > "$work/tree/tools/install_packages.sh"
printf '#!/bin/sh\n' > "$work/bin/cmake"
calls="$work/calls"
# A test run: notes its name, its TMPDIR and whether that was empty, and
# leaves a file there when LEAVE_FROM names it.
cat > "$work/bin/ctest" <<EOF
#!/bin/sh
name=\$(basename "\$0")
state=empty
[ -z "\$(ls -A "\$TMPDIR")" ] || state=full
echo "\$name \$state \$TMPDIR" >> "$calls"
[ "\${LEAVE_FROM:-}" != "\$name" ] || touch "\$TMPDIR/left by \$name"
EOF
cp "$work/bin/ctest" "$work/tree/build/tests/demo_tests"
chmod +x "$work/tree/tools/install_packages.sh" "$work/bin/cmake" "$work/bin/ctest" "$work/tree/build/tests/demo_tests"

fail() {
  echo "FAIL: $*" >&2
  echo "the test runs (name, TMPDIR as found, TMPDIR):" >&2
  [ -f "$calls" ] && sed 's/^/  /' "$calls" >&2
  echo "the test command's output:" >&2
  sed 's/^/  /' "$work/output" >&2
  exit 1
}

# Runs the copy of the test command with the outer TMPDIR in the work folder,
# LEAVE_FROM set to the stand-in that leaves a file; its status.
run_tests() {
  local status=0
  rm -f "$calls"
  (cd "$work/tree" && PATH="$work/bin:$PATH" TMPDIR="$work/tmp" LEAVE_FROM=$1 tools/run_tests.sh) \
    > "$work/output" 2>&1 || status=$?
  echo "$status"
}

status=$(run_tests "")
[ "$status" -eq 0 ] || fail "the test command ended with $status when nothing was left"
[ "$(tail -1 "$work/output")" = "all tests passed" ] || fail "the test command did not end with 'all tests passed'"
# The three builds' ctest runs and the test program run as one process.
[ "$(grep -c '^ctest ' "$calls")" -eq 3 ] || fail "ctest did not run three times"
[ "$(grep -c '^demo_tests ' "$calls")" -eq 1 ] || fail "the test program did not run as one process"
! grep -qv '^[a-z_]* empty ' "$calls" || fail "a test run found its TMPDIR holding something"
while read -r name state folder; do
  case $folder in
    "$work/tmp"/?*) ;;
    *) fail "$name ran with TMPDIR $folder, not a folder of its own in the TMPDIR the command was given" ;;
  esac
done < "$calls"
[ "$(cut -d' ' -f3- "$calls" | sort -u | wc -l)" -eq 4 ] || fail "two test runs shared a TMPDIR"
[ -z "$(ls -A "$work/tmp")" ] || fail "the test command left its TMPDIRs behind: $(ls -A "$work/tmp")"

for leaving in ctest demo_tests; do
  status=$(run_tests "$leaving")
  [ "$status" -ne 0 ] || fail "the test command passed though $leaving left a file in its TMPDIR"
  grep -q '^the tests left these in TMPDIR:$' "$work/output" ||
    fail "the test command did not say that $leaving left a file"
  grep -qxF "left by $leaving" "$work/output" || fail "the test command did not name the file $leaving left"
  [ -z "$(ls -A "$work/tmp")" ] || fail "the test command left its TMPDIRs behind: $(ls -A "$work/tmp")"
done
echo "the test command gives each test run an empty TMPDIR of its own, removes it, and fails on what is left there"
