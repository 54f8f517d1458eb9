#!/usr/bin/env bash
# The real viewer under Xvfb: the first timer tick displays Data05.ms2; with auto refresh turned
# off, a name typed into the box and "表示" clicked display that file; each time the viewport in a
# screenshot equals korvane-render's picture of the same file and view, pixel for pixel; the
# window resized to a client area 550 x 458 pixels larger shows korvane-render --size's picture
# of the same view in its grown viewport. Escape ends the program. `korvane FILE` displays FILE,
# once it appears, whatever bytes its name holds, and a TIFF where the build reads rasters;
# `korvane --colormap FILE --hillshade FILE` shows korvane-render's picture of the same options. Under
# an English locale the window speaks English (tesseract, where installed, reads its labels) and
# Enter ends it.
#
# usage: viewer_e2e.sh KORVANE KORVANE_RENDER KORVANE_GEN
# With KORVANE_SCREENSHOT=FILE set, the window with the sample displayed is also saved there.
# Exits 77 (skipped, for CTest) when it cannot run here: no xvfb-run, or a tool it drives missing.
set -euo pipefail
korvane=$(readlink -f "$1") render=$(readlink -f "$2") gen=$(readlink -f "$3")

if [ -z "${KORVANE_E2E_UNDER_XVFB:-}" ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "SKIP: xvfb-run is not installed (Debian package xvfb); the end-to-end test did not run"
    exit 77
  fi
  export KORVANE_E2E_UNDER_XVFB=1
  # -noreset: the server stays up, not reset, when the last window of one step closes, so that
  # the next step's viewer never meets a server starting again.
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp -noreset" bash "$0" "$@"
fi

for tool in xdotool import compare convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (run scripts/setup)"; exit 77; }
done

# One scale, the X server's: no Qt scaling from the caller's environment.
unset QT_QPA_PLATFORM QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR \
  QT_ENABLE_HIGHDPI_SCALING WAYLAND_DISPLAY
# The original Japanese window, whatever the caller's language; step 8 asks for English.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

dir=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$dir/korvane.log" ] && sed 's/^/  korvane: /' "$dir/korvane.log"
  exit 1
}

# Under LeakSanitizer: libdbus keeps an allocation of its own until exit; it is not ours.
printf 'leak:libdbus-1.so\n' >"$dir/lsan.supp"
export LSAN_OPTIONS="suppressions=$dir/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

cd "$dir"
"$gen" --ms2 Data05.ms2 --size 320 280 --seed 5
"$gen" --ms2 terrain.ms2 --size 180 150 --seed 11
"$render" -o ref-data05.png Data05.ms2
"$render" -o ref-terrain.png terrain.ms2

"$korvane" >"$dir/korvane.log" 2>&1 &
pid=$!

win=$(timeout 30 xdotool search --sync --onlyvisible --name 'QUORBEL' | head -n 1) ||
  fail "the main window did not appear"
eval "$(xdotool getwindowgeometry --shell "$win")"  # X Y WIDTH HEIGHT of the client area
[ "$WIDTH" -eq 824 ] && [ "$HEIGHT" -eq 491 ] || fail "client area is ${WIDTH}x${HEIGHT}, not 824x491"

# The viewport: client pixels 13..642 x 12..453 at the first size, VW x VH from 13, 12.
VW=630 VH=442
viewport() {
  import -window root "$dir/screen.png" 2>/dev/null || return 1
  convert "$dir/screen.png" -crop "${VW}x${VH}+$((X + 13))+$((Y + 12))" +repage "$dir/$1" 2>/dev/null
}
# Polls (at most ~30 s) until the viewport equals the reference picture.
wait_for_picture() {
  local ref=$1 diff=none
  for _ in $(seq 1 60); do
    if viewport view.png; then
      diff=$(compare -metric AE "$dir/view.png" "$dir/$ref" null: 2>&1 || true)
      [ "$diff" = "0" ] && return 0
    fi
    kill -0 "$pid" 2>/dev/null || fail "korvane ended early"
    sleep 0.5
  done
  cp "$dir/view.png" "/tmp/korvane-e2e-last-view.png" 2>/dev/null || true
  fail "viewport never equalled $ref ($diff pixels differ; last view in /tmp/korvane-e2e-last-view.png)"
}
click() {  # client x, y
  xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1
}

