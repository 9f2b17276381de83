#!/usr/bin/env bash
# Burns about 1 GiB of files to the virtual writer and compares it with building the same
# volume into an image file and with a plain copy of the bytes (cat into one file); prints
# the wall times and the ratios. Then burns the same files again with the drive paced at
# 16X DVD speed (22,160 KB/s) and an 8 MB read-ahead cache, after dropping the page cache
# when allowed (so the sources come from the disk), and reports whether the drive buffer
# ever ran empty (the virtual writer counts underruns).
# Everything lives in a temporary folder (BENCH_DIR, default /tmp), removed at the end.
# Not a test: no timing is asserted anywhere.
#
#   bench/datadisc/burn_bench.sh [path/to/vantor-cli]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cli="${1:-$here/../../build/default/src/cli/vantor-cli}"
[[ -x "$cli" ]] || { echo "vantor-cli not found at $cli (build it or pass its path)" >&2; exit 2; }
mib=${BURN_MIB:-1024}
base="${BENCH_DIR:-/tmp}"
need_kib=$(( mib * 3 * 1024 + 262144 ))
free_kib=$(df -Pk "$base" | awk 'NR==2 {print $4}')
if (( free_kib < need_kib )); then
  echo "not enough space in $base: $((need_kib / 1024)) MiB needed, $((free_kib / 1024)) MiB free" >&2
  exit 2
fi
work="$(mktemp -d "$base/vantor-burnbench.XXXXXX")"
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
    size = min(left, 96 << 20) - (i * 4099 % 2048)
    d = os.path.join(root, "d%02d" % (i % 4))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%03d.bin" % i), "wb") as f:
        n = size
        while n > 0:
            f.write(block[: min(n, len(block))])
            n -= len(block)
    left -= size
    i += 1
PY

seconds() { python3 -c 'import time; print(time.monotonic())'; }
elapsed() { python3 -c "print(f'{$2 - $1:.2f}')"; }

writer() { # a fresh bus: one writer at 0:0:0 with the given options, a blank DVD+R in it
  rm -rf "$VANTOR_VBUS_DIR"
  "$cli" vbus list >/dev/null
  "$cli" vbus remove 0:0:0 >/dev/null
  "$cli" vbus add-writer --address 0:0:0 --set close-ms=0 "$@" >/dev/null
  "$cli" vbus insert --kind dvd+r >/dev/null
}

writer
t0=$(seconds); "$cli" burn --no-import "$work/src" </dev/null >/dev/null; t1=$(seconds)
burn=$(elapsed "$t0" "$t1")
rm -rf "$VANTOR_VBUS_DIR"

t0=$(seconds); "$cli" iso build -o "$work/image.iso" "$work/src" >/dev/null; t1=$(seconds)
image=$(elapsed "$t0" "$t1")
rm -f "$work/image.iso"

t0=$(seconds); find "$work/src" -type f -print0 | sort -z | xargs -0 cat > "$work/copy.bin"; sync "$work/copy.bin"; t1=$(seconds)
copy=$(elapsed "$t0" "$t1")
rm -f "$work/copy.bin"

echo
printf '%-34s %8s s\n' "burn to the virtual writer" "$burn" "image file (iso build)" "$image" "plain copy (cat)" "$copy"
python3 -c "print(f'burn / image = {$burn / $image:.2f}   burn / copy = {$burn / $copy:.2f}')"

echo
echo "Paced burn: 16X DVD (22,160 KB/s), 8 MB cache, underrun protection on ..."
writer --set realtime=1 --set dvd-write-speeds=22160
dropped="no (not allowed, or DROP_CACHES=0: the sources may come from the page cache)"
if [[ "${DROP_CACHES:-1}" != 0 ]] && sync && echo 3 2>/dev/null > /proc/sys/vm/drop_caches; then dropped="yes"; fi
# Run on a pseudo-terminal so that the progress line (program buffer fill) can be read.
t0=$(seconds)
if command -v script >/dev/null; then
  script -qfec "'$cli' burn --no-import --cache 8 '$work/src'" /dev/null </dev/null > "$work/progress.txt"
else
  "$cli" burn --no-import --cache 8 "$work/src" </dev/null > "$work/progress.txt"
fi
t1=$(seconds)
python3 - "$work/progress.txt" <<'PY'
import re, sys
fills = [int(m) for m in re.findall(rb"buffer (\d+) %", open(sys.argv[1], "rb").read())]
fills = fills[4:-4] or fills  # leave out the start and the end of the track
if fills:
    print(f"program buffer (read-ahead) fill while writing: min {min(fills)} %, mean {sum(fills) / len(fills):.0f} %, {len(fills)} samples")
PY
line=$("$cli" vbus list | head -1)
echo "page cache dropped first: $dropped"
echo "time: $(elapsed "$t0" "$t1") s (at 22,160 KB/s the data alone take $(python3 -c "print(f'{$mib * 1048576 / 22160000:.1f}')") s)"
echo "disc: ${line#*1.00  }"
if [[ "$line" == *underrun* ]]; then echo "RESULT: the drive buffer ran empty"; else echo "RESULT: the drive buffer never ran empty"; fi
