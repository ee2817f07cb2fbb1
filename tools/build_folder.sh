# Sourced by the README's two commands: where the checkout is built from, and
# the build folder's lock.
#
# build_source ROOT: prints the path to build the checkout through. Ninja
# (1.11) splits the compiler's dependency files at a "'", so in a checkout
# whose path holds one every header would count as missing and every run
# would rebuild everything. Such a checkout is built through a link of ours
# without the quote (in the user's cache folder, named after the path), which
# leads to the same folders: ROOT/build is still where the build lies. Where
# no such link can be made, it prints ROOT after one line saying that every
# build there starts from scratch.
build_source() {
  local root=$1 cache link made
  if [[ $root != *"'"* ]]; then
    printf '%s\n' "$root"
    return 0
  fi
  cache=${XDG_CACHE_HOME:-${HOME:-}/.cache}
  if [[ $cache == /* && $cache != *"'"* ]] && check_checkout_path "$cache" 2>/dev/null; then
    link="$cache/kippamo_fenzo/checkouts/$(printf '%s' "$root" | sha256sum | cut -c1-16)"
    if [ "$(readlink -- "$link" 2>/dev/null)" = "$root" ]; then
      printf '%s\n' "$link"
      return 0
    fi
    # Made under another name and renamed over, so that two runs never see
    # half a link.
    made="$link.$$"
    if mkdir -p -- "${link%/*}" 2>/dev/null && ln -sfn -- "$root" "$made" 2>/dev/null &&
      mv -Tf -- "$made" "$link" 2>/dev/null; then
      printf '%s\n' "$link"
      return 0
    fi
    rm -f -- "$made"
  fi
  echo "$0: the checkout's path holds a ' and no link without it could be made in $cache," \
    "so every build here starts from scratch (Ninja splits its dependency files at a ')." >&2
  printf '%s\n' "$root"
}

# with_build_lock DIR COMMAND...: runs the command while holding the lock of
# the build folder DIR (made if missing), so that the build steps of commands
# started together take turns: the second finds the build done instead of
# overwriting the files that the first one's program is loading.
with_build_lock() {
  local dir=$1 status=0
  shift
  mkdir -p -- "$dir"
  {
    flock 9
    "$@" 9>&- || status=$?
  } 9>"$dir/.build-lock"
  return "$status"
}
