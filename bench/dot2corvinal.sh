#!/usr/bin/env bash
# Times dot2corvinal against Graphviz's gc (which reads DOT with the same library) on DOT
# files of 10^4 to 10^6 nodes generated from the benchmark shapes, and prints one table.
#
#   bench/dot2corvinal.sh                  every shape, 5 runs each
#   BENCH_RUNS=7 BENCH_ONLY="random1e6" bench/dot2corvinal.sh
#
# Each run times gc and dot2corvinal one after the other on the same file, so both see
# the same load on the machine; the table gives the median times and the median of the
# per-run ratios dot2corvinal/gc.  Memory is capped at 4 GB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
runs=${BENCH_RUNS:-5}
seed=${BENCH_SEED:-1}
jobs=$(nproc 2>/dev/null || echo 2)
ulimit -v 4000000

command -v gc >/dev/null || { echo "dot2corvinal.sh: Graphviz gc is needed" >&2; exit 1; }
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVINAL_BENCH=ON -DCORVINAL_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target dot2corvinal bench_generate bench_measure >/dev/null
converter=$build/src/dot2corvinal/dot2corvinal

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

shapes=(
  "random1e4 random 10000"
  "random1e5 random 100000"
  "random1e6 random 1000000"
  "history1e5 history 100000"
  "chain1e6 chain 1000000"
  "tree18 tree 18"
  "grid1000 grid 1000"
)

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-11s %8s %8s %9s  %8s %8s  %8s\n' shape nodes edges MB gc_s d2c_s d2c/gc
for entry in "${shapes[@]}"; do
  read -r name shape size <<<"$entry"
  if [ -n "${BENCH_ONLY:-}" ] && [[ " $BENCH_ONLY " != *" $name "* ]]; then continue; fi
  input=$work/$name.gv
  read -r nodes edges < <("$build/bench_generate" "$shape" "$size" "$seed" dot "$input")
  mb=$(awk -v b="$(wc -c <"$input")" 'BEGIN { printf "%.1f", b / 1e6 }')
  : >"$work/gc" >"$work/d2c" >"$work/ratio"
  for _ in $(seq "$runs"); do
    read -r g _ gs < <("$build/bench_measure" 600 "$input" /dev/null gc)
    read -r d _ ds < <("$build/bench_measure" 600 "$input" /dev/null "$converter")
    [ "$gs" = 0 ] && [ "$ds" = 0 ] || { echo "$name: gc status $gs, dot2corvinal status $ds" >&2; exit 1; }
    echo "$g" >>"$work/gc"
    echo "$d" >>"$work/d2c"
    awk -v d="$d" -v g="$g" 'BEGIN { printf "%.3f\n", d / g }' >>"$work/ratio"
  done
  printf '%-11s %8s %8s %9s  %8s %8s  %8s\n' "$name" "$nodes" "$edges" "$mb" \
    "$(median <"$work/gc")" "$(median <"$work/d2c")" "$(median <"$work/ratio")"
  rm -f "$input"
done
