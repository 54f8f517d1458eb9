#!/usr/bin/env bash
# The layers include only what lies below them: Qt only in platform/qt and the program's entry,
# data/ and render/ nothing from ui/, app/ or platform/qt, ui/ nothing from app/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
bad=0
check() {  # description, grep pattern, files...
  local what=$1 pattern=$2
  shift 2
  local hits
  hits=$(grep -nE "$pattern" "$@" 2>/dev/null || true)
  if [ -n "$hits" ]; then
    echo "FAIL: $what"
    echo "$hits" | sed 's/^/  /'
    bad=1
  fi
}
mapfile -t nonqt < <(find data render ui app platform res tools -name '*.h' -o -name '*.cpp' |
  grep -v '^platform/qt/' | grep -v '^app/main.cpp$')
check "Qt outside platform/qt and app/main.cpp" '#include <Q|#include "Q|#include <qt' "${nonqt[@]}"
mapfile -t lower < <(find data render -name '*.h' -o -name '*.cpp')
check "data/ or render/ reaching up" '#include "(ui|app|platform/qt)/' "${lower[@]}"
mapfile -t uifiles < <(find ui -name '*.h' -o -name '*.cpp')
check "ui/ reaching into app/" '#include "app/' "${uifiles[@]}"
[ $bad -eq 0 ] && echo "layering: ok"
exit $bad
