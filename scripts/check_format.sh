#!/usr/bin/env bash
# Checks that every C++ file of the tree is as clang-format 14 writes it with the house's
# .clang-format. The files listed in scripts/format_keep_includes.txt keep their include blocks as
# they stand (the formatter would regroup them); the rest of their text is still checked.
#
# Usage: scripts/check_format.sh          fails, naming each file that differs
#        scripts/check_format.sh --fix    rewrites the files that differ only in whitespace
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

keep=$(mktemp)
trap 'rm -f "$keep"' EXIT
grep -v '^#' scripts/format_keep_includes.txt | grep -v '^$' | sort > "$keep" || true

# The files that differ, found by one formatter run per kind of file (a run per file takes ten
# times as long). --sort-includes=0 leaves the listed files' include blocks as they stand.
differing_among() {
  [ $# -gt 1 ] || return 0
  local option=$1
  shift
  "$formatter" --style=file $option --dry-run "$@" 2>&1 >/dev/null |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: \(warning\|error\): code should be clang-formatted.*/\1/p' | sort -u
}
mapfile -t all < <(git ls-files -- '*.cc' '*.h' | sort)
mapfile -t kept < <(comm -12 <(printf '%s\n' "${all[@]}") "$keep")
mapfile -t sorted < <(comm -23 <(printf '%s\n' "${all[@]}") "$keep")
mapfile -t differing < <(differing_among "" "${sorted[@]}"; differing_among --sort-includes=0 "${kept[@]}")

# The text of a file without any whitespace: what a whitespace-only change leaves as it was.
words() { tr -d ' \t\n\r\f\v'; }

if ((fix)); then
  remaining=()
  for path in "${differing[@]}"; do
    args=(--style=file)
    grep -qxF -- "$path" "$keep" && args+=(--sort-includes=0)
    if [ "$("$formatter" "${args[@]}" "$path" | words)" = "$(words < "$path")" ]; then
      "$formatter" -i "${args[@]}" "$path"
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
