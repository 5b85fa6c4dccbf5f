#!/bin/sh
# Makes the pictures of the README from the real output: runs corvinal on every
# example listed in examples/runs.txt, renders each result with Ghostscript into
# docs/<name>.png (cropped to the drawing), and writes the plain-text example's
# output to docs/plan.out.
#
# The DOT example examples/build.gv goes through dot2corvinal first, into docs/build.png.
#
# Usage: docs/make-pictures.sh [corvinal binary [dot2corvinal binary]]
#        (default: build/corvinal and build/src/dot2corvinal/dot2corvinal)
set -eu
cd "$(dirname "$0")/.."
corvinal=${1:-build/corvinal}
dot2corvinal=${2:-build/src/dot2corvinal/dot2corvinal}
command -v gs >/dev/null || { echo "make-pictures.sh: Ghostscript (gs) is needed" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# picture <name> <options and input>: lays out, crops and renders docs/<name>.png.
picture() {
  name=$1
  shift
  "$corvinal" "$@" -i share/corvinal.ps -o "$tmp/$name.eps"
  # What the drawing covers, with a little room around it.
  box=$(gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox \
          -dDEVICEWIDTHPOINTS=3000 -dDEVICEHEIGHTPOINTS=3000 "$tmp/$name.eps" 2>&1 |
        awk '$1 == "%%HiResBoundingBox:" { printf "%d %d %d %d", $2 - 8, $3 - 8, $4 + 9, $5 + 9 }')
  sed "s/^%%BoundingBox: .*/%%BoundingBox: $box/" "$tmp/$name.eps" > "$tmp/$name.crop.eps"
  gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=png16m -r110 \
     -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sOutputFile="docs/$name.png" "$tmp/$name.crop.eps"
  echo "docs/$name.png"
}

grep -v '^#' examples/runs.txt | while read -r name args; do
  [ -n "$name" ] || continue
  # $args is split into words on purpose: it holds the options and the input.
  picture "$name" $args
done

"$dot2corvinal" examples/build.gv > "$tmp/build.ps"
picture build -p -a -t "$tmp/build.ps"

"$corvinal" -n task -e before examples/plan.txt > docs/plan.out
echo "docs/plan.out"
