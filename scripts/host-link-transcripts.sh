#!/usr/bin/env bash
# Prints the worked examples of docs/host-link.md: each is one run of the helper on a simulated
# desktop, the host's lines ("host ->") and the helper's ("host <-") in the order they crossed,
# after a marker line "<!-- example: NAME -->". With --write it puts a fresh run of each example in
# place of the document's block after the same marker.
# Usage: scripts/host-link-transcripts.sh [--write] [helper]   (default build/ZorvatOverlayHelper)
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ${1:-} == --write ]]; then
  shift
  fresh=$(mktemp)
  "$0" "$@" >"$fresh"
  python3 - docs/host-link.md "$fresh" <<'PY'
import re, sys
doc_path, fresh_path = sys.argv[1], sys.argv[2]
block = re.compile(r"(<!-- example: ([a-z-]+) -->\n)```\n.*?```\n", re.S)
fresh = {m.group(2): m.group(0) for m in block.finditer(open(fresh_path).read())}
doc = open(doc_path).read()
open(doc_path, "w").write(block.sub(lambda m: fresh[m.group(2)], doc))
PY
  rm -f "$fresh"
  exit 0
fi
helper=${1:-build/ZorvatOverlayHelper}
# shellcheck source=scripts/host-session.sh
source scripts/host-session.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_ms() { date -u +%s%3N; }
# One step of a scene's script: the user's action some milliseconds after the host's nth command.
step() { printf '{"after":{"host_command":"%s","occurrence":%s},"delay_ms":%s,"%s":%s}' "$@"; }
# A shipped scene with its script replaced by the given steps, changed further by a jq filter.
scene_with() {
  local file=$work/$1-$RANDOM.json
  jq --argjson script "[$2]" ".script = \$script | ${3:-.}" "tools/scenes/$1.json" >"$file"
  echo "$file"
}

start_scene() { start_helper_coprocess ZORVAT_SIMULATED_DESKTOP="$1"; }
end_scene() {
  send '{"type":"shutdown"}'
  exec {to_scene}>&-
  while IFS= read -r -t 20 line <&"$from_scene"; do echo "host <- $line"; done
  wait "$scene_pid" || true
  exec {from_scene}<&-
  echo '```'
}
send() {
  printf '%s\n' "$1" >&"$to_scene"
  echo "host -> $1"
}
# Prints the helper's lines up to the first that holds the text; that line stays in $line.
until_line() {
  while IFS= read -r -t 20 line <&"$from_scene"; do
    echo "host <- $line"
    [[ $line == *"$1"* ]] && return 0
  done
  echo "the helper sent no line with $1" >&2
  exit 1
}
until_event() { until_line "\"type\":\"$1\""; }
field() { sed -E "s/.*\"$1\":\"([^\"]*)\".*/\\1/" <<<"$line"; }
# Starts one example: its name, then the scene it runs on.
example() {
  printf '\n<!-- example: %s -->\n```\n' "$1"
  start_scene "$2"
  until_event permission_status
}

# The user double-taps right Option on Messages; the host shows its thinking bubble. The request id
# stays in $request.
cursor_request() {
  example "$1" tools/scenes/cursor_pills.json
  send '{"type":"config","enabled":true,"allowlist":[]}'
  until_event mouse_event
  request=$(field request_id)
  send "{\"type\":\"show_panel\",\"request_id\":\"$request\",\"anchor\":{\"x\":700,\"y\":450}}"
}
# The cursor loop: the host shows three replies, the user clicks the first.
cursor_request cursor-loop
send "{\"type\":\"draft_done\",\"request_id\":\"$request\",\"candidates\":[\"Can we do 3 pm instead?\",\"Sounds good, see you then.\",\"Let me check and get back to you.\"]}"
until_event pill_selected
until_event panel_dismissed
end_scene

# The action loop to a final paste (the scene's user clicks "Approve paste").
example action-final-paste tools/scenes/flow_final_paste.json
send '{"type":"config","enabled":true,"action_enabled":true,"allowlist":["com.apple.MobileSMS"]}'
until_event action_trigger
# The helper writes keys in byte order: the destination object is followed by "pid".
destination=$(sed -E 's/.*"destination":(\{.*\}),"pid":.*/\1/' <<<"$line")
body='Confirmed for 10am tomorrow — see you in room 4.'
now=$(now_ms)
binding=$(final_paste_binding "$body" "$destination")
send "{\"type\":\"show_final_paste_preview\",$binding,\"anchor\":{\"x\":700,\"y\":400},\"body_text\":\"$body\",\"prepared_at\":\"$(stamp $((now - 1000)))\",\"expires_at\":\"$(stamp $((now + 300000)))\"}"
until_event final_paste_approval_requested
nonce=$(field local_nonce)
now=$(now_ms)
send "{\"type\":\"perform_final_paste\",$binding,\"local_nonce\":\"$nonce\",\"claimed_at\":\"$(stamp "$now")\",\"perform_by\":\"$(stamp $((now + 60000)))\"}"
until_event final_paste_result
end_scene

