#!/usr/bin/env bash
# The layer check passes on a tree whose includes point down and fails on each kind of upward one.
set -uo pipefail
check="$(dirname "$0")/../../scripts/check_layers.sh"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failed=0

make_tree() {
  rm -rf "${tree:?}"/*
  mkdir -p "$tree"/{base,platform/sim,platform/linux,wire,overlay,windows,shell,workspace}
  echo '#include "base/result.h"' > "$tree/platform/ports.h"
  echo '#include "platform/ports.h"' > "$tree/wire/event.h"
  echo '#include "wire/event.h"' > "$tree/overlay/panel.h"
  echo '#include "overlay/panel.h"' > "$tree/windows/hud.h"
  printf '#include "windows/hud.h"\n#include "workspace/mode.h"\n' > "$tree/shell/main.h"
  echo '#include "platform/ports.h"' > "$tree/workspace/mode.h"
  echo '#include "platform/ports.h"' > "$tree/platform/sim/sim.h"
  printf '#include "platform/sim/sim.h"\n#include "shell/main.h"\n' > "$tree/main.cc"
}

expect() {  # expect pass|fail description [file line]
  local want=$1 what=$2
  make_tree
  if [ $# -ge 4 ]; then echo "$4" >> "$tree/$3"; fi
  if "$check" "$tree" > /dev/null; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "FAILED: $what: expected $want, got $got"
    failed=1
  else
    echo "ok: $what"
  fi
}

expect pass "includes that point down"
expect fail "a panel reaching up into the shell" overlay/panel.h '#include "shell/main.h"'
expect fail "the wire messages reaching up into a panel" wire/event.h '#include "overlay/panel.h"'
expect fail "base reaching into the platform" base/x.h '#include "platform/ports.h"'
expect fail "a subsystem wiring in the simulated desktop" windows/hud.h '#include "platform/sim/sim.h"'
expect fail "the workspace reaching into the overlay side" workspace/mode.h '#include "wire/event.h"'
expect fail "a panel reaching into the workspace" windows/hud.h '#include "workspace/mode.h"'
expect fail "the simulated desktop reaching into a subsystem" platform/sim/sim.h '#include "wire/event.h"'
exit $failed
