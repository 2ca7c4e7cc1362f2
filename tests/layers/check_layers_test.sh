#!/usr/bin/env bash
# The layer check passes on a tree whose includes point down and fails on each kind of upward or
# sideways one, naming the file, the include and both layers, then what the offending layer stands on.
# The layers are those of the project's CMakeLists.txt unless a case hands the check other lines.
set -uo pipefail
check="$(dirname "$0")/../../scripts/check_layers.sh"
project_lists="$(dirname "$0")/../../CMakeLists.txt"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failed=0

make_tree() {
  rm -rf "${tree:?}"/*
  mkdir -p "$tree"/{base,platform/sim,platform/linux,wire,observation,delivery,ui,overlay,windows,shell,workspace}
  echo '#include "base/result.h"' > "$tree/platform/ports.h"
  echo '#include "platform/ports.h"' > "$tree/platform/panel_host.h"
  echo '#include "platform/ports.h"' > "$tree/wire/event.h"
  echo '#include "wire/event.h"' > "$tree/observation/reader.h"
  echo '#include "observation/reader.h"' > "$tree/delivery/injector.h"
  printf '#include "base/result.h"\n#include "platform/panel_host.h"\n' > "$tree/ui/view.h"
  printf '#include "ui/view.h"\n#include "delivery/injector.h"\n#include "wire/event.h"\n' > "$tree/overlay/panel.h"
  printf '#include "ui/view.h"\n#include "delivery/injector.h"\n' > "$tree/windows/hud.h"
  printf '#include "overlay/panel.h"\n#include "windows/hud.h"\n#include "workspace/mode.h"\n' > "$tree/shell/main.h"
  echo '#include "platform/ports.h"' > "$tree/workspace/mode.h"
  printf '#include "platform/panel_host.h"\n#include "platform/sim/sim_world.h"\n' > "$tree/platform/sim/sim.h"
  echo '#include "base/result.h"' > "$tree/platform/sim/sim_world.h"
  echo '#include "platform/ports.h"' > "$tree/platform/linux/loop.h"
  printf '#include "platform/sim/sim.h"\n#include "platform/linux/loop.h"\n#include "shell/main.h"\n' > "$tree/main.cc"
}

# expect pass|fail description [file line [expected output line...]]; $lists names the CMake lines.
lists=$project_lists
expect() {
  local want=$1 what=$2 output
  make_tree
  if [ $# -ge 4 ] && [ -n "$3" ]; then echo "$4" >> "$tree/$3"; fi
  if output=$("$check" "$tree" "$lists"); then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "FAILED: $what: expected $want, got $got"
    echo "$output"
    failed=1
  else
    local line
    for line in "${@:5}"; do
      if ! grep -qxF -- "$line" <<< "$output"; then
        echo "FAILED: $what: no line \"$line\" in:"
        echo "$output"
        failed=1
        return
      fi
    done
    echo "ok: $what"
  fi
}

expect pass "includes that point down"
expect pass "a panel using views" overlay/panel.h '#include "ui/view.h"'
expect pass "the platform using its own PNG encoder" platform/ports.h '#include "platform/png_encoder.h"'
expect fail "the simulated desktop reaching into the views" platform/sim/sim.h '#include "ui/view.h"' \
  'upward include: platform/sim/sim.h (platform/sim) includes "ui/view.h" (ui)'
expect fail "the real services reaching into the views" platform/linux/loop.h '#include "ui/view.h"' \
  'upward include: platform/linux/loop.h (platform/linux) includes "ui/view.h" (ui)'
expect fail "the simulated desktop reaching into a panel" platform/sim/sim.h '#include "overlay/panel.h"'
expect fail "the simulated desktop reaching into a subsystem" platform/sim/sim.h '#include "wire/event.h"'
expect fail "the simulated desktop reaching into the real services" platform/sim/sim.h '#include "platform/linux/loop.h"'
expect fail "a reader reaching up into the views" observation/reader.h '#include "ui/view.h"' \
  'upward include: observation/reader.h (observation) includes "ui/view.h" (ui)'
expect fail "the views reaching up into a panel" ui/view.h '#include "overlay/panel.h"'
expect fail "the views reaching into text delivery" ui/view.h '#include "delivery/injector.h"' \
  'upward include: ui/view.h (ui) includes "delivery/injector.h" (delivery)' 'ui stands on: base platform' \
  '1 include(s) point up a layer'
expect fail "the views reaching into a reader" ui/view.h '#include "observation/reader.h"'
expect fail "the views reaching into the wire messages" ui/view.h '#include "wire/event.h"'
expect fail "text delivery reaching into the views" delivery/injector.h '#include "ui/view.h"' \
  'delivery stands on: base platform wire observation'
expect fail "a panel reaching up into the shell" overlay/panel.h '#include "shell/main.h"'
expect fail "the wire messages reaching up into a panel" wire/event.h '#include "overlay/panel.h"'
expect fail "base reaching into the platform" base/x.h '#include "platform/ports.h"'
expect fail "a subsystem wiring in the simulated desktop" windows/hud.h '#include "platform/sim/sim.h"'
expect fail "the workspace reaching into the overlay side" workspace/mode.h '#include "wire/event.h"'
expect fail "a panel reaching into the workspace" windows/hud.h '#include "workspace/mode.h"'
expect fail "the task windows reaching into the cursor overlay" windows/hud.h '#include "overlay/panel.h"' \
  'windows stands on: base platform wire observation delivery ui'
expect fail "an include of a folder that is no layer" overlay/panel.h '#include "gadgets/x.h"'
expect fail "an indented include with spaces after the hash" overlay/panel.h '  #  include "shell/main.h"'
expect pass "the shell using base through the layers it names" shell/main.h '#include "base/result.h"'

# The check reads the layers from the zorvat_library lines, comments and line breaks included.
lists=$(mktemp)
trap 'rm -rf "$tree" "$lists"' EXIT
sed -E 's/^(zorvat_library\(zorvat_ui src\/ui) zorvat_platform/# zorvat_library(zorvat_ui src\/ui zorvat_base)\n\1\n    zorvat_delivery/' \
  "$project_lists" >"$lists"
expect pass "the views reaching into text delivery where the views stand on it" ui/view.h '#include "delivery/injector.h"'
expect fail "the views reaching into a panel where they stand on text delivery" ui/view.h '#include "overlay/panel.h"' \
  'ui stands on: base platform wire observation delivery'
grep -v '^zorvat_library' "$project_lists" >"$lists"
expect fail "CMake lines without a library" \
  '' '' 'layers: no zorvat_library line in the CMake lists'
exit $failed