# The review round trip: the user picks "Direct" and approves it; the host commits its final text.
review_candidate() {
  printf '{"candidate_id":"%s","label":"%s","text":"%s","drivers":["asked"],"decision":"reply","thinking":["short"],"voice":["warm"],"conditions":[]}' "$@"
}
click_label() { printf '{"panel":"overlay","target":{"label":"%s"}}' "$1"; }
example review "$(scene_with overlay_conversation \
  "$(step draft_done 1 100 click "$(click_label Direct)"),$(step draft_done 1 200 click "$(click_label Approve)")")"
send '{"type":"config","enabled":true,"allowlist":[]}'
send '{"type":"show_panel","request_id":"r1","anchor":{"x":700,"y":450}}'
send "{\"type\":\"draft_done\",\"request_id\":\"r1\",\"candidates\":[\"Yes, 10am.\",\"Yes! See you.\",\"Let me check.\"],\"review\":{\"cycle_id\":\"cycle-1\",\"candidate_set_version\":2,\"situation_summary\":\"Alice asks about the review.\",\"candidates\":[$(review_candidate c-direct Direct 'Yes, 10am.'),$(review_candidate c-warm Warm 'Yes! See you.'),$(review_candidate c-careful Careful 'Let me check.')]}}"
until_event draft_review_action
send '{"type":"draft_review_commit","request_id":"r1","cycle_id":"cycle-1","candidate_id":"c-direct","paste_token":"token-1","final_text":"Yes, 10am. See you in room 4."}'
until_event panel_dismissed
end_scene

# A reply that could not be generated.
cursor_request draft-error
send "{\"type\":\"draft_error\",\"request_id\":\"$request\",\"error_code\":\"tier_exceeded\",\"message\":\"The daily limit is reached.\"}"
until_line 'draft_error tier_exceeded'
end_scene

# A dictation round trip: the user double-taps right Command to start and again to stop; the host
# drives the dictation panel with dictation_state, inserts the transcript and ends the session.
double_tap='{"hotkey":"rightCommand","gap_ms":40}'
example dictation-round-trip "$(scene_with dictation_compose \
  "$(step config 1 50 double_tap "$double_tap"),$(step dictation_state 2 300 double_tap "$double_tap")")"
send '{"type":"config","enabled":true,"allowlist":[],"voice_input_enabled":true}'
until_line '"action":"start"'
request=$(field request_id)
send "{\"type\":\"dictation_state\",\"request_id\":\"$request\",\"state\":\"recording\"}"
send "{\"type\":\"dictation_state\",\"request_id\":\"$request\",\"state\":\"recording\",\"audio_level\":0.4,\"partial_text\":\"noon\"}"
until_line '"action":"stop"'
send "{\"type\":\"dictation_state\",\"request_id\":\"$request\",\"state\":\"finalizing\",\"partial_text\":\"noon tomorrow\"}"
text='noon tomorrow'
now=$(now_ms)
send "{\"type\":\"perform_dictation_insert\",\"protocol_version\":\"zorvat-dictation-insert/v1\",\"request_id\":\"$request\",\"text\":\"$text\",\"text_sha256\":\"$(printf '%s' "$text" | hex)\",\"text_utf8_bytes\":${#text},\"issued_at\":\"$(stamp $((now - 2000)))\",\"perform_by\":\"$(stamp $((now + 60000)))\"}"
until_event dictation_insert_result
send "{\"type\":\"dictation_state\",\"request_id\":\"$request\",\"state\":\"terminal\",\"outcome\":\"inserted\"}"
send "{\"type\":\"dictation_state\",\"request_id\":\"$request\",\"state\":\"hidden\"}"
end_scene

# The screen action dock: the user clicks the second task.
dock_candidate() {
  printf '{"candidate_id":"%s","objective":"%s","why_now":"The thread asks for it.","effect_class":"draft_only","estimated_time_class":"short","estimated_cost_class":"low","missing_decisions":[]}' "$@"
}
example dock "$(scene_with dock_notes \
  "$(step show_screen_task_dock 1 150 click '{"panel":"dock","target":{"label":"Choose task 2: Summarise the open questions"}}')")"