# 1. Nothing typed, nothing clicked: the first tick displays Data05.ms2 in the start view.
wait_for_picture ref-data05.png
echo "the first tick displayed Data05.ms2 as korvane-render draws it"
import -window "$win" "$dir/window-ja.png"
if [ -n "${KORVANE_SCREENSHOT:-}" ]; then
  import -window "$win" "$KORVANE_SCREENSHOT"
  echo "screenshot saved to $KORVANE_SCREENSHOT"
fi

# 2. Auto refresh off ("自動表示更新" at 391,53 units); the click redraws the grid in memory.
click 692 87
wait_for_picture ref-data05.png

# 3. A new name in the file-name box (387,7 units). With auto refresh off the ticks leave it
#    alone: after more than two ticks Data05.ms2 is still shown. Then "表示" (388,35 units).
click 744 21
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 terrain.ms2
sleep 3
viewport still.png
[ "$(compare -metric AE "$dir/still.png" "$dir/ref-data05.png" null: 2>&1 || true)" = "0" ] ||
  fail "the picture changed without 表示 (auto refresh still on?)"
click 703 63
wait_for_picture ref-terrain.png
echo "表示 displayed terrain.ms2 as korvane-render draws it"

# 3a. A tiled TIFF cut short in its tiles, typed in the box and 表示 clicked, where the build reads
#     rasters: a failed read, so the grid and the picture stay as they were (never the tiles
#     read before the cut, nor zeros).
if "$render" --formats | grep -q '^GTiff '; then
  "$gen" --bmp tiles.bmp --size 200 150 --seed 4
  convert tiles.bmp -type Grayscale -depth 8 -define tiff:tile-geometry=64x64 -compress zip \
    tiles.tif
  head -c $(($(stat -c %s tiles.tif) / 2)) tiles.tif >cut.tif
  ! "$render" --info cut.tif >/dev/null 2>&1 || fail "cut.tif reads whole: not a corrupt raster"
  click 744 21
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 cut.tif
  click 703 63
  sleep 2
  viewport still.png
  [ "$(compare -metric AE "$dir/still.png" "$dir/ref-terrain.png" null: 2>&1 || true)" = "0" ] ||
    fail "a corrupt raster changed the picture"
  kill -0 "$pid" 2>/dev/null || fail "korvane ended on a corrupt raster"
  echo "a corrupt tiled TIFF left the picture of terrain.ms2 as it was"
  click 744 21
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 terrain.ms2
  click 703 63
  wait_for_picture ref-terrain.png
fi

# 3b. A drag of 40 pixels to the right in the viewport turns the view to azimuth 10.
"$render" -o ref-terrain-az10.png --azimuth 10 terrain.ms2
xdotool mousemove --sync $((X + 200)) $((Y + 200)) mousedown 1
for step in 10 20 30 40; do xdotool mousemove --sync $((X + 200 + step)) $((Y + 200)); done
xdotool mouseup 1
wait_for_picture ref-terrain-az10.png
echo "a 40-pixel drag displayed terrain.ms2 at azimuth 10 as korvane-render draws it"

