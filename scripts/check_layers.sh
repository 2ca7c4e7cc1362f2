#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The layers, lowest first:
#   base, platform, wire, observation, delivery, ui, overlay, windows, shell
# workspace stands beside them on base and platform (only shell, the process entry, includes it).
# platform/linux and platform/sim implement the ports on base and platform alone (the simulated
# desktop hosts panels through the panel-hosting port, never through ui); only main.cc and the
# tests wire them in.
# One pass: one grep lists every quoted include of every file, one awk judges them all.
# Usage: scripts/check_layers.sh [source-root]   (default: src beside this script)
set -euo pipefail
root=${1:-"$(dirname "$0")/../src"}
cd "$root"

# grep answers 1 when no file includes anything: not a failure.
{ LC_ALL=C grep -rH --include='*.h' --include='*.cc' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . || [ $? -eq 1 ]; } |
  LC_ALL=C sort |
  awk '
    BEGIN {
      count = split("base platform wire observation delivery ui overlay windows shell", order, " ")
      for (i = 1; i <= count; i++) rank[order[i]] = i
    }
    # The layer of a path below the source root: platform/linux and platform/sim count as their own,
    # a file at the top (main.cc) as "main".
    function layer(path) {
      if (path ~ /^platform\/linux\//) return "platform/linux"
      if (path ~ /^platform\/sim\//) return "platform/sim"
      if (index(path, "/") == 0) return "main"
      return substr(path, 1, index(path, "/") - 1)
    }
    function allowed(from, to) {
      if (from == "main" || from == to) return 1
      if (from == "workspace" || from == "platform/linux" || from == "platform/sim") return to == "base" || to == "platform"
      if (to == "workspace") return from == "shell"
      if (!(from in rank) || !(to in rank)) return 0
      return rank[to] <= rank[from]
    }
    {
      # ./folder/file.h:#include "other/header.h" ...
      colon = index($0, ":")
      file = substr($0, 3, colon - 3)
      included = substr($0, colon + 1)
      sub(/^[^"]*"/, "", included)
      sub(/".*$/, "", included)
      from = layer(file)
      to = layer(included)
      if (!allowed(from, to)) {
        printf "upward include: %s (%s) includes \"%s\" (%s)\n", file, from, included, to
        failures++
      }
    }
    END {
      if (failures > 0) {
        print failures " include(s) point up a layer"
        exit 1
      }
      print "layers: every include points down or across its own layer"
    }
  '
