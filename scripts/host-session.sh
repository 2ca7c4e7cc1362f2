# shellcheck shell=bash
# Sourced by the scripts that speak to the helper ($helper) as its host would.
# shellcheck disable=SC2034,SC2154 # the sourcing script sets helper and reads the descriptors

# Starts the helper as a coprocess with the given environment assignments (VAR=value ...): its
# process id in scene_pid, its output on descriptor $from_scene, its input on $to_scene.
start_helper_coprocess() {
  coproc scene { env "$@" "$helper"; }
  # Own copies of the pipes and the process id, since bash drops the coprocess's once it has ended;
  # closing our pipe to it is the helper's end of input.
  scene_pid=$scene_PID
  exec {from_scene}<&"${scene[0]}" {to_scene}>&"${scene[1]}"
  eval "exec ${scene[0]}<&- ${scene[1]}>&-"
}

# The SHA-256 of standard input, lowercase hex.
hex() { sha256sum | cut -d' ' -f1; }
# Milliseconds since the epoch as a wire timestamp.
stamp() { printf '%s.%03dZ' "$(date -u -d "@$(($1 / 1000))" +%Y-%m-%dT%H:%M:%S)" $(($1 % 1000)); }

# The keys of a version 1 final paste binding (without braces) for a body and the destination
# object an action trigger sent.
final_paste_binding() {
  local body=$1 destination=$2
  printf '"protocol_version":"zorvat-final-paste/v1","request_id":"paste-1","intent_id":"intent-1"'
  printf ',"action_plan_id":"plan-1","artifact_id":"artifact-1","plan_fingerprint":"%s"' "$(printf plan-1 | hex)"
  printf ',"body_sha256":"%s","body_utf8_bytes":%s' "$(printf '%s' "$body" | hex)" "$(printf '%s' "$body" | wc -c)"
  printf ',"destination":%s' "$destination"
}
