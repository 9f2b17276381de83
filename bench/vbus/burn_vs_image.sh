#!/usr/bin/env bash
# An unpaced burn of about 1 GiB of files to the virtual writer (a DVD+R) against building
# the same files into an image file with "vantor-cli iso build", both in this run. The burn
# builds the same image on the fly, so the ratio shows what the virtual writer adds per
# WRITE: its image file and the state it keeps between processes. Prints the wall times
# and the speed of the burn as a fraction of the image build's (1.00: as fast).
# Each is run RUNS times (default 3: the first burn often waits for the page cache) and the
# fastest counts; the sources are read once before, so both find them in the page cache,
# and the disk is synced before each run (not after: both write the same bytes, which the
# disk takes later alike).
# Everything lives in a temporary folder (BENCH_DIR, default /tmp), removed at the end.
# Not a test: no timing is asserted anywhere.
#
#   bench/vbus/burn_vs_image.sh [path/to/vantor-cli]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cli="${1:-$here/../../build/default/src/cli/vantor-cli}"
[[ -x "$cli" ]] || { echo "vantor-cli not found at $cli (build it or pass its path)" >&2; exit 2; }
mib=${BURN_MIB:-1024}
runs=${RUNS:-3}
base="${BENCH_DIR:-/tmp}"
need_kib=$(( mib * 2 * 1024 + 262144 ))
free_kib=$(df -Pk "$base" | awk 'NR==2 {print $4}')
if (( free_kib < need_kib )); then
  echo "not enough space in $base: $((need_kib / 1024)) MiB needed, $((free_kib / 1024)) MiB free" >&2
  exit 2
fi
work="$(mktemp -d "$base/vantor-vbusbench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export VANTOR_VBUS_DIR="$work/bus"

echo "Generating $mib MiB of files in $work/src ..."
mkdir -p "$work/src"
python3 - "$work/src" "$mib" <<'PY'
import os, sys
root, mib = sys.argv[1], int(sys.argv[2])
left, i = mib * 1024 * 1024, 0
block = os.urandom(1 << 20)
while left > 0:
    size = min(left, 128 << 20) - (i * 4099 % 2048)
    with open(os.path.join(root, "f%03d.bin" % i), "wb") as f:
        n = size
        while n > 0:
            f.write(block[: min(n, len(block))])
            n -= len(block)
    left -= size
    i += 1
PY
cat "$work"/src/* > /dev/null

now() { python3 -c 'import time; print(time.monotonic())'; }

burn_once() { # a fresh bus with a blank DVD+R, then the burn
  rm -rf "$VANTOR_VBUS_DIR"
  "$cli" vbus list >/dev/null
  "$cli" vbus remove 0:0:0 >/dev/null
  "$cli" vbus add-writer --address 0:0:0 --set close-ms=0 >/dev/null
  "$cli" vbus insert --kind dvd+r >/dev/null
  sync
  local t0 t1
  t0=$(now)
  "$cli" burn --no-import "$work/src" </dev/null >/dev/null
  t1=$(now)
  "$cli" vbus list | grep -q "1 closed session" || { echo "the burn did not close its session" >&2; exit 1; }
  rm -rf "$VANTOR_VBUS_DIR"
  python3 -c "print(f'{$t1 - $t0:.3f}')"
}

image_once() {
  sync
  local t0 t1
  t0=$(now)
  "$cli" iso build -o "$work/image.iso" "$work/src" >/dev/null
  t1=$(now)
  rm -f "$work/image.iso"
  python3 -c "print(f'{$t1 - $t0:.3f}')"
}

best() { printf '%s\n' "$@" | sort -g | head -1; }

burns=() images=()
for ((r = 0; r < runs; r++)); do
  images+=("$(image_once)")
  burns+=("$(burn_once)")
done
burn=$(best "${burns[@]}")
image=$(best "${images[@]}")

echo
printf '%-38s %8s s   (runs: %s)\n' "unpaced burn to the virtual writer" "$burn" "${burns[*]}"
printf '%-38s %8s s   (runs: %s)\n' "image file (vantor-cli iso build)" "$image" "${images[*]}"
python3 -c "print(f'burn speed / image build speed = {$image / $burn:.2f}   (burn time / image time = {$burn / $image:.2f})')"
