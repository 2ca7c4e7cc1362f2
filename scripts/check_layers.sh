#!/usr/bin/env bash
# Fails when a source file includes a header of a layer it does not stand on; the table at the
# top of the awk program says what each layer stands on, besides itself. The chain base, platform,
# wire, observation, delivery carries the host link and the readers and writers of other
# applications; the views (ui) stand on base and platform alone, and the panels (overlay, windows)
# bring views and text delivery together under the shell, side by side: neither includes the other. workspace stands beside them on base and
# platform (only shell, the process entry, includes it). platform/linux and platform/sim implement
# the ports on base and platform alone (the simulated desktop hosts panels through the
# panel-hosting port, never through ui); only main.cc and the tests wire them in. On a failure the
# check names each offending include, then what each offending layer stands on.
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
      standsOn("base", "")
      standsOn("platform", "base")
      standsOn("wire", "base platform")
      standsOn("observation", "base platform wire")
      standsOn("delivery", "base platform wire observation")
      standsOn("ui", "base platform")
      standsOn("overlay", "base platform wire observation delivery ui")
      standsOn("windows", "base platform wire observation delivery ui")
      standsOn("shell", "base platform wire observation delivery ui overlay windows workspace")
      standsOn("workspace", "base platform")
      standsOn("platform/linux", "base platform")
      standsOn("platform/sim", "base platform")
    }
    function standsOn(name, layers,    count, names, i) {
      below[name] = layers
      order[++layerCount] = name
      count = split(layers, names, " ")
      for (i = 1; i <= count; i++) stands[name, names[i]] = 1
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
      return (from, to) in stands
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
        offended[from] = 1
      }
    }
    END {
      if (failures > 0) {
        for (i = 1; i <= layerCount; i++) {
          if (order[i] in offended) print order[i] " stands on: " (below[order[i]] == "" ? "nothing" : below[order[i]])
        }
        print failures " include(s) point up a layer"
        exit 1
      }
      print "layers: every include points down or across its own layer"
    }
  '
