#!/usr/bin/env bash
# Runs the worked examples of docs/host-link.md again with this build's helper and compares each
# run with the document: the host's commands, by type and in order, and the set of event types the
# helper wrote. Ids, times and the order in which the helper's lines interleave with the host's
# vary from run to run; which events a loop brings does not.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
helper=$1
run=$(mktemp)
trap 'rm -f "$run"' EXIT
"$root/scripts/host-link-transcripts.sh" "$helper" >"$run"

# The lines of one example's block: "-> type" for the host's, "<- type" for the helper's.
shape() {
  awk -v marker="<!-- example: $2 -->" '
    $0 == marker { on = 1; next }
    on && /^```$/ { if (++fences == 2) exit; next }
    on && /^host (->|<-) / { print }' "$1" |
    while IFS= read -r line; do printf '%s %s\n' "${line:5:2}" "$(jq -r .type <<<"${line:8}")"; done
}

examples=$(sed -nE 's/^<!-- example: ([a-z-]+) -->$/\1/p' "$root/docs/host-link.md")
[[ -n $examples ]] || { echo "the document holds no worked example" >&2; exit 1; }
[[ $examples == "$(sed -nE 's/^<!-- example: ([a-z-]+) -->$/\1/p' "$run")" ]] ||
  { echo "the script and the document hold different examples" >&2; exit 1; }
status=0
for example in $examples; do
  documented=$(shape "$root/docs/host-link.md" "$example")
  ran=$(shape "$run" "$example")
  if [[ $(grep '^->' <<<"$documented") != "$(grep '^->' <<<"$ran")" ]] ||
    [[ $(grep '^<-' <<<"$documented" | sort -u) != "$(grep '^<-' <<<"$ran" | sort -u)" ]]; then
    echo "example $example differs from its run:" >&2
    diff <(sort -u <<<"$documented") <(sort -u <<<"$ran") >&2 || true
    status=1
  fi
done
exit $status
