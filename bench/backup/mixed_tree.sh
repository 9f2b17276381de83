#!/usr/bin/env bash
# Makes the benchmarks' mixed tree in FOLDER: about 60 MB of text, 40 MB of programs,
# 20 MB of random data and 2,000 small files.
#   bench/backup/mixed_tree.sh FOLDER
set -euo pipefail
tree=$1
mkdir -p "$tree/text" "$tree/bin" "$tree/random" "$tree/small"
# Text: the system's documentation and headers, copied until about 60 MB.
n=0
for src in /usr/share/doc /usr/include /usr/share/man; do
  [ -d "$src" ] || continue
  find "$src" -type f -size -2M 2>/dev/null | while read -r f; do
    cat "$f"
  done | head -c 60000000 > "$tree/text/docs-$n.txt" || true
  n=$((n + 1))
  break
done
# Binaries: programs and libraries, about 40 MB.
find /usr/bin /usr/lib/x86_64-linux-gnu -maxdepth 1 -type f -size +100k 2>/dev/null | head -200 |
  while read -r f; do cat "$f"; done | head -c 40000000 > "$tree/bin/programs.bin" || true
head -c 20000000 /dev/urandom > "$tree/random/noise.bin"
for i in $(seq 1 2000); do seq "$i" $((i + 200)) > "$tree/small/f$i.txt"; done
