#!/usr/bin/env bash
# Seeds for the session import fuzz target: small discs made by xorriso (with and without
# Joliet, with Rock Ridge), cut to start at block 16.
set -euo pipefail
out=$1
command -v xorriso >/dev/null || { echo "xorriso is not installed (Debian package xorriso)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/docs/deep/deeper" "$work/tree/empty" "$out"
echo text >"$work/tree/docs/readme.txt"
: >"$work/tree/docs/deep/deeper/a file with a long name, spaces and ünïcode.txt"
: >"$work/tree/UPPER.TXT"
xorriso -as mkisofs -quiet -no-pad -J -o "$work/joliet.iso" "$work/tree" 2>/dev/null
xorriso -as mkisofs -quiet -no-pad -r -o "$work/iso.iso" "$work/tree" 2>/dev/null
for name in joliet iso; do
  dd if="$work/$name.iso" of="$out/$name" bs=2048 skip=16 status=none
done