# 3c. The window resized to a client area of 1374 x 949 (550 x 458 more): its viewport grows to
#     1180 x 900 and shows korvane-render --size's picture of the same view once the resize has
#     settled.
"$render" -o ref-terrain-big.png --azimuth 10 --size 1180x900 terrain.ms2
xdotool windowmove --sync "$win" 0 0 || fail "the window could not be moved"  # all on the screen
xdotool windowsize --sync "$win" 1374 949 || fail "the window could not be resized"
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$WIDTH" -eq 1374 ] && [ "$HEIGHT" -eq 949 ] || fail "resized client area is ${WIDTH}x${HEIGHT}"
VW=1180 VH=900
wait_for_picture ref-terrain-big.png
echo "the window resized to 1374 x 949 displayed korvane-render --size 1180x900's picture"
# 3d. F (the focus on 表示, not in the box) sets the zoom that fits: korvane-render --zoom fit's
#     picture of the same view.
"$render" -o ref-terrain-fit.png --azimuth 10 --size 1180x900 --zoom fit terrain.ms2
xdotool key --clearmodifiers f
wait_for_picture ref-terrain-fit.png
echo "F displayed korvane-render --zoom fit's picture"
VW=630 VH=442

# 4. Escape ends the program.
xdotool key --clearmodifiers Escape
for _ in $(seq 1 40); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.25
done
if kill -0 "$pid" 2>/dev/null; then fail "Escape did not end the program"; fi
wait "$pid" || fail "korvane exited with status $?"
pid=

# 5. korvane FILE, FILE not there yet: a notice names it; it is displayed once it appears.
"$korvane" "$dir/later.ms2" >"$dir/korvane.log" 2>&1 &
pid=$!
win=$(timeout 30 xdotool search --sync --onlyvisible --name 'QUORBEL' | head -n 1) ||
  fail "the main window did not appear with a FILE"
eval "$(xdotool getwindowgeometry --shell "$win")"
grep -q "later.ms2 does not exist yet" "$dir/korvane.log" || fail "no notice about the missing FILE"
"$gen" --ms2 later.part.ms2 --size 150 120 --seed 3
mv later.part.ms2 later.ms2  # whole at once: a tick never finds half a file
"$render" -o ref-later.png later.ms2
wait_for_picture ref-later.png
echo "korvane FILE displayed the file once it appeared"
xdotool key --clearmodifiers Escape
for _ in $(seq 1 40); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.25
done
wait "$pid" || fail "korvane FILE exited with status $?"
pid=

# 6. korvane FILE whose name is not UTF-8: displayed as any other, with nothing said.
latin1=$(printf 'caf\351.ms2')
"$gen" --ms2 "$latin1" --size 140 110 --seed 7
"$render" -o ref-latin1.png "$latin1"
"$korvane" "$dir/$latin1" >"$dir/korvane.log" 2>&1 &
pid=$!
win=$(timeout 30 xdotool search --sync --onlyvisible --name 'QUORBEL' | head -n 1) ||
  fail "the main window did not appear with a FILE not named in UTF-8"
eval "$(xdotool getwindowgeometry --shell "$win")"
wait_for_picture ref-latin1.png
! grep -q "does not exist" "$dir/korvane.log" || fail "korvane called the FILE missing"
echo "korvane FILE displayed a file whose name is not UTF-8"
xdotool key --clearmodifiers Escape
for _ in $(seq 1 40); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.25
done
wait "$pid" || fail "korvane FILE (not UTF-8) exited with status $?"
pid=

# 6b. korvane --colormap FILE --hillshade FILE: a colour file and hillshading from the command
#     line, drawn as korvane-render draws the same options.
printf '# heights\n0%% 20 40 160\n50%% 40 170 60\n100%% 250 250 240\n' >colours.txt
"$render" --colormap colours.txt --hillshade -o ref-colour.png terrain.ms2
"$korvane" --colormap "$dir/colours.txt" --hillshade "$dir/terrain.ms2" >"$dir/korvane.log" 2>&1 &
pid=$!
win=$(timeout 30 xdotool search --sync --onlyvisible --name 'QUORBEL' | head -n 1) ||
  fail "the main window did not appear with --colormap"
