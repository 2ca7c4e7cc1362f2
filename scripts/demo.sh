#!/usr/bin/env bash
# Builds the helper and shows it at work as its host would see it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build >/dev/null
helper=build/ZorvatOverlayHelper
# shellcheck source=scripts/host-session.sh
source scripts/host-session.sh

say() { printf '\n\033[1m%s\033[0m\n' "$*"; }

say "1. The overlay process starts, announces itself and reports its permissions (no desktop is
   granted anything here), then reads host commands until one asks it to stop. The first two lines
   are dropped without an answer: the helper answers no command with an error, so a host's mistake
   shows only as silence (and as a dropped host_line in a simulated desktop's trace):"
lines=('this line is not JSON and is dropped without an answer' '{"type":"no_such_command"}' '{"type":"shutdown"}')
printf '   host -> %s\n' "${lines[@]}"
printf '%s\n' "${lines[@]}" | "$helper" | sed 's/^/   host <- /'
echo "   exit status: ${PIPESTATUS[1]}"

say "2. The evidence mode (ZORVAT_OVERLAY_HELPER_HUD_EVIDENCE=1) takes only progress commands;
   anything else gets one warning:"
lines=('{"type":"config","allowlist":[],"enabled":true}' '{"type":"shutdown"}')
echo "   \$ ZORVAT_OVERLAY_HELPER_HUD_EVIDENCE=1 $helper"
printf '   host -> %s\n' "${lines[@]}"
printf '%s\n' "${lines[@]}" | ZORVAT_OVERLAY_HELPER_HUD_EVIDENCE=1 "$helper" | sed 's/^/   host <- /'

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

say "6. The apply mode carries a reviewed change set from the private stage (descriptor 4, inside its
   private parent on 5) into the workspace (descriptor 3): one command line in, the start line when the
   first change begins and the receipt at the end out; the journal beside the stage is gone afterwards:"
apply="$(realpath "$sample")/apply"
mkdir -p "$apply/work/docs" "$apply/parent/do-a-task-demo/docs" "$apply/parent/do-a-task-demo/notes"
chmod 700 "$apply/parent" "$apply/parent/do-a-task-demo" "$apply/parent/do-a-task-demo/docs" \
  "$apply/parent/do-a-task-demo/notes"
printf 'hello\n' >"$apply/work/docs/readme.txt"
printf 'hello, reviewed world\n' >"$apply/parent/do-a-task-demo/docs/readme.txt"
printf 'ship it\n' >"$apply/parent/do-a-task-demo/notes/todo.txt"
chmod 600 "$apply/parent/do-a-task-demo/docs/readme.txt" "$apply/parent/do-a-task-demo/notes/todo.txt"
digest() { { printf 'file\0'; printf '%s' "$1"; } | hex; }
dir_entry() { printf '{"portable_path":"%s","kind":"directory","sha256":null,"byte_size":0,"owner_executable":true}' "$1"; }
file_entry() { printf '{"portable_path":"%s","kind":"file","sha256":"%s","byte_size":%s,"owner_executable":false}' \
  "$1" "$(digest "$2")" "${#2}"; }
canon_dir() { printf '{"portablePath":"%s","kind":"directory","sha256":null,"byteSize":0,"ownerExecutable":true}' "$1"; }
canon_file() { printf '{"portablePath":"%s","kind":"file","sha256":"%s","byteSize":%s,"ownerExecutable":false}' \
  "$1" "$(digest "$2")" "${#2}"; }
old=$'hello\n' new=$'hello, reviewed world\n' todo=$'ship it\n'
manifest_version='{"version":"zorvat.do-a-task-local-workspace-manifest/v1","entries":['
source_digest=$(printf '%s%s,%s]}' "$manifest_version" "$(canon_dir docs)" "$(canon_file docs/readme.txt "$old")" | hex)
staged_digest=$(printf '%s%s,%s,%s,%s]}' "$manifest_version" "$(canon_dir docs)" \
  "$(canon_file docs/readme.txt "$new")" "$(canon_dir notes)" "$(canon_file notes/todo.txt "$todo")" | hex)
