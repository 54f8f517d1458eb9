#!/usr/bin/env bash
# The viewer on an X server reached over TCP (DISPLAY=localhost:N, as ssh -X gives it): its window
# opens and shows FILE although no internet socket can be made once it is connected; a probe
# preloaded into it, which tries to connect to the X server's own TCP port whenever FILE is
# opened, is refused; F1 then shows the guide in a window of the viewer, and the viewer starts no
# other program. Nothing reaches stderr.
#
# usage: network_e2e.sh KORVANE KORVANE_RENDER KORVANE_GEN CONNECT_PROBE
# Exits 77 (skipped, for CTest) where Xvfb or xdotool is missing, or no TCP display can be had.
set -euo pipefail
korvane=$(readlink -f "$1") probe=$(readlink -f "$4")
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (run scripts/setup)"; exit 77; }
done
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

dir=$(mktemp -d)
xvfb= pid=
cleanup() {
  for p in $pid $xvfb; do kill "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$dir/korvane.log" ] && sed 's/^/  korvane: /' "$dir/korvane.log"
  exit 1
}

# A spare display, listening on TCP port 6000 + n of the loopback.
n=
for candidate in $(seq 71 99); do
  [ -e "/tmp/.X$candidate-lock" ] || [ -e "/tmp/.X11-unix/X$candidate" ] && continue
  (exec 3<>"/dev/tcp/127.0.0.1/$((6000 + candidate))") 2>/dev/null && continue
  n=$candidate
  break
done
[ -n "$n" ] || { echo "SKIP: no spare display number"; exit 77; }
Xvfb ":$n" -listen tcp -screen 0 1280x1024x24 -ac >"$dir/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$((6000 + n))") 2>/dev/null && break
  sleep 0.1
done
(exec 3<>"/dev/tcp/127.0.0.1/$((6000 + n))") 2>/dev/null ||
  { echo "SKIP: Xvfb does not listen on TCP here"; exit 77; }
export DISPLAY=localhost:$n  # a host name: the X connection goes over TCP

cd "$dir"
mkdir -m 700 "$dir/run"
export XDG_RUNTIME_DIR=$dir/run  # else Qt warns of its absence
printf '1\n0.0,0.0\n4,3\n4,1.0\n4,2.0\n4,3.0\n' >shown.ms2
# A sanitized viewer accepts a library preloaded ahead of its runtime.
ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
  LD_PRELOAD=$probe PROBE_MATCH=shown.ms2 PROBE_PORT=$((6000 + n)) PROBE_LOG=$dir/probe.log \
  "$korvane" shown.ms2 >"$dir/korvane.log" 2>&1 &
pid=$!

win=$(timeout 30 xdotool search --sync --onlyvisible --name 'QUORBEL' | head -n 1) ||
  fail "the main window did not appear over TCP"
for _ in $(seq 1 60); do
  [ -s "$dir/probe.log" ] && break
  kill -0 "$pid" 2>/dev/null || fail "korvane ended early"
  sleep 0.5
done
[ -s "$dir/probe.log" ] || fail "the viewer never opened shown.ms2"
if grep -qv -e '^socket EACCES$' -e '^socket EPERM$' "$dir/probe.log"; then
  fail "a connection from inside the viewer was not refused: $(sort -u "$dir/probe.log" | tr '\n' ' ')"
fi
echo "shown over TCP; the probe's connections were refused: $(sort -u "$dir/probe.log")"

eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove --sync $((X + 300)) $((Y + 230)) click 1
xdotool key --clearmodifiers F1
timeout 20 xdotool search --sync --onlyvisible --name 'User guide' >/dev/null ||
  fail "F1 showed no guide window"
children=$(pgrep -P "$pid" || true)
[ -z "$children" ] || fail "the viewer started other programs: $(ps -o args= -p "$children")"
kill -0 "$pid" 2>/dev/null || fail "korvane ended"
[ ! -s "$dir/korvane.log" ] || fail "korvane wrote to stderr"
echo "F1 showed the guide in the viewer; no program started; stderr empty"
echo PASS
