#!/usr/bin/env bash
# Checks that every C++ file of the tree, include blocks and all, is as clang-format 14 writes it
# with the house's .clang-format.
#
# Usage: scripts/check_format.sh          fails, naming each file that differs
#        scripts/check_format.sh --fix    rewrites the files that differ only in whitespace or in
#                                         the order and grouping of their includes
# Exits 77 (skipped) where clang-format 14 is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q 'version 14\.'; then
    formatter=$candidate
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "skipped: clang-format 14 is not installed (scripts/setup.sh installs it)"
  exit 77
fi

fix=0
[ "${1:-}" = "--fix" ] && fix=1

# The files that differ, found by one formatter run (a run per file takes ten times as long).
mapfile -t all < <(git ls-files -- '*.cc' '*.h' | sort)
mapfile -t differing < <(
  "$formatter" --style=file --dry-run "${all[@]}" 2>&1 >/dev/null |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: \(warning\|error\): code should be clang-formatted.*/\1/p' | sort -u
)

# A file's text without any whitespace: what a change of whitespace leaves as it was. Its lines
# without whitespace, sorted, blank ones dropped: what a regrouping of its includes leaves as it was.
words() { tr -d ' \t\n\r\f\v'; }
sorted_lines() { tr -d ' \t\r\f\v' | grep -v '^$' | sort; }
same_but_layout() {
  local formatted
  formatted=$("$formatter" --style=file "$1")
  [ "$(words <<<"$formatted")" = "$(words < "$1")" ] || [ "$(sorted_lines <<<"$formatted")" = "$(sorted_lines < "$1")" ]
}

if ((fix)); then
  remaining=()
  for path in "${differing[@]}"; do
    if same_but_layout "$path"; then
      "$formatter" -i --style=file "$path"
    else
      remaining+=("$path")
    fi
  done
  differing=("${remaining[@]}")
fi

if ((${#differing[@]})); then
  printf '%s differs from clang-format (run scripts/check_format.sh --fix, or clang-format -i)\n' "${differing[@]}"
  exit 1
fi
echo "every C++ file is formatted"
