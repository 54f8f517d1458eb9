#!/usr/bin/env bash
# Measures Korvane against baselines, side by side in one run, and prints one table of medians
# and ratios. Builds what it needs and generates the data once (kept in build-bench/data).
#   bench/compare.sh [--runs N] [--sizes 4000,8000] [--gnuplot-sizes 4000] [--cpus LIST]
#   bench/compare.sh --plot [--sides 1024,...,16384] [--runs N] [--png FILE] [--rt] [--cpus LIST]
# --cpus LIST (e.g. 0,1) runs every measured command and every baseline under taskset -c LIST,
# so that a machine of many cores measures as one of those few; the output says which CPUs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
"$root/scripts/setup"
command -v gnuplot >/dev/null || {
  [ "$(id -u)" -eq 0 ] && sudo_cmd=() || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq gnuplot-nox >/dev/null
}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_QT=OFF \
  -DKORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target korvane-render korvane-gen ms2_fscanf_baseline pump_gaps frame_cost gdal_read
# --plot: the cost per cell from 1 to 256 M cells as one picture (bench/plot.py), not the table.
if [ "${1:-}" = --plot ]; then
  shift
  cmake --build "$build" --target cost_per_cell
  exec python3 "$root/bench/plot.py" --build "$build" --data "$build/data" "$@"
fi

data="$build/data"
mkdir -p "$data"
for n in 4000 8000; do
  if [ ! -s "$data/terrain$n.ms2" ] || [ ! -s "$data/terrain$n.bmp" ]; then
    echo "generating $n x $n terrain (MS2 of single-cell runs, BMP) ..."
    "$build/korvane-gen" --size $n $n --seed 7 --flat-runs \
      --ms2 "$data/terrain$n.ms2" --bmp "$data/terrain$n.bmp"
  fi
done
if [ ! -s "$data/terrain4000.f32" ]; then
  # The BMP's grid as raw float32 for gnuplot (grid line 0 first): both programs draw the same
  # grid from a binary file.
  "$build/korvane-render" --csv "$data/terrain4000.csv" "$data/terrain4000.bmp"
  python3 - "$data/terrain4000.csv" "$data/terrain4000.f32" <<'PY'
import array, sys
out = open(sys.argv[2], "wb")
for line in open(sys.argv[1]):
    array.array("f", map(float, line.split(","))).tofile(out)
PY
  rm -f "$data/terrain4000.csv"
fi
if [ ! -s "$data/terrain8000.tif" ]; then
  # The 8000 x 8000 terrain as float32 heights with fractions, deflate, tiled: a GeoTIFF DEM.
  gdal_translate -q -ot Float32 -scale 0 255 -50.5 2000.25 -co COMPRESS=DEFLATE -co TILED=YES \
    "$data/terrain8000.bmp" "$data/terrain8000.tif"
fi
exec python3 "$root/bench/compare.py" --build "$build" --data "$data" "$@"
