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

declare -A keep_includes=()
while read -r path; do
  [ -n "$path" ] && [ "${path:0:1}" != "#" ] && keep_includes[$path]=1
done < scripts/format_keep_includes.txt

# The text of a file without any whitespace: what a whitespace-only change leaves as it was.
words() { tr -d ' \t\n\r\f\v' < "$1"; }

differing=()
scratch=$(mktemp)
trap 'rm -f "$scratch"' EXIT
while IFS= read -r -d '' path; do
  args=(--style=file)
  [ -n "${keep_includes[$path]:-}" ] && args+=(--sort-includes=0)
  "$formatter" "${args[@]}" "$path" > "$scratch"
  cmp -s "$path" "$scratch" && continue
  if ((fix)) && [ "$(words "$path")" = "$(words "$scratch")" ]; then
    cat "$scratch" > "$path"
    continue
  fi
  differing+=("$path")
done < <(git ls-files -z -- '*.cc' '*.h')

if ((${#differing[@]})); then
  printf '%s differs from clang-format (run scripts/check_format.sh --fix, or clang-format -i)\n' "${differing[@]}"
  exit 1
fi
echo "every C++ file is formatted"