eval "$(xdotool getwindowgeometry --shell "$win")"
wait_for_picture ref-colour.png
echo "korvane --colormap FILE --hillshade FILE displayed korvane-render's picture of the same options"
xdotool key --clearmodifiers Escape
for _ in $(seq 1 40); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.25
done
wait "$pid" || fail "korvane --colormap exited with status $?"
pid=

# 7. korvane FILE.tif, where the build reads rasters: a TIFF of the sample's gray levels is
#    displayed as korvane-render draws it.
if "$render" --formats | grep -q '^GTiff '; then
  "$gen" --bmp gray.bmp --size 160 130 --seed 9
  convert gray.bmp -type Grayscale -depth 8 -compress lzw gray.tif
  "$render" -o ref-tif.png gray.tif
  "$korvane" "$dir/gray.tif" >"$dir/korvane.log" 2>&1 &
  pid=$!
  win=$(timeout 30 xdotool search --sync --onlyvisible --name 'QUORBEL' | head -n 1) ||
    fail "the main window did not appear with a TIFF"
  eval "$(xdotool getwindowgeometry --shell "$win")"
  wait_for_picture ref-tif.png
  echo "korvane FILE.tif displayed the raster as korvane-render draws it"
  xdotool key --clearmodifiers Escape
  for _ in $(seq 1 40); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.25
  done
  wait "$pid" || fail "korvane FILE.tif exited with status $?"
  pid=
else
  echo "this build reads no rasters: korvane FILE.tif not tried"
fi
# 8. LANG=en_US.UTF-8: the window speaks English. It is wider than the Japanese one (its labels
#    need the room), its picture is the same, OCR finds most of a handful of English labels, and
#    Enter ends it (it activates Quit in every language).
LANG=en_US.UTF-8 "$korvane" >"$dir/korvane.log" 2>&1 &
pid=$!
win=$(timeout 30 xdotool search --sync --onlyvisible --name 'QUORBEL' | head -n 1) ||
  fail "the main window did not appear under LANG=en_US.UTF-8"
eval "$(xdotool getwindowgeometry --shell "$win")"
[ "$HEIGHT" -eq 491 ] && [ "$WIDTH" -gt 824 ] ||
  fail "the English window is ${WIDTH}x${HEIGHT}, not wider than 824 and 491 high"
wait_for_picture ref-data05.png
import -window "$win" "$dir/window-en.png"
[ "$(compare -metric AE "$dir/window-en.png" "$dir/window-ja.png" null: 2>&1 || true)" != "0" ] ||
  fail "the English window looks like the Japanese one"
if command -v tesseract >/dev/null; then
  # The controls column, three times as large in gray, is what tesseract reads best.
  convert "$dir/window-en.png" -crop "+$((WIDTH - 240))+0" +repage -scale 300% -colorspace Gray \
    "$dir/column-en.png"
  tesseract "$dir/column-en.png" "$dir/column-en" >/dev/null 2>&1 || fail "tesseract failed"
  found=0 missing=
  for word in "Show" "Auto refresh" "Auto rotate" "Gradient" "Hidden lines" "Water" "Grid" \
    "Azimuth" "Redraw interval" "View" "Isometric" "Zoom in" "Zoom out" "More" "Less"; do
    if grep -qF "$word" "$dir/column-en.txt"; then found=$((found + 1)); else missing+=" '$word'"; fi
  done
  [ "$found" -ge 12 ] || fail "OCR found only $found of 15 English labels (not:$missing)"
  echo "OCR read $found of 15 English labels in the English window"
else
  echo "tesseract is not installed (scripts/setup): the English labels were not read"
fi
xdotool key --clearmodifiers Return
for _ in $(seq 1 40); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.25
done
if kill -0 "$pid" 2>/dev/null; then fail "Enter did not end the English window"; fi
wait "$pid" || fail "the English window exited with status $?"
pid=
echo "under LANG=en_US.UTF-8 the window spoke English, drew the same picture and Enter ended it"
echo "PASS"
