#!/usr/bin/env bash
# Writes the game's "curvy" shape pictures (assets/shapes/curvy-<colour>.svg):
# a heart, a shape children name with its own word and tell apart at a glance
# from the circle, square, triangle, hexagon and star. Drawn as the other
# shapes are: one flat fill in the colour of the set, a 3-unit white outline
# with round joins, filling about the same 88-unit box of the 100-unit canvas.
# Usage: tools/make_curvy_shapes.sh [OUT_DIR]   (default: assets/shapes)
set -euo pipefail
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$checkout/assets/shapes}
mkdir -p "$out"

# Two round lobes meeting in a dip at the top, their sides running down to one
# point at the bottom; symmetric about x = 50, spanning x 6..94 and y 10..92.
heart='M50,92 C44,85 6,62 6,36 C6,20 17,10 30,10 C40,10 47,16 50,25 C53,16 60,10 70,10 C83,10 94,20 94,36 C94,62 56,85 50,92 Z'

# The colours of every shape set.
while read -r colour fill; do
  cat >"$out/curvy-$colour.svg" <<EOF
<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">
  <path d="$heart" fill="$fill" stroke="#ffffff" stroke-width="3" stroke-linejoin="round"/>
</svg>
EOF
done <<'EOF'
red #e5483f
green #3fae4a
blue #3a7bd5
yellow #f6c431
black #2b2b2b
EOF
