#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The layers, lowest first:
#   base, platform, wire, ui, observation, delivery, overlay, windows, shell
# workspace stands beside them on base and platform (only shell, the process entry, includes it).
# platform/linux and platform/sim implement the ports: only main.cc and the tests wire them in.
# Usage: scripts/check_layers.sh [source-root]   (default: src beside this script)
set -euo pipefail
root=${1:-"$(dirname "$0")/../src"}
cd "$root"

rank() {
  case "$1" in
    base) echo 0 ;; platform) echo 1 ;; wire) echo 2 ;; ui) echo 3 ;; observation) echo 4 ;;
    delivery) echo 5 ;; overlay) echo 6 ;; windows) echo 7 ;; shell) echo 8 ;;
    workspace) echo W ;; platform/linux | platform/sim) echo I ;; *) echo "?" ;;
  esac
}

# The layer of a path below the source root: platform/linux and platform/sim count as their own.
layer_of() {
  case "$1" in
    platform/linux/*) echo platform/linux ;;
    platform/sim/*) echo platform/sim ;;
    */*) echo "${1%%/*}" ;;
    *) echo main ;;
  esac
}

allowed() {  # from-layer to-layer
  local from=$1 to=$2
  [ "$from" = main ] && return 0
  [ "$from" = "$to" ] && return 0
  local rf rt
  rf=$(rank "$from")
  rt=$(rank "$to")
  [ "$rt" = "?" ] && return 1
  case "$from" in
    workspace) [ "$rt" = 0 ] || [ "$rt" = 1 ] ;;
    platform/linux | platform/sim) [ "$rt" = 0 ] || [ "$rt" = 1 ] ;;
    *)
      if [ "$rt" = I ]; then return 1; fi
      if [ "$rt" = W ]; then [ "$from" = shell ]; return; fi
      [ "$rf" != "?" ] && [ "$rt" -le "$rf" ]
      ;;
  esac
}

failures=0
while IFS= read -r file; do
  from=$(layer_of "$file")
  while IFS= read -r included; do
    to=$(layer_of "$included")
    if ! allowed "$from" "$to"; then
      echo "upward include: $file ($from) includes \"$included\" ($to)"
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cc' | sed 's|^\./||' | sort)

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) point up a layer"
  exit 1
fi
echo "layers: every include points down or across its own layer"
