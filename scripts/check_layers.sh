#!/usr/bin/env bash
# Fails when a source file includes a header of a layer it does not stand on. What each layer
# stands on is read from the build's own lines, the zorvat_library(target folder libraries...)
# calls of CMakeLists.txt: a library stands on the zorvat_ libraries it names and, through them, on
# everything those stand on; nothing else restates the layers. A file's layer is the longest
# library folder that holds it (platform/linux and platform/sim count as their own); a file at the
# top of the source root (main.cc), which wires the implementations in, may include anything. On a
# failure the check names each offending include, then what each offending layer stands on.
# One pass: one grep lists every quoted include of every file, one awk judges them all.
# Usage: scripts/check_layers.sh [source-root [cmake-lists]]
#        (default: src and CMakeLists.txt beside this script's folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-"$here/src"}
cmake_lists=$(realpath "${2:-"$here/CMakeLists.txt"}")
cd "$root"

# grep answers 1 when no file includes anything: not a failure.
{ LC_ALL=C grep -rH --include='*.h' --include='*.cc' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' . || [ $? -eq 1 ]; } |
  LC_ALL=C sort |
  awk '
    # --- the layers, from the zorvat_library lines (the first file) ---
    FNR == NR {
      line = $0
      sub(/#.*/, "", line)
      if (call == "" && line !~ /^[[:space:]]*zorvat_library[[:space:]]*\(/) next
      call = call " " line
      if (call !~ /\)/) next
      sub(/^[^(]*\(/, "", call)
      sub(/\).*/, "", call)
      count = split(call, words, /[[:space:]]+/)
      call = ""
      target = ""
      for (i = 1; i <= count; i++) {
        if (words[i] == "") continue
        if (target == "") { target = words[i]; continue }
        if (!(target in folderOf)) {
          folder = words[i]
          sub(/^src\//, "", folder)
          folderOf[target] = folder
          order[++layerCount] = folder
          continue
        }
        if (words[i] ~ /^zorvat_/) named[target] = named[target] " " words[i]
      }
      next
    }
    # The folder of every library each one stands on, directly or through another.
    function closeLayers(    i, j, k, t, count, deps, changed) {
      closed = 1
      if (layerCount == 0) {
        print "layers: no zorvat_library line in the CMake lists"
        broken = 1
        exit 1
      }
      for (t in folderOf) {
        count = split(named[t], deps, " ")
        for (k = 1; k <= count; k++) {
          if (!(deps[k] in folderOf)) continue
          stands[folderOf[t], folderOf[deps[k]]] = 1
        }
      }
      do {
        changed = 0
        for (i = 1; i <= layerCount; i++)
          for (j = 1; j <= layerCount; j++) {
            if (!((order[i], order[j]) in stands)) continue
            for (k = 1; k <= layerCount; k++)
              if ((order[j], order[k]) in stands && !((order[i], order[k]) in stands)) {
                stands[order[i], order[k]] = 1
                changed = 1
              }
          }
      } while (changed)
    }
    function below(name,    i, list) {
      list = ""
      for (i = 1; i <= layerCount; i++)
        if ((name, order[i]) in stands) list = list (list == "" ? "" : " ") order[i]
      return list == "" ? "nothing" : list
    }
    # The layer of a path below the source root: the longest library folder that holds it; a file
    # at the top is "main", one in a folder no library builds is that folder (no layer stands on it).
    function layer(path,    i, best) {
      if (index(path, "/") == 0) return "main"
      best = ""
      for (i = 1; i <= layerCount; i++)
        if (index(path, order[i] "/") == 1 && length(order[i]) > length(best)) best = order[i]
      if (best != "") return best
      return substr(path, 1, index(path, "/") - 1)
    }
    function allowed(from, to) {
      if (from == "main" || from == to) return 1
      return (from, to) in stands
    }
    # --- the includes (the second file) ---
    {
      if (!closed) closeLayers()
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
      if (broken) exit 1
      if (!closed) closeLayers()
      if (failures > 0) {
        for (i = 1; i <= layerCount; i++)
          if (order[i] in offended) print order[i] " stands on: " below(order[i])
        print failures " include(s) point up a layer"
        exit 1
      }
      print "layers: every include points down or across its own layer"
    }
  ' "$cmake_lists" -
