#!/usr/bin/env bash
# korvane-render reading and drawing a generated terrain under valgrind memcheck: no error, no leak.
set -euo pipefail
render=$1 gen=$2
command -v valgrind >/dev/null || { echo "valgrind not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$gen" --size 120 90 --seed 3 --ms2 "$dir/t.ms2" --bmp "$dir/t.bmp"
for file in t.ms2 t.bmp; do
  valgrind --quiet --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    "$render" --gradient --hidden-lines --info -o "$dir/out.png" "$dir/$file"
done
# Frames drawn on two threads from one grid, into an animated WebP.
valgrind --quiet --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  "$render" -j 2 --frames 3 --turn -30 -q -o "$dir/out.webp" "$dir/t.bmp"
echo "valgrind: clean"
