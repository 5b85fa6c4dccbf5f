#!/usr/bin/env bash
# Benchmarks corvinal on generated graphs and prints one table.
#
#   bench/run.sh                 every shape
#   BENCH_ONLY="random1e5 chain1e6" bench/run.sh    only the named shapes
#   BENCH_TIMEOUT=600 (seconds per run, default 600), BENCH_SEED=1 (generator seed)
#   BENCH_KEEP=dir   keep the generated inputs and outputs in dir
#   BENCH_MODES="default" (default "default pz pt") the corvinal runs per shape
#   BENCH_BINARY=path   run that corvinal instead of the one built here (say, a reference)
#   BENCH_JOBS=4     parallel jobs of the build (default: every processor)
#   BENCH_DOT=0      leave Graphviz dot out
#
# For every shape: corvinal with default options, with -p -z and with -p -t (and an
# include file), with a t/z row of the -t time and peak memory against -z's,
# the floor (bench/floor.cpp: read, find the last word, write two numbers back), and
# Graphviz dot -Tps up to 10^4 nodes when dot is installed.  Columns: wall time, peak
# resident memory, bytes of it per input line, corvinal/floor, dot/corvinal, per-line
# time against the random DAG of the nearest line count (xrand), and a checksum of the
# output (the CreationDate, Creator and Title lines left out) to compare outputs across
# changes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
limit=${BENCH_TIMEOUT:-600}
seed=${BENCH_SEED:-1}
jobs=${BENCH_JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCORVINAL_BENCH=ON -DCORVINAL_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target corvinal bench_generate bench_floor bench_measure >/dev/null
corvinal=${BENCH_BINARY:-$build/corvinal}

if [ -n "${BENCH_KEEP:-}" ]; then
  work=$BENCH_KEEP
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
printf '%%!PS-Adobe-3.0\n%% empty prolog for the benchmark\n' >"$work/prolog.ps"
have_dot=0
[ "${BENCH_DOT:-1}" = 1 ] && command -v dot >/dev/null 2>&1 && have_dot=1

# name, generator shape, size, extra corvinal options
shapes=(
  "random1e3 random 1000"
  "random1e4 random 10000"
  "random1e5 random 100000"
  "random1e6 random 1000000"
  "history1e5 history 100000"
  "chain1e6 chain 1000000"
  "tree18 tree 18"
  "cycles1e4 cycles 10000"
  "star1e5 star 100000"
  "grid1000 grid 1000"
  "grouped1e5 grouped 100000 -g:"
  "historyback1e4 historyback 10000"
  "historyback1e5 historyback 100000"
  "historyg1e5 historygrouped 100000 -g:"
  "fan1e4 fan 10000"
  "fan6e4 fan 66000"
  "longedges1e4 longedges 10000"
  "longedges3e4 longedges 30000"
)

# Per-line time of the random DAGs, by input lines, for the xrand column.
declare -A random_rate=()
# Times of -p -t on the random DAGs, by size.
declare -A tidy_random=()

# The lines that name the date, the binary and the input's path are left out, so that runs
# of different builds and directories compare.
checksum() { grep -av -e '^%%CreationDate: ' -e '^%%Creator: ' -e '^%%Title: ' "$1" | cksum | cut -d' ' -f1; }

# measure <output> <input> command... -> sets m_time m_rss m_status
measure() {
  local out=$1 in=$2
  shift 2
  read -r m_time m_rss m_status < <("$build/bench_measure" "$limit" "$in" "$out" "$@")
}

xrand() {
  local lines=$1 seconds=$2 best="" best_gap=""
  for l in "${!random_rate[@]}"; do
    local gap=$(( l > lines ? l - lines : lines - l ))
    if [ -z "$best_gap" ] || [ "$gap" -lt "$best_gap" ]; then best=$l; best_gap=$gap; fi
  done
  if [ -z "$best" ]; then echo "-"; return; fi
  awk -v s="$seconds" -v n="$lines" -v r="${random_rate[$best]}" \
    'BEGIN { if (r > 0) printf "%.2f", (s / n) / r; else print "-" }'
}

row() {  # shape nodes edges lines mode seconds rss_kb status ratio_floor ratio_dot xr sum
  printf '%-11s %8s %8s %8s  %-8s %8s %9s %6s  %8s %7s %6s  %s\n' "$@"
}

row shape nodes edges lines mode wall_s peak_MB B/line "/floor" "dot/c" xrand "checksum"
for spec in "${shapes[@]}"; do
  read -r name shape size extra <<<"$spec"
  extra=${extra:-}
  if [ -n "${BENCH_ONLY:-}" ] && [[ " $BENCH_ONLY " != *" $name "* ]]; then continue; fi
  input=$work/$name.txt
  read -r nodes edges < <("$build/bench_generate" "$shape" "$size" "$seed" corvinal "$input")
  lines=$(wc -l <"$input")

  measure "$work/$name.floor" "$input" "$build/bench_floor" "$input" /dev/stdout
  floor_time=$m_time
  row "$name" "$nodes" "$edges" "$lines" floor "$m_time" \
    "$(awk -v k="$m_rss" 'BEGIN { printf "%.1f", k / 1024 }')" \
    "$(awk -v k="$m_rss" -v n="$lines" 'BEGIN { printf "%.0f", k * 1024 / n }')" \
    1 - - "$(checksum "$work/$name.floor")"

  dot_time=""
  if [ "$have_dot" = 1 ] && [ "$nodes" -le 10000 ]; then
    "$build/bench_generate" "$shape" "$size" "$seed" dot "$work/$name.dot" >/dev/null
    measure "$work/$name.ps" "$work/$name.dot" dot -Tps
    if [ "$m_status" = 0 ]; then dot_time=$m_time; fi
    row "$name" "$nodes" "$edges" "$lines" dot "$m_time" \
      "$(awk -v k="$m_rss" 'BEGIN { printf "%.1f", k / 1024 }')" \
      "$(awk -v k="$m_rss" -v n="$lines" 'BEGIN { printf "%.0f", k * 1024 / n }')" \
      - - - "status $m_status"
  fi

  for mode in ${BENCH_MODES:-default pz pt}; do
    if [ "$mode" = default ]; then
      options=($extra)
    elif [ "$mode" = pz ]; then
      options=($extra -p -z -i "$work/prolog.ps")
    else
      options=($extra -p -t -i "$work/prolog.ps")
    fi
    out=$work/$name.$mode.out
    measure "$out" "$input" "$corvinal" "${options[@]}"
    seconds=$m_time
    if [ "$m_status" != 0 ]; then seconds="$m_time($m_status)"; fi
    if [ "$mode" = default ] && [ "$shape" = random ] && [ "$m_status" = 0 ]; then
      random_rate[$lines]=$(awk -v s="$m_time" -v n="$lines" 'BEGIN { printf "%.12g", s / n }')
    fi
    dot_ratio=-
    if [ "$mode" = default ] && [ -n "$dot_time" ]; then
      dot_ratio=$(awk -v d="$dot_time" -v c="$m_time" 'BEGIN { printf "%.1f", d / c }')
    fi
    label=${mode/pz/-p -z}
    row "$name" "$nodes" "$edges" "$lines" "${label/pt/-p -t}" "$seconds" \
      "$(awk -v k="$m_rss" 'BEGIN { printf "%.1f", k / 1024 }')" \
      "$(awk -v k="$m_rss" -v n="$lines" 'BEGIN { printf "%.0f", k * 1024 / n }')" \
      "$(awk -v c="$m_time" -v f="$floor_time" 'BEGIN { printf "%.1f", c / f }')" \
      "$dot_ratio" "$(xrand "$lines" "$m_time")" "$(checksum "$out")"
    [ -n "${BENCH_KEEP:-}" ] || rm -f "$out"
    if [ "$mode" = pz ]; then z_time=$m_time z_rss=$m_rss z_status=$m_status; fi
    if [ "$mode" = pt ]; then
      # -t against -z of the same run: time and peak memory.
      if [ "$z_status" = 0 ] && [ "$m_status" = 0 ]; then
        row "$name" "$nodes" "$edges" "$lines" "t/z" \
          "$(awk -v t="$m_time" -v z="$z_time" 'BEGIN { printf "%.2f", (z > 0 ? t / z : 0) }')" \
          "$(awk -v t="$m_rss" -v z="$z_rss" 'BEGIN { printf "%.2f", t / z }')" - - - - -
      fi
      if [ "$shape" = random ] && [ "$m_status" = 0 ]; then tidy_random[$size]=$m_time; fi
    fi
  done
  [ -n "${BENCH_KEEP:-}" ] || rm -f "$input" "$work/$name.floor" "$work/$name.dot" "$work/$name.ps"
done
if [ -n "${tidy_random[100000]:-}" ] && [ -n "${tidy_random[10000]:-}" ]; then
  awk -v a="${tidy_random[100000]}" -v b="${tidy_random[10000]}" \
    'BEGIN { if (b > 0) printf "-p -t time random1e5 / random1e4: %.2f\n", a / b }'
fi
