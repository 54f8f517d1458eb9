#!/usr/bin/env bash
# korvane-render's command line: exit codes, info line, CSV, the pictures' headers read byte by
# byte, messages on stderr, help.
set -euo pipefail
render=$1 gen=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# The first n bytes of a file as hex pairs separated by blanks.
hex() { od -An -v -tx1 -N "$2" "$1" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

printf '1\n0.0,0.0\n4,3\n4,1.0\n2,1.0\n2,2.5\n1,0.5\n5,3.0\n' > "$dir/ex.ms2"
[ "$("$render" --info "$dir/ex.ms2")" = "nx=4 ny=3 min=0.5 max=3" ] || fail "info line"
"$render" --csv "$dir/ex.csv" "$dir/ex.ms2"
[ "$(cat "$dir/ex.csv")" = $'1,1,1,1\n1,1,2.5,2.5\n0.5,3,3,3' ] || fail "csv"

"$render" -o "$dir/p.ppm" --no-water "$dir/ex.ms2"
[ "$(head -c 14 "$dir/p.ppm")" = $'P6\n630 442\n255' ] || fail "ppm header"
[ "$(stat -c %s "$dir/p.ppm")" -eq $((15 + 630 * 442 * 3)) ] || fail "ppm size"

# PNG: the signature, then the IHDR chunk first: length 13, 630 x 442, 8 bits, indexed colour
# (a picture of a few colours), deflate, no filter method, no interlace; then its palette.
"$render" -o "$dir/p.png" --gradient --hidden-lines "$dir/ex.ms2"
[ "$(hex "$dir/p.png" 29)" = "89 50 4e 47 0d 0a 1a 0a 00 00 00 0d 49 48 44 52 00 00 02 76 00 00 01 ba 08 03 00 00 00" ] ||
  fail "png signature and header: $(hex "$dir/p.png" 29)"
[ "$(tail -c +38 "$dir/p.png" | head -c 4)" = "PLTE" ] || fail "png palette"
# A picture of more than 2 MiB of rows, compressed in slabs: RGB.
"$render" -o "$dir/slabs.png" --size 1000x699 --gradient --hidden-lines "$dir/ex.ms2"
[ "$(hex "$dir/slabs.png" 29)" = "89 50 4e 47 0d 0a 1a 0a 00 00 00 0d 49 48 44 52 00 00 03 e8 00 00 02 bb 08 02 00 00 00" ] ||
  fail "large png header: $(hex "$dir/slabs.png" 29)"

# WebP: a RIFF file of the size it claims, of the extended kind (VP8X) with the animation flag.
# (The frames must differ: the encoder merges equal frames into one longer frame.)
"$render" --frames 3 --turn -90 -o "$dir/t.webp" "$dir/ex.ms2"
[ "$(head -c 4 "$dir/t.webp")" = "RIFF" ] || fail "webp riff"
[ "$(tail -c +9 "$dir/t.webp" | head -c 8)" = "WEBPVP8X" ] || fail "webp vp8x"
size=$(od -An -tu4 -j4 -N4 "$dir/t.webp" | tr -d ' ')
[ $((size + 8)) -eq "$(stat -c %s "$dir/t.webp")" ] || fail "webp riff size"
flags=$(od -An -tu1 -j20 -N1 "$dir/t.webp" | tr -d ' ')
[ $((flags & 2)) -eq 2 ] || fail "webp animation flag"

# Numbered frames, from 0.
"$render" --frames 2 -q -o "$dir/n%03d.ppm" "$dir/ex.ms2" "$dir/ex.ms2"
[ "$(cd "$dir" && ls n*.ppm | tr '\n' ' ')" = "n000.ppm n001.ppm n002.ppm n003.ppm " ] ||
  fail "numbered frames: $(cd "$dir" && ls)"

# --size: one picture, numbered frames and a WebP at the size asked (a WebP's canvas is stored
# as width - 1 and height - 1 in its VP8X chunk); other sizes are usage errors naming --size, and
# frames that cannot be held in memory are a reason and exit 1, with nothing left behind.
"$render" --size 1920x1080 -o "$dir/s.ppm" "$dir/ex.ms2"
[ "$(head -c 16 "$dir/s.ppm")" = $'P6\n1920 1080\n255' ] || fail "sized ppm header"
[ "$(stat -c %s "$dir/s.ppm")" -eq $((17 + 1920 * 1080 * 3)) ] || fail "sized ppm size"
"$render" --size 3x2 --frames 2 -q -o "$dir/s%d.ppm" "$dir/ex.ms2"
for f in s0 s1; do [ "$(head -c 10 "$dir/$f.ppm")" = $'P6\n3 2\n255' ] || fail "sized frame $f"; done
"$render" --size 300x200 --frames 2 --turn 90 -o "$dir/s.webp" "$dir/ex.ms2"
[ "$(od -An -tu1 -j24 -N6 "$dir/s.webp" | tr -s ' ' | sed 's/^ //')" = "43 1 0 199 0 0" ] ||
  fail "sized webp canvas: $(od -An -tu1 -j24 -N6 "$dir/s.webp")"
for size in 0x10 -5x5 1280x 12.5x10 '1280*720' 20000x100 x720 1280x720x2 ' 640x480'; do
  set +e; "$render" --size "$size" -o "$dir/bad.png" "$dir/ex.ms2" >/dev/null 2>"$dir/err"; code=$?; set -e
  [ $code -eq 2 ] || fail "--size '$size' gave $code"
  grep -q -- "--size" "$dir/err" || fail "--size '$size' message: $(cat "$dir/err")"
done
set +e
"$render" --size 16384x16384 -j 64 --frames 64 -q -o "$dir/big%d.png" "$dir/ex.ms2" 2>"$dir/err"
code=$?
set -e
[ $code -eq 1 ] || fail "frames beyond the memory gave $code"
grep -q "MiB are available" "$dir/err" || fail "frames beyond the memory: $(cat "$dir/err")"
! ls "$dir"/big* >/dev/null 2>&1 || fail "frames beyond the memory left files"

# A file that cannot be read: one line on stderr naming it, exit 1, no output and no info line.
set +e
"$render" --info -o "$dir/m.png" "$dir/missing.ms2" >"$dir/out" 2>"$dir/err"; code=$?
set -e
[ $code -eq 1 ] || fail "missing file exit $code"
[ "$(cat "$dir/err")" = "korvane-render: $dir/missing.ms2: No such file or directory" ] ||
  fail "missing file message: $(cat "$dir/err")"
[ ! -s "$dir/out" ] || fail "missing file info"
[ ! -e "$dir/m.png" ] || fail "missing file output"

# --info alone takes an inventory: past a file it cannot read, each reason on stderr, exit 1 at
# the end; a run that writes a picture still stops at the first bad file. --csv - is stdout.
set +e
"$render" --info "$dir/missing.ms2" "$dir/ex.ms2" "$dir/gone.ms2" >"$dir/out" 2>"$dir/err"; code=$?
set -e
[ $code -eq 1 ] || fail "inventory exit $code"
[ "$(cat "$dir/out")" = "nx=4 ny=3 min=0.5 max=3" ] || fail "inventory lines: $(cat "$dir/out")"
[ "$(cat "$dir/err")" = "korvane-render: $dir/missing.ms2: No such file or directory
korvane-render: $dir/gone.ms2: No such file or directory" ] || fail "inventory reasons: $(cat "$dir/err")"
set +e; "$render" -q -o "$dir/b%d.png" "$dir/missing.ms2" "$dir/ex.ms2" >/dev/null 2>"$dir/err"; code=$?; set -e
[ $code -eq 1 ] && [ "$(wc -l <"$dir/err")" -eq 1 ] && ! ls "$dir"/b*.png >/dev/null 2>&1 ||
  fail "a picture run past a bad file: $code $(cat "$dir/err")"
(cd "$dir" && "$render" --csv - ex.ms2 >"$dir/stdout.csv")
[ "$(cat "$dir/stdout.csv")" = $'1,1,1,1\n1,1,2.5,2.5\n0.5,3,3,3' ] || fail "csv on stdout"
[ ! -e "$dir/-" ] || fail "csv - wrote a file named -"

# Usage errors give 2; so does a name of neither kind given where a number belongs.
for args in "" "--zoom" "--zoom x f.ms2" "--zoom fits f.ms2" "--band 0 f.ms2" "--bogus f.ms2" "--frames 0 f.ms2" "--fps 0 f.ms2"; do
  set +e; "$render" $args >/dev/null 2>&1; code=$?; set -e
  [ $code -eq 2 ] || fail "usage '$args' gave $code"
done
set +e; "$render" --info "$dir/notes.txt" >/dev/null 2>&1; code=$?; set -e
[ $code -eq 1 ] || fail "no kind gave $code"

# Help: exit statuses, a turntable and a series, and no printf conversions but the frame number.
help=$("$render" --help)
grep -q "^Exit status:" <<<"$help" || fail "help: exit status"
grep -q -- "--frames 90 --turn -4 -o turntable.webp" <<<"$help" || fail "help: turntable"
grep -q -- "--size 1920x1080 -o" <<<"$help" || fail "help: a picture at 1920x1080"
grep -q -- "-o step%04d.png" <<<"$help" || fail "help: series"
! grep -v -e '%d' -e '%04d' -e '%%' <<<"$help" | grep -q '%' || fail "help: a printf format"
"$render" --version | grep -q '^korvane-render 1.0.0.1$' || fail "version"
echo "render cli: ok"
