#!/usr/bin/env bash
# Installs a build into a scratch prefix and looks at what a desktop finds there: the programs,
# the guides, and with the viewer its desktop entry (desktop-file-validate clean, German too), the MS2 MIME
# type (known for x.ms2 once update-mime-database has run) and the theme icons drawn at build
# time. Exits 77 when a checking tool is missing.
#
# usage: install_layout.sh BUILD_DIR qt|noqt
set -euo pipefail
build=$1 kind=$2
for tool in desktop-file-validate update-mime-database file; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/korvane-render bin/korvane-gen share/korvane/korvane-guide.html \
  share/korvane/korvane-guide.en.html share/korvane/korvane-guide.de.html; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
"$prefix/bin/korvane-render" --version >/dev/null || fail "the installed korvane-render does not run"
# The raster module beside the programs, found and loaded by the installed korvane-render.
if [ -e "$build/libkorvane_gdal.so" ]; then
  [ -f "$prefix/bin/libkorvane_gdal.so" ] || fail "the raster module is not installed beside the programs"
  "$prefix/bin/korvane-render" --formats | grep -q '^GTiff  ' ||
    fail "the installed korvane-render does not load its raster module"
fi

if [ "$kind" = noqt ]; then
  [ ! -e "$prefix/bin/korvane" ] || fail "korvane installed without Qt"
  echo "PASS (without the viewer)"
  exit 0
fi

[ -x "$prefix/bin/korvane" ] || fail "korvane is not installed"
desktop=$prefix/share/applications/korvane.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate is not clean: $out"
grep -qx 'Exec=korvane %f' "$desktop" || fail "the entry does not pass the file"
grep -qx 'MimeType=image/bmp;application/x-korvane-ms2;image/tiff;' "$desktop" || fail "MimeType is wrong"
for key in 'Name\[de\]' GenericName 'GenericName\[de\]' 'Comment\[de\]'; do
  grep -q "^$key=." "$desktop" || fail "the entry has no $key"
done

update-mime-database "$prefix/share/mime"
[ -f "$prefix/share/mime/application/x-korvane-ms2.xml" ] || fail "the MS2 type is not defined"
grep -qx '30:application/x-korvane-ms2:\*\.ms2' "$prefix/share/mime/globs2" ||
  fail "x.ms2 does not map to the MS2 type: $(grep -i ms2 "$prefix/share/mime/globs2" || true)"

for size in 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x${size}/apps/korvane.png
  [ -f "$icon" ] || fail "no ${size}x${size} icon"
  file "$icon" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" ||
    fail "$(file "$icon")"
done
echo PASS
