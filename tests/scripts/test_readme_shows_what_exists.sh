#!/usr/bin/env bash
# The README and its pages show only what exists: every tools/ command they
# name is there and runs, every option they show is one the hosts' --help
# lists (or one of the few other programs they name: cmake's and GoogleTest's),
# and the picture of the game is there, a PNG under 150 KB.
# Usage: test_readme_shows_what_exists.sh SOURCE_DIR HEADLESS_HOST [WINDOW_HOST]
set -euo pipefail
src=$1 headless=$2 window=${3:-}
failed=0
fail() { echo "FAIL: $*"; failed=1; }
pages=("$src/README.md" "$src"/docs/*.md)

# Commands.
for command in $(grep -oh 'tools/[a-z_]*\.sh' "${pages[@]}" | sort -u); do
  [ -x "$src/$command" ] || fail "$command is shown but is not an executable script"
done

# Options: those of the hosts' usage, play.sh's own --window, and those of
# the other programs the pages name.
help=$("$headless" --help)
if [ -n "$window" ]; then help+=$'\n'$("$window" --help); fi
others=(--install --prefix --strip --gtest_shuffle --gtest_random_seed)
grep -q -- '--window' "$src/tools/play.sh" || fail "play.sh takes no --window"
for option in $(grep -oh -- '--[a-z][a-z_-]*' "${pages[@]}" | sort -u); do
  [ "$option" = --window ] && continue
  case " ${others[*]} " in *" $option "*) continue ;; esac
  grep -q -- "$option\b" <<<"$help" || fail "$option is shown but no host's --help lists it"
done

# The picture.
pictures=$(grep -oh '<img src="[^"]*"\|!\[[^]]*\]([^)]*)' "$src/README.md" | sed 's/^<img src="//; s/"$//; s/^!\[[^]]*\](//; s/)$//')
[ -n "$pictures" ] || fail "the README shows no picture"
for picture in $pictures; do
  file="$src/$picture"
  if [ ! -f "$file" ]; then fail "$picture is shown but not there"; continue; fi
  [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$picture is not a PNG"
  [ "$(stat -c %s "$file")" -lt 153600 ] || fail "$picture is 150 KB or more"
done

if [ "$failed" -ne 0 ]; then exit 1; fi
echo "the README shows only what exists"
