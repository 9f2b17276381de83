#!/usr/bin/env bash
# An exact copy of a CD of about 600 MB between two unpaced virtual writers
# ("vantor-cli copy --exact": the data track read block for block into the private
# working image, then burnt) against the same work done by two tools in a row: `dd` of
# the source disc's exported image (the read) plus "vantor-cli burn-image" of it (the
# write). Prints the wall times and their ratio (copy / (dd + burn-image); 1.00: as fast).
# Each is run RUNS times (default 3) on fresh blank discs and the fastest counts; the disk
# is synced before each run.
# Everything lives in a temporary folder (BENCH_DIR, default /tmp), removed at the end.
# Not a test: no timing is asserted anywhere.
#
#   bench/disccopy/exact_copy_bench.sh [path/to/vantor-cli]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cli="${1:-$here/../../build/default/src/cli/vantor-cli}"
[[ -x "$cli" ]] || { echo "vantor-cli not found at $cli (build it or pass its path)" >&2; exit 2; }
command -v xorriso >/dev/null || { echo "xorriso is missing: install the Debian package xorriso" >&2; exit 2; }
mib=${COPY_MIB:-600}
runs=${RUNS:-3}
base="${BENCH_DIR:-/tmp}"
# The files, the source image, two disc images of the bus (CD slots are 2,352 bytes),
# the copy's working image and the dd copy.
need_kib=$(( mib * 7 * 1024 + 262144 ))
free_kib=$(df -Pk "$base" | awk 'NR==2 {print $4}')
if (( free_kib < need_kib )); then
  echo "not enough space in $base: $((need_kib / 1024)) MiB needed, $((free_kib / 1024)) MiB free" >&2
  exit 2
fi
work="$(mktemp -d "$base/vantor-copybench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export VANTOR_TRANSPORT=library VANTOR_VBUS_DIR="$work/bus"

echo "Generating a CD image of $mib MiB in $work ..."
mkdir -p "$work/src" "$work/temp"
python3 - "$work/src" "$mib" <<'PY'
import os, sys
root, mib = sys.argv[1], int(sys.argv[2])
left, i = mib * 1024 * 1024, 0
block = os.urandom(1 << 20)
while left > 0:
    size = min(left, 64 << 20) - (i * 4099 % 2048)
    with open(os.path.join(root, "f%03d.bin" % i), "wb") as f:
        n = size
        while n > 0:
            f.write(block[: min(n, len(block))])
            n -= len(block)
    left -= size
    i += 1
PY
xorriso -as mkisofs -quiet -R -J -V BENCH -o "$work/source.iso" "$work/src" 2>/dev/null
rm -rf "$work/src"

now() { python3 -c 'import time; print(time.monotonic())'; }

fresh_bus() { # the source disc in vsr0, a blank CD-R in vsr1
  rm -rf "$VANTOR_VBUS_DIR"
  "$cli" vbus list >/dev/null
  "$cli" vbus remove 0:0:0 >/dev/null
  "$cli" vbus add-writer --address 0:0:0 --set close-ms=0 >/dev/null
  "$cli" vbus add-writer --address 0:1:0 --set close-ms=0 >/dev/null
  "$cli" vbus insert -d 0:0:0 --kind cd-r80 --state closed --from "$work/source.iso" >/dev/null
  "$cli" vbus insert -d 0:1:0 --kind cd-r80 >/dev/null
}

copy_once() {
  fresh_bus
  sync
  local t0 t1
  t0=$(now)
  "$cli" copy --from vsr0 --to vsr1 --exact --temp "$work/temp" </dev/null >/dev/null
  t1=$(now)
  "$cli" vbus list | grep -q "0:1:0.*1 closed session" || { echo "the copy did not close its session" >&2; exit 1; }
  python3 -c "print(f'{$t1 - $t0:.3f}')"
}

peer_once() {
  fresh_bus
  "$cli" vbus export -d 0:0:0 -o "$work/exported.iso" >/dev/null
  sync
  local t0 t1
  t0=$(now)
  dd if="$work/exported.iso" of="$work/read.iso" bs=1M status=none
  "$cli" burn-image -d vsr1 "$work/read.iso" </dev/null >/dev/null
  t1=$(now)
  rm -f "$work/exported.iso" "$work/read.iso"
  python3 -c "print(f'{$t1 - $t0:.3f}')"
}

best() { printf '%s\n' "$@" | sort -g | head -1; }

copies=() peers=()
for ((r = 0; r < runs; r++)); do
  peers+=("$(peer_once)")
  copies+=("$(copy_once)")
done
copy=$(best "${copies[@]}")
peer=$(best "${peers[@]}")

echo
printf '%-44s %8s s   (runs: %s)\n' "vantor-cli copy --exact (vsr0 -> vsr1)" "$copy" "${copies[*]}"
printf '%-44s %8s s   (runs: %s)\n' "dd of the exported image + burn-image" "$peer" "${peers[*]}"
python3 -c "print(f'copy time / (dd + burn-image) time = {$copy / $peer:.2f}')"
