#!/usr/bin/env bash
# Compares "vantor-cli backup" with tar and gzip/pigz on the same tree, in one run.
#   bench/backup/compare.sh [VANTOR_CLI] [TREE]
# Without TREE a mixed tree (text, binaries, random data, many small files) is made.
# Output goes to a memory-backed folder when there is one, so the disk does not decide.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=${1:-"$here/../../build/default/src/cli/vantor-cli"}
[ -x "$cli" ] || { echo "vantor-cli not found at $cli (build it first)"; exit 1; }
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/vantor-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

tree=${2:-}
if [ -z "$tree" ]; then
  tree="$work/tree"
  "$here/mixed_tree.sh" "$tree"
fi
size=$(du -sb "$tree" | cut -f1)
echo "Tree: $tree ($((size / 1048576)) MB, $(find "$tree" -type f | wc -l) files); output in $base"
echo "key for the encrypted run" > "$work/key"

# Warm the page cache so every tool reads from memory.
tar cf - -C "$(dirname "$tree")" "$(basename "$tree")" > /dev/null

runs=${BENCH_RUNS:-3}
time_of() { # the best of $runs runs, in seconds; the command's output is discarded
  local best="" start end t
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
parent=$(dirname "$tree")
name=$(basename "$tree")
# One core: both pinned to the same processor.
t_v1=$(time_of taskset -c 0 "$cli" backup --quiet --compress quick "$work/vq" "$tree")
t_g1c=$(time_of taskset -c 0 sh -c "tar cf - -C '$parent' '$name' | gzip -1 > '$work/g1.tgz'")
t_vq=$(time_of "$cli" backup --quiet --compress quick "$work/vq" "$tree")
s_vq=$(stat -c %s "$work/vq")
t_g1=$(time_of sh -c "tar cf - -C '$parent' '$name' | gzip -1 > '$work/g1.tgz'")
s_g1=$(stat -c %s "$work/g1.tgz")
t_p1=""
if command -v pigz > /dev/null; then
  t_p1=$(time_of sh -c "tar cf - -C '$parent' '$name' | pigz -1 > '$work/p1.tgz'")
  s_p1=$(stat -c %s "$work/p1.tgz")
fi
t_vm=$(time_of "$cli" backup --quiet --compress max --encrypt --key-file "$work/key" "$work/vm" "$tree")
s_vm=$(stat -c %s "$work/vm")
t_g9=$(time_of sh -c "tar cf - -C '$parent' '$name' | gzip -9 > '$work/g9.tgz'")
s_g9=$(stat -c %s "$work/g9.tgz")

row() { printf "  %-36s %8.2f s %8.1f MB/s %8.1f MB  (%.3f of the tree)\n" "$1" "$2" \
  "$(echo "$size / $2 / 1048576" | bc -l)" "$(echo "$3 / 1048576" | bc -l)" "$(echo "$3 / $size" | bc -l)"; }
echo "Best of $runs runs each."
echo
echo "Quick compression on one core (taskset -c 0)"
row "vantor-cli backup --compress quick" "$t_v1" "$s_vq"
row "tar | gzip -1" "$t_g1c" "$s_g1"
printf "  speed vantor / gzip -1: %.2f\n" "$(echo "$t_g1c / $t_v1" | bc -l)"
echo
echo "Quick compression, all cores ($(nproc))"
row "vantor-cli backup --compress quick" "$t_vq" "$s_vq"
row "tar | gzip -1" "$t_g1" "$s_g1"
[ -n "$t_p1" ] && row "tar | pigz -1" "$t_p1" "$s_p1"
printf "  speed vantor / gzip -1: %.2f" "$(echo "$t_g1 / $t_vq" | bc -l)"
[ -n "$t_p1" ] && printf ", vantor / pigz -1: %.2f" "$(echo "$t_p1 / $t_vq" | bc -l)"
printf "   (above 1 = vantor faster)\n"
printf "  size vantor / gzip -1: %.3f\n" "$(echo "$s_vq / $s_g1" | bc -l)"
echo
echo "Maximum compression"
row "vantor-cli backup --compress max --encrypt" "$t_vm" "$s_vm"
row "tar | gzip -9" "$t_g9" "$s_g9"
printf "  speed vantor / gzip -9: %.2f   size vantor / gzip -9: %.3f\n" \
  "$(echo "$t_g9 / $t_vm" | bc -l)" "$(echo "$s_vm / $s_g9" | bc -l)"