now=$(date -u +%s%3N)
claimed_at=$(stamp "$now") perform_by=$(stamp $((now + 10000)))
nonce=AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8
ids='"apply_attempt_id":"0f8fad5b-d9cb-469f-a165-70867728950e","staging_id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","change_set_id":"3b241101-e2bb-4255-8caf-4136c566a962","execution_id":"9a1f2b3c-4d5e-4f60-8a7b-8c9d0e1f2a3b"'
handles="\"source_root_handle_sha256\":\"$(printf source | hex)\",\"staging_root_handle_sha256\":\"$(printf stage | hex)\",\"change_count\":2,\"apply_approval_fingerprint\":\"$(printf approval | hex)\""
staging_version='"version":"zorvat.do-a-task-local-workspace-staging/v1"'
change() { printf '{"portable_path":"%s","relative_path_sha256":"%s","kind":"%s","before_sha256":%s,"after_sha256":"%s","before_bytes":%s,"after_bytes":%s}' \
  "$1" "$(printf '%s' "$1" | hex)" "$2" "$3" "$(digest "$4")" "$5" "${#4}"; }
command="{\"wire_version\":\"zorvat.do-a-task-workspace-native-wire/v1\",\"version\":\"zorvat.do-a-task-workspace-native-apply/v1\",\"platform\":\"macos\""
command+=",\"authority\":{$staging_version,$ids,$handles,\"expires_at\":\"$perform_by\"}"
command+=",\"claim\":{$staging_version,\"status\":\"claimed\",$ids,\"desktop_instance_id\":\"6ba7b810-9dad-41d1-80b4-00c04fd430c8\",\"engine_id\":\"codex_local\",\"platform\":\"macos\",$handles,\"local_nonce_sha256\":\"$(printf '%s' "$nonce" | hex)\",\"claimed_at\":\"$claimed_at\",\"perform_by\":\"$perform_by\"}"
command+=",\"local_nonce\":\"$nonce\",\"source_root_path\":\"$apply/work\",\"staging_root_path\":\"$apply/parent/do-a-task-demo\""
command+=",\"source_snapshot_sha256\":\"$source_digest\",\"staged_snapshot_sha256\":\"$staged_digest\""
command+=",\"changes\":[$(change docs/readme.txt modified "\"$(digest "$old")\"" "$new" "${#old}"),$(change notes/todo.txt added null "$todo" null)]"
command+=",\"baseline_manifest\":[$(dir_entry docs),$(file_entry docs/readme.txt "$old")]"
command+=",\"staged_manifest\":[$(dir_entry docs),$(file_entry docs/readme.txt "$new"),$(dir_entry notes),$(file_entry notes/todo.txt "$todo")]}"
set +e
printf '%s\n' "$command" | ZORVAT_NATIVE_WORKSPACE_APPLY=1 ZORVAT_NATIVE_WORKSPACE_ROOT_FDS=3,4,5 \
  ZORVAT_NATIVE_WORKSPACE_GRANT_REVISION=1 "$helper" --do-a-task-workspace-apply \
  3<"$apply/work" 4<"$apply/parent/do-a-task-demo" 5<"$apply/parent" | sed 's/^/   host <- /'
status=${PIPESTATUS[1]}
set -e
echo "   exit status: $status; the workspace now holds:"
(cd "$apply/work" && find . -mindepth 1 -printf '   %M %p\n' | sort -k2)
echo "   beside the stage: $(cd "$apply/parent" && ls -A | tr '\n' ' ')"

say "7. The panels, driven by the user's clicks and keys (tools/scenes/flow_final_paste.json): Messages is
   in front with Alice's conversation and an empty compose field. The user double-taps left Option
   (the action hotkey): the helper shows its thinking bubble and sends the capture with the compose
   field as the destination. The host answers with a final paste to preview; the flow card replaces
   the bubble (whose closing the helper reports). The user clicks into the card, presses Return
   (refused: only a click approves), then clicks \"Approve paste\"; the host performs the claim and
   the helper writes the reply into the field:"
