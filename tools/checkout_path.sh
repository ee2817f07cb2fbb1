# Sourced by the README's two commands: refuses, in one line, a checkout
# whose path holds what CMake cannot build under (it would fail with many
# lines that do not say why): '#', ';', '"', '\', '|', '$', ',', a line
# break, or a '[' or ']' without its partner.
# Usage: check_checkout_path PATH; returns 2 after the message.
check_checkout_path() {
  local path=$1 c found=()
  for c in '#' ';' '"' '\' '|' '$' ','; do
    [[ $path != *"$c"* ]] || found+=("$c")
  done
  [[ $path != *$'\n'* ]] || found+=("a line break")
  local opened closed
  opened=$(printf '%s' "$path" | tr -cd '[')
  closed=$(printf '%s' "$path" | tr -cd ']')
  [ "${#opened}" -eq "${#closed}" ] || found+=("a [ or ] without its partner")
  [ "${#found[@]}" -eq 0 ] && return 0
  local said
  said=$(printf ', %s' "${found[@]}")
  echo "$0: CMake cannot build in a folder whose path holds ${said:2}; move the checkout (now at $path)." >&2
  return 2
}
