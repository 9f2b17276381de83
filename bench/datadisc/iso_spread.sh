#!/usr/bin/env bash
# The spread of the large-file build: "vantor-cli iso build --no-rock-ridge" and "genisoimage -J"
# alternate on about 1.5 GiB of files of 192 MiB (page cache warm, output removed before each
# run), ROUNDS times (default 12). Each line shows the output's dirty and writeback MiB before
# the build (an earlier run's writeback would show there) and both times; min/median/max at the
# end. A slow round for both tools is the machine, a slow run of one alone is that tool.
#   bench/datadisc/iso_spread.sh [path/to/vantor-cli]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cli="${1:-$here/../../build/default/src/cli/vantor-cli}"
[[ -x "$cli" ]] || { echo "vantor-cli not found at $cli (build it or pass its path)" >&2; exit 2; }
command -v genisoimage >/dev/null || { echo "genisoimage is needed" >&2; exit 2; }
large_mib=${LARGE_MIB:-1536}
rounds=${ROUNDS:-12}
work="$(mktemp -d "${BENCH_DIR:-/tmp}/vantor-isospread.XXXXXX")"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/large"
for ((i = 0; i * 192 < large_mib; i++)); do
  head -c $(((large_mib - i * 192 < 192 ? large_mib - i * 192 : 192) << 20)) /dev/urandom > "$work/large/f$i"
done
sync
cat "$work"/large/* > /dev/null

seconds() { # seconds CMD...: wall time of one run
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l | xargs printf '%.2f'
}
pending() { awk '/^(Dirty|Writeback):/ {printf "%s %d MiB  ", $1, $2 / 1024}' /proc/meminfo; }
spread() { sort -g | awk '{a[NR] = $1} END {printf "%.2f/%.2f/%.2f", a[1], a[int((NR + 1) / 2)], a[NR]}'; }

: > "$work/v" && : > "$work/g"
for ((r = 1; r <= rounds; r++)); do
  rm -f "$work/out.iso"
  pv=$(pending)
  v=$(seconds "$cli" iso build --no-rock-ridge -o "$work/out.iso" "$work/large")
  rm -f "$work/out.iso"
  pg=$(pending)
  g=$(seconds genisoimage -J -quiet -o "$work/out.iso" "$work/large")
  echo "$v" >> "$work/v" && echo "$g" >> "$work/g"
  printf "round %2d  %svantor %5.2f s | %sgenisoimage %5.2f s\n" "$r" "$pv" "$v" "$pg" "$g"
done
echo "vantor      min/median/max $(spread < "$work/v") s"
echo "genisoimage min/median/max $(spread < "$work/g") s"
