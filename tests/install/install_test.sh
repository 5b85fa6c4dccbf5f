#!/bin/sh
# Installs corvinal into a temporary prefix, then runs the installed program from
# another directory with an empty home: -p must find the installed prolog and copy it
# right behind the EPSF header.
# Usage: install_test.sh <cmake> <source dir>
set -eu
cmake=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCORVINAL_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX="$prefix" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
"$cmake" --build "$work/build" -j"$(nproc 2>/dev/null || echo 2)" >"$work/log" 2>&1 ||
  { cat "$work/log"; exit 1; }
"$cmake" --install "$work/build" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }

for file in bin/corvinal lib/ps/corvinal.ps share/man/man1/corvinal.1; do
  [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
cmp "$prefix/lib/ps/corvinal.ps" "$src/share/corvinal.ps"
# The DOT converter and its page come along where it was built.
if [ -x "$work/build/src/dot2corvinal/dot2corvinal" ]; then
  for file in bin/dot2corvinal share/man/man1/dot2corvinal.1; do
    [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
  done
fi

mkdir "$work/home" "$work/elsewhere"
cd "$work/elsewhere"
printf '(Start) s node\n(End) e node\ns e edge\n' >graph.txt
status=0
HOME=$work/home "$prefix/bin/corvinal" -p graph.txt >out.eps 2>err.txt || status=$?
if [ "$status" -ne 0 ] || [ -s err.txt ]; then
  echo "exit status $status"; cat err.txt; exit 1
fi
# Seven lines of EPSF header (with the two empty lines after the date), then the prolog.
lines=$(wc -l <"$prefix/lib/ps/corvinal.ps")
tail -n +8 out.eps | head -n "$lines" | cmp - "$prefix/lib/ps/corvinal.ps" ||
  { echo "the prolog does not follow the header:"; head -n 12 out.eps; exit 1; }
grep -qx '(Start)  [0-9.]* [0-9.]* node' out.eps || { echo "no node line:"; tail -n 8 out.eps; exit 1; }
tail -n 1 out.eps | grep -qx showpage
echo "installed corvinal found $prefix/lib/ps/corvinal.ps"
