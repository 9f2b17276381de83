#!/usr/bin/env bash
# Backup straight to discs against a backup to a folder followed by burning its volumes,
# on the unpaced virtual writer, both with the same tree, compression and volume size,
# each disc verified. The straight backup burns a volume while the next one is being
# compressed; the two-step way compresses everything first, then burns.
#   bench/backup/disc_compare.sh VANTOR_CLI [TREE_MB]   (default 240 MB: the mixed tree
#   repeated, in volumes of 50 MB on CD-Rs; RUNS=n tries of each, the best counts)
set -euo pipefail
cli=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
mb=${2:-240}
runs=${RUNS:-2}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2> /dev/null || true; rm -rf "$work"' EXIT
cd "$work"
export VANTOR_TRANSPORT=library VANTOR_VBUS_DIR="$work/bus" XDG_CACHE_HOME="$work/cache"
"$here/mixed_tree.sh" tree/0 > /dev/null
for i in $(seq 1 $(((mb + 119) / 120 - 1))); do cp -r tree/0 "tree/$i"; done
volume=50M

now() { date +%s.%N; }
put_blank() { "$cli" vbus insert --force --kind cd-r80 > /dev/null; }

# Straight to discs: a blank disc is put in whenever the command asks for one.
straight() {
  put_blank
  "$cli" backup --quiet --disc vsr0 --disc-wait 600 --compress quick --max-volume-size $volume Straight tree \
    > straight.out 2>&1 &
  local pid=$! asked=1
  while kill -0 $pid 2> /dev/null; do
    if grep -q "Please insert disk $((asked + 1))\." straight.out; then
      asked=$((asked + 1))
      put_blank
    fi
    sleep 0.05
  done
  wait $pid || { cat straight.out; exit 1; }
  echo "$asked"
}

# To a folder, then each volume burnt (and verified) on a disc of its own.
two_step() {
  rm -rf folder
  "$cli" backup --quiet --compress quick --max-volume-size $volume folder/TwoStep tree > /dev/null
  for v in folder/TwoStep.*; do
    put_blank
    "$cli" burn -d vsr0 --close --verify --no-import "$v" > /dev/null
  done
}

best_straight=999999 best_two=999999
for run in $(seq 1 "$runs"); do
  t0=$(now)
  discs=$(straight)
  t1=$(now)
  two_step
  t2=$(now)
  s=$(echo "$t1 - $t0" | bc)
  t=$(echo "$t2 - $t1" | bc)
  echo "run $run: straight to $discs discs ${s}s, folder then burn ${t}s"
  best_straight=$(echo "if ($s < $best_straight) $s else $best_straight" | bc)
  best_two=$(echo "if ($t < $best_two) $t else $best_two" | bc)
done
echo "tree $(du -sm tree | cut -f1) MB, volumes of $volume, quick compression"
echo "best: straight to discs ${best_straight}s, folder then burn ${best_two}s, ratio (two-step / straight) $(echo "scale=2; $best_two / $best_straight" | bc)"
