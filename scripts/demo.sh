#!/usr/bin/env bash
# Builds the helper and shows it at work as its host would see it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build >/dev/null
helper=build/ZorvatOverlayHelper

say() { printf '\n\033[1m%s\033[0m\n' "$*"; }

say "1. The overlay process starts, announces itself and reports its permissions (no desktop is
   granted anything here), then reads host commands until one asks it to stop:"
printf '%s\n' \
  'this line is not JSON and is dropped without an answer' \
  '{"type":"no_such_command"}' \
  '{"type":"shutdown"}' | "$helper" | sed 's/^/   host <- /'
echo "   exit status: ${PIPESTATUS[1]}"

say "2. The evidence mode takes only progress commands; anything else gets one warning:"
printf '%s\n' '{"type":"config","allowlist":[],"enabled":true}' '{"type":"shutdown"}' |
  ZORVAT_OVERLAY_HELPER_HUD_EVIDENCE=1 "$helper" | sed 's/^/   host <- /'

say "3. A workspace mode refuses an argument list that is not exactly its flag: status 2, no output:"
set +e
out=$("$helper" --do-a-task-workspace-apply --unexpected </dev/null)
status=$?
set -e
echo "   \$ $helper --do-a-task-workspace-apply --unexpected"
echo "   output: '${out}'  exit status: $status"

say "4. The materialise mode copies a workspace (folder on descriptor 3) into an empty private stage
   (folder on descriptor 4) and prints the manifest of what it copied, one JSON line:"
sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
mkdir -p "$sample/workspace/docs" "$sample/stage"
chmod 700 "$sample/stage"
printf 'hello\n' >"$sample/workspace/docs/readme.txt"
printf '#!/bin/sh\necho built\n' >"$sample/workspace/build.sh"
chmod 755 "$sample/workspace/build.sh"
set +e
out=$(ZORVAT_NATIVE_WORKSPACE_MATERIALIZE=1 ZORVAT_NATIVE_WORKSPACE_ROOT_FDS=3,4 \
  "$helper" --do-a-task-workspace-materialize 3<"$sample/workspace" 4<"$sample/stage" </dev/null)
status=$?
set -e
echo "   host <- $out"
echo "   exit status: $status; the stage now holds:"
(cd "$sample/stage" && find . -mindepth 1 -printf '   %M %p\n' | sort -k2)

say "5. In front of a simulated desktop (tools/scenes/chat_allow_listed.json): TextEdit is in front;
   after the host's config the user switches to Messages, which the allow list names, and moves the
   focus twice. The host sees the helper follow the focus; the trace shows what it did to the desktop:"
trace="$sample/trace.jsonl"
{
  printf '%s\n' '{"type":"config","allowlist":["com.apple.MobileSMS"],"enabled":true}'
  sleep 1
  printf '%s\n' '{"type":"shutdown"}'
} | ZORVAT_SIMULATED_DESKTOP=tools/scenes/chat_allow_listed.json ZORVAT_SIMULATED_DESKTOP_TRACE="$trace" \
  "$helper" | sed 's/^/   host <- /'
sed 's/^/   trace: /' "$trace"