send "{\"type\":\"show_screen_task_dock\",\"request_id\":\"task-1\",\"screen_id\":0,\"phase\":\"proposed\",\"scope_label\":\"Window\",\"app_label\":\"Notes\",\"candidates\":[$(dock_candidate c-1 'Reply to Dana about Thursday'),$(dock_candidate c-2 'Summarise the open questions'),$(dock_candidate c-3 'Collect the attachments')]}"
until_event screen_task_action
send '{"type":"hide_screen_task_dock","request_id":"task-1"}'
end_scene

# The dock's other answers: the user closes the first dock with its close control, and presses
# Escape in the second after a click into it; each closes the dock before the host hides it.
dock_step() { step show_screen_task_dock "$1" "$2" "$3" "$4"; }
example dock-actions "$(scene_with dock_notes "$(dock_step 1 150 click '{"panel":"dock","target":{"label":"Cancel"}}'),$(
  dock_step 2 150 click '{"panel":"dock","target":{"text":"Do a task"}}'),$(
  dock_step 2 300 key '{"type":"key_down","key_code":53}'),$(dock_step 2 320 key '{"type":"key_up","key_code":53}')")"
dock="{\"type\":\"show_screen_task_dock\",\"request_id\":\"task-1\",\"screen_id\":0,\"phase\":\"proposed\",\"scope_label\":\"Window\",\"app_label\":\"Notes\",\"candidates\":[$(dock_candidate c-1 'Reply to Dana about Thursday')]}"
send "$dock"
until_event screen_task_action
send '{"type":"hide_screen_task_dock","request_id":"task-1"}'
send "${dock/task-1/task-2}"
until_event screen_task_action
send '{"type":"hide_screen_task_dock","request_id":"task-2"}'
end_scene

# The progress panel: the user rests the pointer on a row, which lets the mouse in, and clicks it.
row='{"panel":"hud","target":{"label":"Draft the agenda"}}'
example progress "$(scene_with progress_hud \
  "$(step flow_progress 1 0 hover "$row"),$(step flow_progress 1 300 click "$row")")"
send '{"type":"config","enabled":true,"allowlist":[]}'
send '{"type":"flow_progress","request_id":"r1","items":[{"id":"read","title":"Read the thread","state":"succeeded","progress":1},{"id":"draft","title":"Draft the agenda","state":"running","progress":0.42},{"id":"attach","title":"Attach the notes","state":"queued"}]}'
until_event flow_action
send '{"type":"hide_flow","request_id":"r1"}'
end_scene

# Local OCR: the action trigger's workspace observation, then the host's grant to read the window's
# pixels on this machine (the scene's window shows a text that no element carries; its secure field,
# which would refuse the capture, is left out).
example local-ocr "$(scene_with notes_window_pixels '' \
  'del(.applications[0].windows[0].children[] | select(.subrole == "AXSecureTextField"))')"
config='{"type":"config","allowlist":["com.example.notes"],"enabled":true,"action_enabled":true,"screen_observation_enabled":true'
send "$config}"
send '{"type":"synthesize_action_trigger"}'
until_event action_trigger
observation=$(jq -c .workspace_observation <<<"$line")
send "$config,\"screen_visual_observation_enabled\":true}"
captured=$(jq -r .capturedAt <<<"$observation")
captured_ms=$(($(date -u -d "${captured%.*}Z" +%s) * 1000 + 10#$(sed -E 's/.*\.([0-9]{3})Z/\1/' <<<"$captured")))
granted=$(now_ms)
((granted < captured_ms)) && granted=$captured_ms
send "$(jq -c --arg granted "$(stamp "$granted")" --arg expires "$(stamp $((granted + 30000)))" '{
  type: "capture_screen_task_local_ocr", request_id: .triggerId, source_observation: .,
  visual_grant: {version: "zorvat-active-window-visual-capture-grant/v1", grantId: "grant-7",
    triggerId: .triggerId, sourceObservationId: .observationId,
    sourceObservationFingerprint: .observationFingerprint, executionOs: "macos", scope: .scope,
    purpose: "local_ocr_after_semantic_gap", indicatorShownAt: .capturedAt, grantedAt: $granted,
    expiresAt: $expires, rawPixelUploadAllowed: false}}' <<<"$observation")"
until_event screen_task_local_ocr_captured
end_scene
