#!/usr/bin/env bash
# Compares "vantor-cli backup" with tar and gzip/pigz on the same tree, in one run (and the
# encrypted backup with restic and borg, and the restores).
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

runs=${BENCH_RUNS:-5}
spread="$work/spread"
: > "$spread"
time_of() { # time_of KEY COMMAND...: the median of $runs runs, in seconds (min/median/max
  # kept under KEY for the table); the command's output is discarded
  local key=$1 start end all=()
  shift
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    all+=("$(echo "$end - $start" | bc -l)")
  done
  mapfile -t all < <(printf '%s\n' "${all[@]}" | sort -g)
  printf '%s %.2f/%.2f/%.2f\n' "$key" "${all[0]}" "${all[$((runs / 2))]}" "${all[$((runs - 1))]}" >> "$spread"
  echo "${all[$((runs / 2))]}"
}
parent=$(dirname "$tree")
name=$(basename "$tree")
# One core: both pinned to the same processor.
t_v1=$(time_of v1 taskset -c 0 "$cli" backup --quiet --compress quick "$work/vq" "$tree")
t_g1c=$(time_of g1c taskset -c 0 sh -c "tar cf - -C '$parent' '$name' | gzip -1 > '$work/g1.tgz'")
t_vq=$(time_of vq "$cli" backup --quiet --compress quick "$work/vq" "$tree")
s_vq=$(stat -c %s "$work/vq")
t_g1=$(time_of g1 sh -c "tar cf - -C '$parent' '$name' | gzip -1 > '$work/g1.tgz'")
s_g1=$(stat -c %s "$work/g1.tgz")
t_p1=""
if command -v pigz > /dev/null; then
  t_p1=$(time_of p1 sh -c "tar cf - -C '$parent' '$name' | pigz -1 > '$work/p1.tgz'")
  s_p1=$(stat -c %s "$work/p1.tgz")
fi
t_vr=$(time_of vr "$cli" restore --quiet --to "$work/vr-out" "$work/vq")
mkdir -p "$work/gr-out"
t_gr=$(time_of gr sh -c "gzip -dc '$work/g1.tgz' | tar xf - -C '$work/gr-out'")
rm -rf "$work/vr-out" "$work/gr-out"
t_ve=$(time_of ve "$cli" backup --quiet --compress quick --encrypt --key-file "$work/key" "$work/ve" "$tree")
s_ve=$(stat -c %s "$work/ve")
t_vre=$(time_of vre sh -c "rm -rf '$work/vre-out' && '$cli' restore --quiet --key-file '$work/key' --to '$work/vre-out' '$work/ve'")
rm -rf "$work/vre-out"
# Encrypting peers, each creating a new repository per run as a first backup does.
t_rs="" t_bg=""
if command -v restic > /dev/null; then
  t_rs=$(time_of rs sh -c "rm -rf '$work/rs' && RESTIC_PASSWORD_FILE='$work/key' restic init -q -r '$work/rs' &&
    RESTIC_PASSWORD_FILE='$work/key' restic backup -q -r '$work/rs' '$tree'")
  s_rs=$(du -sb "$work/rs" | cut -f1)
fi
if command -v borg > /dev/null; then
  t_bg=$(time_of bg sh -c "rm -rf '$work/bg' && BORG_PASSPHRASE=bench borg init -e repokey '$work/bg' 2> /dev/null &&
    BORG_PASSPHRASE=bench borg create '$work/bg::a' '$tree'")
  s_bg=$(du -sb "$work/bg" | cut -f1)
fi
t_vm=$(time_of vm "$cli" backup --quiet --compress max --encrypt --key-file "$work/key" "$work/vm" "$tree")
s_vm=$(stat -c %s "$work/vm")
t_g9=$(time_of g9 sh -c "tar cf - -C '$parent' '$name' | gzip -9 > '$work/g9.tgz'")
s_g9=$(stat -c %s "$work/g9.tgz")

row() { # row TEXT KEY SIZE
  local t
  t=$(awk -v k="$2" '$1 == k { split($2, m, "/"); print m[2] }' "$spread")
  printf "  %-42s %8.2f s %8.1f MB/s %8.1f MB  (%.3f of the tree)  s min/med/max %s\n" "$1" "$t" \
    "$(echo "$size / $t / 1048576" | bc -l)" "$(echo "$3 / 1048576" | bc -l)" "$(echo "$3 / $size" | bc -l)" \
    "$(awk -v k="$2" '$1 == k { print $2 }' "$spread")"
}
echo "Median of $runs runs each (ratios of the medians)."
echo
echo "Quick compression on one core (taskset -c 0)"
row "vantor-cli backup --compress quick" v1 "$s_vq"
row "tar | gzip -1" g1c "$s_g1"
printf "  speed vantor / gzip -1: %.2f\n" "$(echo "$t_g1c / $t_v1" | bc -l)"
echo
echo "Quick compression, all cores ($(nproc))"
row "vantor-cli backup --compress quick" vq "$s_vq"
row "tar | gzip -1" g1 "$s_g1"
[ -n "$t_p1" ] && row "tar | pigz -1" p1 "$s_p1"
printf "  speed vantor / gzip -1: %.2f" "$(echo "$t_g1 / $t_vq" | bc -l)"
[ -n "$t_p1" ] && printf ", vantor / pigz -1: %.2f" "$(echo "$t_p1 / $t_vq" | bc -l)"
printf "   (above 1 = vantor faster)\n"
printf "  size vantor / gzip -1: %.3f\n" "$(echo "$s_vq / $s_g1" | bc -l)"
echo
echo "Restoring the quick archive"
row "vantor-cli restore" vr "$s_vq"
row "gzip -dc | tar x" gr "$s_g1"
printf "  speed vantor / gzip -d: %.2f\n" "$(echo "$t_gr / $t_vr" | bc -l)"
echo
echo "Quick compression with encryption"
row "vantor-cli backup --compress quick --encrypt" ve "$s_ve"
row "vantor-cli restore of that archive" vre "$s_ve"
[ -n "$t_rs" ] && row "restic (new repository)" rs "$s_rs"
[ -n "$t_bg" ] && row "borg, lz4 (new repository)" bg "$s_bg"
printf "  encryption adds %.0f %% to the quick backup's time" "$(echo "($t_ve / $t_vq - 1) * 100" | bc -l)"
[ -n "$t_rs" ] && printf "; vantor / restic: %.2f" "$(echo "$t_rs / $t_ve" | bc -l)"
[ -n "$t_bg" ] && printf "; vantor / borg: %.2f" "$(echo "$t_bg / $t_ve" | bc -l)"
printf "\n"
echo
echo "Maximum compression"
row "vantor-cli backup --compress max --encrypt" vm "$s_vm"
row "tar | gzip -9" g9 "$s_g9"
printf "  speed vantor / gzip -9: %.2f   size vantor / gzip -9: %.3f\n" \
  "$(echo "$t_g9 / $t_vm" | bc -l)" "$(echo "$s_vm / $s_g9" | bc -l)"
