#!/usr/bin/env bash
# Formats the C++ sources of src/, tests/ and bench/ with clang-format-14 and .clang-format.
#   scripts/format.sh           format every file in place
#   scripts/format.sh --check   change nothing; list the files that are not formatted and
#                               exit 1 when there is one
# Further arguments name the files or folders to take instead of the whole tree.
set -euo pipefail
cd "$(dirname "$0")/.."

tool=clang-format-14
command -v "$tool" >/dev/null || { echo "$tool is not installed (Debian package clang-format-14; scripts/setup.sh)" >&2; exit 2; }

check=false
if [ "${1:-}" = "--check" ]; then
  check=true
  shift
fi
[ $# -gt 0 ] || set -- src tests bench

mapfile -d '' files < <(find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || exit 0

if ! $check; then
  "$tool" -i --style=file "${files[@]}"
  exit 0
fi

status=0
for f in "${files[@]}"; do
  if ! "$tool" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "$f"
    status=1
  fi
done
[ $status -eq 0 ] || echo "Not formatted; scripts/format.sh formats them in place." >&2
exit $status
