#!/usr/bin/env bash
# Compares "vantor-cli iso build --no-rock-ridge" with "xorriso -as mkisofs -J" and
# "genisoimage -J" on
#   (a) about 1.5 GiB of large files, and
#   (b) 100,000 small files in 2,000 folders,
# and, on the large tree, with a plain copy of the same bytes (cat into one file); then
#   (c) the small tree with Rock Ridge: "vantor-cli iso build" (Rock Ridge is its default)
#       against "xorriso -as mkisofs -R -J -joliet-long" and "genisoimage -R -J";
#   (d) the small tree with a UDF tree as well: "vantor-cli iso build --udf" against
#       xorriso's default (it writes no UDF) and "genisoimage -R -J -udf", and against our
#       own build of (c) without UDF.
# Prints wall times, peak memory and the ratios. Trees and images live in a temporary
# folder (BENCH_DIR, default /tmp) that is removed at the end. Not a test: no timing is
# asserted anywhere.
#
#   bench/datadisc/iso_build_bench.sh [path/to/vantor-cli]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cli="${1:-$here/../../build/default/src/cli/vantor-cli}"
[[ -x "$cli" ]] || { echo "vantor-cli not found at $cli (build it or pass its path)" >&2; exit 2; }
for tool in xorriso genisoimage python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done
large_mib=${LARGE_MIB:-1536}
small_files=${SMALL_FILES:-100000}
small_dirs=${SMALL_DIRS:-2000}
runs=${RUNS:-3}

base="${BENCH_DIR:-/tmp}"
need_kib=$(( (large_mib * 2 + 1024) * 1024 ))
free_kib=$(df -Pk "$base" | awk 'NR==2 {print $4}')
if (( free_kib < need_kib )); then
  echo "not enough space in $base: $((need_kib / 1024)) MiB needed, $((free_kib / 1024)) MiB free" >&2
  exit 2
fi
work="$(mktemp -d "$base/vantor-isobench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "Generating trees in $work ..."
mkdir -p "$work/large" "$work/small"
python3 - "$work" "$large_mib" "$small_files" "$small_dirs" <<'PY'
import os, random, sys
work, large_mib, files, dirs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rnd = random.Random(1)
# Large tree: files of 192 MiB and one odd-sized rest, incompressible content.
chunk = os.urandom(1 << 20)
left, i = large_mib, 0
while left > 0:
    mib = min(192, left)
    with open(os.path.join(work, "large", f"video-{i:02d}.bin"), "wb") as f:
        for k in range(mib):
            f.write(chunk[k % 7:] + chunk[:k % 7])
        f.write(chunk[: 1234 * (i + 1)])
    left -= mib
    i += 1
# Small tree: 2,000 folders in a few levels, files of 200 bytes to 8 KiB.
blob = os.urandom(1 << 16)
per = files // dirs
for d in range(dirs):
    path = os.path.join(work, "small", f"group{d // 100:02d}", f"set{d // 10:03d}", f"folder{d:04d}")
    os.makedirs(path, exist_ok=True)
    for n in range(per):
        size = rnd.randint(200, 8192)
        off = rnd.randint(0, len(blob) - size)
        with open(os.path.join(path, f"document-{n:03d}.txt"), "wb") as f:
            f.write(blob[off:off + size])
PY
sync

# best_of CMD...: runs a command $runs times; prints "seconds maxrss_kib" of the fastest run.
best_of() {
  local best="" mem=""
  for ((r = 0; r < runs; r++)); do
    rm -f "$work/out.iso"
    /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || {
      echo "failed: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
    read -r t m < "$work/time.txt"
    if [[ -z "$best" ]] || awk "BEGIN {exit !($t < $best)}"; then best=$t; mem=$m; fi
  done
  rm -f "$work/out.iso"
  echo "$best $mem"
}

ratio() { awk "BEGIN {printf \"%.2f\", $1 / ($2 > 0 ? $2 : 0.001)}"; }

# The command lines the report names (set before each report).
vlabel="vantor-cli iso build --no-rock-ridge" xlabel="xorriso -as mkisofs -J" glabel="genisoimage -J"

report() { # tree vantor xorriso genisoimage [copy]
  local name=$1 v=($2) x=($3) g=($4)
  printf "\n%s\n" "$name"
  printf "  %-40s %8.2f s %9d KiB\n" "$vlabel" "${v[0]}" "${v[1]}"
  printf "  %-40s %8.2f s %9d KiB\n" "$xlabel" "${x[0]}" "${x[1]}"
  printf "  %-40s %8.2f s %9d KiB\n" "$glabel" "${g[0]}" "${g[1]}"
  if [[ -n "${5:-}" ]]; then
    local c=($5)
    printf "  %-40s %8.2f s %9d KiB\n" "plain copy (cat)" "${c[0]}" "${c[1]}"
  fi
  printf "  time ratio vantor/xorriso     = %s\n" "$(ratio "${v[0]}" "${x[0]}")"
  printf "  time ratio vantor/genisoimage = %s\n" "$(ratio "${v[0]}" "${g[0]}")"
  [[ -n "${5:-}" ]] && printf "  time ratio vantor/plain copy  = %s\n" "$(ratio "${v[0]}" "${c[0]}")"
  return 0
}

# Warm the page cache so every contender reads from memory alike.
cat "$work"/large/* > /dev/null
find "$work/small" -type f -exec cat {} + > /dev/null

echo "Large tree: $(du -sh "$work/large" | cut -f1), small tree: $small_files files in $small_dirs folders"
lv=$(best_of "$cli" iso build --no-rock-ridge -o "$work/out.iso" "$work/large")
lx=$(best_of xorriso -as mkisofs -J -quiet -o "$work/out.iso" "$work/large")
lg=$(best_of genisoimage -J -quiet -o "$work/out.iso" "$work/large")
lc=$(best_of sh -c "cat '$work'/large/* > '$work/out.iso'")
report "(a) large files" "$lv" "$lx" "$lg" "$lc"

sv=$(best_of "$cli" iso build --no-rock-ridge -o "$work/out.iso" "$work/small")
sx=$(best_of xorriso -as mkisofs -J -quiet -o "$work/out.iso" "$work/small")
sg=$(best_of genisoimage -J -quiet -o "$work/out.iso" "$work/small")
report "(b) small files" "$sv" "$sx" "$sg"

rv=$(best_of "$cli" iso build -o "$work/out.iso" "$work/small")
rx=$(best_of xorriso -as mkisofs -R -J -joliet-long -quiet -o "$work/out.iso" "$work/small")
rg=$(best_of genisoimage -R -J -quiet -o "$work/out.iso" "$work/small")
vlabel="vantor-cli iso build (Rock Ridge)" xlabel="xorriso -as mkisofs -R -J -joliet-long"
glabel="genisoimage -R -J"
report "(c) small files, Rock Ridge" "$rv" "$rx" "$rg"

uv=$(best_of "$cli" iso build --udf -o "$work/out.iso" "$work/small")
ug=$(best_of genisoimage -R -J -udf -quiet -o "$work/out.iso" "$work/small")
vlabel="vantor-cli iso build --udf" xlabel="xorriso -as mkisofs -R -J -joliet-long" glabel="genisoimage -R -J -udf"
report "(d) small files, Rock Ridge and UDF" "$uv" "$rx" "$ug"
printf "  time ratio with/without UDF   = %s\n" "$(ratio "$(echo "$uv" | cut -d' ' -f1)" "$(echo "$rv" | cut -d' ' -f1)")"
