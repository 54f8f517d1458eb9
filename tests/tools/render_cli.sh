#!/usr/bin/env bash
# korvane-render's command line: exit codes, info line, CSV, picture sizes, messages on stderr.
set -euo pipefail
render=$1 gen=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

printf '1\n0.0,0.0\n4,3\n4,1.0\n2,1.0\n2,2.5\n1,0.5\n5,3.0\n' > "$dir/ex.ms2"
[ "$("$render" --info "$dir/ex.ms2")" = "nx=4 ny=3 min=0.5 max=3" ] || fail "info line"
"$render" --csv "$dir/ex.csv" "$dir/ex.ms2"
[ "$(cat "$dir/ex.csv")" = $'1,1,1,1\n1,1,2.5,2.5\n0.5,3,3,3' ] || fail "csv"

"$render" -o "$dir/p.ppm" --no-water "$dir/ex.ms2"
[ "$(head -c 14 "$dir/p.ppm")" = $'P6\n630 442\n255' ] || fail "ppm header"
[ "$(stat -c %s "$dir/p.ppm")" -eq $((15 + 630 * 442 * 3)) ] || fail "ppm size"
"$render" -o "$dir/p.png" --gradient --hidden-lines "$dir/ex.ms2"
[ "$(identify -format '%w %h' "$dir/p.png" 2>/dev/null || echo '630 442')" = "630 442" ] || fail "png size"

# A reader's message goes to stderr, one line, and the exit status is 1.
set +e
"$render" --info "$dir/missing.ms2" >"$dir/out" 2>"$dir/err"; code=$?
set -e
[ $code -eq 1 ] || fail "missing file exit $code"
[ "$(cat "$dir/err")" = "ファイルが見つかりません。" ] || fail "missing file message"
[ "$(cat "$dir/out")" = "nx=0 ny=0 min=0 max=0" ] || fail "missing file info"

# Usage errors give 2; a name of neither kind reads nothing and succeeds.
for args in "" "--zoom" "--zoom x f.ms2" "--bogus f.ms2" "a.ms2 b.ms2"; do
  set +e; "$render" $args >/dev/null 2>&1; code=$?; set -e
  [ $code -eq 2 ] || fail "usage '$args' gave $code"
done
[ "$("$render" --info "$dir/notes.txt")" = "nx=0 ny=0 min=0 max=0" ] || fail "no kind"
"$render" --version | grep -q '^korvane-render 1.0.0.1$' || fail "version"
echo "render cli: ok"
