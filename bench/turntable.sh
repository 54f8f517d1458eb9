#!/usr/bin/env bash
# korvane-render's 90-frame turntable of a 4000 x 4000 grid: -j 1 against -j 2, run alternately,
# medians of wall time and CPU time, and the WebP encoder's share (the same frames written as
# PPM, which needs no encoding, against the WebP run).
#   bench/turntable.sh [--runs N] [--zoom Z] [--rt]
# --rt runs each measured command at round-robin real-time priority (chrt -r 1; root or
# CAP_SYS_NICE), so that on a machine shared with builds the ratio is the program's own and not
# how much of the second core the others left it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
runs=3 zoom=1 prio=()
while (($#)); do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --zoom) zoom=$2; shift 2 ;;
    --rt) prio=(chrt -r 1); shift ;;
    *) echo "usage: $0 [--runs N] [--zoom Z] [--rt]" >&2; exit 2 ;;
  esac
done
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_QT=OFF >/dev/null
cmake --build "$build" --target korvane-render korvane-gen >/dev/null
data="$build/data"
mkdir -p "$data"
[ -s "$data/terrain4000.bmp" ] ||
  "$build/korvane-gen" --size 4000 4000 --seed 7 --flat-runs \
    --ms2 "$data/terrain4000.ms2" --bmp "$data/terrain4000.bmp"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# One run: "wall user+sys" in seconds.
run() {
  "${prio[@]}" /usr/bin/time -o "$out/time" -f '%e %U %S' "$build/korvane-render" -q --zoom "$zoom" \
    --frames 90 --turn -4 "$@" "$data/terrain4000.bmp"
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$out/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: >"$out/j1" >"$out/j2" >"$out/ppm"
for ((i = 1; i <= runs; i++)); do
  run -j 1 -o "$out/t1.webp" >>"$out/j1"
  run -j 2 -o "$out/t2.webp" >>"$out/j2"
  run -j 1 -o "$out/f%02d.ppm" >>"$out/ppm"
  echo "run $i: -j 1 $(tail -1 "$out/j1"), -j 2 $(tail -1 "$out/j2"), PPM -j 1 $(tail -1 "$out/ppm")  (wall cpu, s; load $(cut -d' ' -f1 /proc/loadavg))"
done
cmp -s "$out/t1.webp" "$out/t2.webp" || { echo "FAIL: -j 1 and -j 2 differ"; exit 1; }
w1=$(cut -d' ' -f1 "$out/j1" | median) w2=$(cut -d' ' -f1 "$out/j2" | median)
c1=$(cut -d' ' -f2 "$out/j1" | median) cp=$(cut -d' ' -f2 "$out/ppm" | median)
echo "median wall: -j 1 ${w1} s, -j 2 ${w2} s, speed-up $(awk -v a="$w1" -v b="$w2" 'BEGIN { printf "%.2f", a / b }')x"
echo "median CPU of -j 1: WebP ${c1} s, PPM ${cp} s; WebP encoding about $(awk -v a="$c1" -v b="$cp" 'BEGIN { printf "%.2f s, %.0f%%", a - b, 100 * (a - b) / a }') of the run"
echo "WebP size: $(stat -c %s "$out/t1.webp") bytes"