demo=build/demo
rm -rf "$demo"
# Runs the helper on a scene as a coprocess, its trace and snapshots under the given folder.
start_scene() {
  mkdir -p "$2/snapshots"
  start_helper_coprocess ZORVAT_SIMULATED_DESKTOP="$1" ZORVAT_SIMULATED_DESKTOP_TRACE="$2/trace.jsonl" \
    ZORVAT_SIMULATED_DESKTOP_SNAPSHOTS="$2/snapshots"
}
# Asks the helper to stop and prints how it ended.
end_scene() {
  to_helper '{"type":"shutdown"}'
  exec {to_scene}>&-
  set +e
  wait "$scene_pid"
  status=$?
  set -e
  exec {from_scene}<&-
  echo "   exit status: $status"
}
start_scene tools/scenes/flow_final_paste.json "$demo"
destination=''
# Prints a wire line, the destination object shortened once it has been seen whole.
show() { echo "   host $1 ${2//"$destination"/"{…}"}"; }
to_helper() {
  printf '%s\n' "$1" >&"$to_scene"
  show '->' "$1"
}
# Prints the helper's lines up to the first of a type, which stays in $line.
until_event() {
  while IFS= read -r -t 20 line <&"$from_scene"; do
    show '<-' "$line"
    [[ $line == *"\"type\":\"$1\""* ]] && return 0
  done
  echo "   the helper sent no $1" >&2
  exit 1
}
until_event permission_status
to_helper '{"type":"config","enabled":true,"action_enabled":true,"allowlist":["com.apple.MobileSMS"]}'
until_event action_trigger
# The helper writes keys in byte order: the destination object is followed by "pid".
destination=$(sed -E 's/.*"destination":(\{.*\}),"pid":.*/\1/' <<<"$line")
echo "   ({…} below: this destination object, which the host hands back unchanged)"
body='Confirmed for 10am tomorrow — see you in room 4.'
now=$(date -u +%s%3N)
paste_binding=$(final_paste_binding "$body" "$destination")
to_helper "{\"type\":\"show_final_paste_preview\",$paste_binding,\"anchor\":{\"x\":700,\"y\":400},\"body_text\":\"$body\",\"prepared_at\":\"$(stamp $((now - 1000)))\",\"expires_at\":\"$(stamp $((now + 300000)))\"}"
until_event final_paste_approval_requested
nonce=$(sed -E 's/.*"local_nonce":"([0-9a-f]+)".*/\1/' <<<"$line")
now=$(date -u +%s%3N)
to_helper "{\"type\":\"perform_final_paste\",$paste_binding,\"local_nonce\":\"$nonce\",\"claimed_at\":\"$(stamp "$now")\",\"perform_by\":\"$(stamp $((now + 60000)))\"}"
until_event final_paste_result
end_scene
echo "   What the user did and what the helper did to Messages (the trace, $demo/trace.jsonl):"
grep -E '"event":"(step_run|step_failed|key_delivered|panel_key|ax_write|activate_requested)"' "$demo/trace.jsonl" |
  sed 's/^/   trace: /'
echo "   Messages' compose field at the end: $(grep -o '"changed_elements":\[{[^{}]*}\]' "$demo/trace.jsonl")"
echo "   The panel snapshots written as the panels changed (in $demo/snapshots):"
ls "$demo/snapshots" | sed 's/^/   /'

say "8. The cursor loop (tools/scenes/cursor_pills.json): Messages is in front with Alice's conversation
   and an empty compose field; no screen recording, so the capture is the conversation's text. The
   user double-taps right Option: the helper sends mouse_event. The host shows its thinking bubble
   (show_panel) and then three replies (draft_done); the user clicks the first pill, the helper
   reports pill_selected and pastes the reply into the field:"
cursor="$demo/cursor"
start_scene tools/scenes/cursor_pills.json "$cursor"
destination=''
until_event permission_status
to_helper '{"type":"config","enabled":true,"allowlist":[]}'
until_event mouse_event
request=$(sed -E 's/.*"request_id":"([^"]+)".*/\1/' <<<"$line")
to_helper "{\"type\":\"show_panel\",\"request_id\":\"$request\",\"anchor\":{\"x\":700,\"y\":450}}"
to_helper "{\"type\":\"draft_done\",\"request_id\":\"$request\",\"candidates\":[\"Can we do 3 pm instead?\",\"Sounds good, see you then.\",\"Let me check and get back to you.\"]}"
until_event pill_selected
until_event panel_dismissed
end_scene
echo "   What the user did and what the helper did to Messages (the trace, $cursor/trace.jsonl):"
grep -E '"event":"(host_line|step_run|keys_posted|paste)"' "$cursor/trace.jsonl" | sed 's/^/   trace: /'
echo "   Messages' compose field at the end: $(grep -o '"changed_elements":\[{[^{}]*}\]' "$cursor/trace.jsonl")"
echo "   The overlay's snapshots (in $cursor/snapshots):"
ls "$cursor/snapshots" | sed 's/^/   /'

say "9. The panel gallery: every state of every panel, dark and light, drawn into $demo/gallery:"
build/zorvat_panel_gallery "$demo/gallery" | sed 's/^/   /'
echo "   open it: xdg-open $PWD/$demo/gallery/index.html"
