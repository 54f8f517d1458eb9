#!/usr/bin/env bash
# README's synopsis and option list of each tool (the block between "<!-- options: TOOL" and
# "<!-- end options -->") name the same options as the tool's --help: none missing on either side.
set -euo pipefail
render=$1 gen=$2
readme=$(dirname "$0")/../../README.md
status=0

# The options a text names, one a line: --long-name, or -x standing alone.
options() { grep -oP '(?<![\w-])(--[a-z][a-z0-9-]*|-[a-zA-Z](?![\w-]))' | sort -u; }

check() {  # TOOL BINARY
  local block
  block=$(sed -n "/^<!-- options: $1 /,/^<!-- end options -->/p" "$readme")
  if [ -z "$block" ]; then
    echo "FAIL: README has no option block for $1"
    status=1
    return
  fi
  local only_help only_readme
  only_help=$(comm -23 <("$2" --help | options) <(options <<<"$block") | tr '\n' ' ')
  only_readme=$(comm -13 <("$2" --help | options) <(options <<<"$block") | tr '\n' ' ')
  if [ -n "$only_help" ]; then
    echo "FAIL: $1 --help names options that README's list does not: $only_help"
    status=1
  fi
  if [ -n "$only_readme" ]; then
    echo "FAIL: README's list for $1 names options that its --help does not: $only_readme"
    status=1
  fi
}

check korvane-render "$render"
check korvane-gen "$gen"
[ $status -eq 0 ] && echo "README options: ok"
exit $status
