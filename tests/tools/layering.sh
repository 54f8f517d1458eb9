#!/usr/bin/env bash
# The include rules of ARCHITECTURE.md. Calls across layers are checked by the link (one library
# per layer, linked one way, and a link of each layer's every object file with only the layers
# below it); includes are checked here, since a header can reach upward without a call:
#   - Qt headers only in platform/qt/ and app/main.cpp; GDAL's only in data/gdal/ (the module);
#   - every file includes from its own folder and from the folders its layer links, no others.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

# The folders each folder's files may include from (their own included), as the layers link.
declare -A allowed=(
  [platform]="platform"
  [res]="res platform"
  [platform/headless]="platform/headless platform res"
  [platform/qt]="platform/qt platform res"
  [data]="data platform res"
  [data/gdal]="data/gdal data platform res"
  [render]="render data platform res"
  [ui]="ui render data platform res"
  [app]="app ui render data platform res"
  [tools]="tools render data platform res"
)
# The Qt program's entry also starts the Qt backend.
entry_extra="platform/qt"

bad=0
fail() {
  echo "FAIL: $*"
  bad=1
}

for folder in "${!allowed[@]}"; do
  for file in "$folder"/*.h "$folder"/*.cpp "$folder"/*.h.in; do
    [ -e "$file" ] || continue
    ok=" ${allowed[$folder]} "
    [ "$file" = app/main.cpp ] && ok+="$entry_extra "
    while IFS=: read -r line include; do
      dir=${include%/*}
      [ "$dir" = "$include" ] && dir=.
      case "$ok" in
        *" $dir "*) ;;
        *) fail "$file:$line includes \"$include\": $folder/ may include only from ${allowed[$folder]}" ;;
      esac
    done < <(grep -noE '^#include "[^"]+"' "$file" | sed -E 's/^([0-9]+):#include "([^"]+)"/\1:\2/')
    if [ "$folder" != data/gdal ] && grep -nE '^#include [<"](gdal|cpl_|ogr)' "$file" >/dev/null; then
      fail "$file includes GDAL: only data/gdal/, the raster module, may"
    fi
    if [ "$folder" != platform/qt ] && [ "$file" != app/main.cpp ]; then
      if grep -nE '^#include [<"](Q[A-Za-z]|qt)' "$file" >/dev/null; then
        fail "$file includes Qt: only platform/qt/ and app/main.cpp may"
      fi
    fi
  done
done

# A folder of sources that no rule names would escape the check.
while read -r dir; do
  [ -n "${allowed[$dir]+x}" ] || fail "$dir/ holds sources but has no include rule here"
done < <(find data render ui app platform res tools -name '*.cpp' -o -name '*.h' |
  xargs -n1 dirname | sort -u)

[ $bad -eq 0 ] && echo "layering: ok"
exit $bad
