#!/bin/bash
# Prints one line per entry of a folder tree, sorted by path: a file's size, mode, change
# time and SHA-256, a folder's mode, a link's target. Two trees that print the same hold the
# same names, contents, modes and times. Runs on the host and inside the virtual machine.
# Usage: tree_manifest.sh DIR
set -euo pipefail
cd "$1"
find . -mindepth 1 -print0 | LC_ALL=C sort -z | while IFS= read -r -d '' p; do
  if [ -L "$p" ]; then
    printf 'link %s -> %s\n' "$p" "$(readlink "$p")"
  elif [ -d "$p" ]; then
    printf 'dir %s %s\n' "$(stat -c %a "$p")" "$p"
  else
    printf 'file %s %s %s\n' "$(stat -c '%s %a %Y' "$p")" "$(sha256sum < "$p" | cut -d' ' -f1)" "$p"
  fi
done
