#!/usr/bin/env bash
# One VM test: vantor-cli against optical drives of one kind under a real Linux kernel.
# Usage: vm_test.sh KIND CLI WORK
#   KIND  virtio, ide or ahci: three drives (a pressed single-session disc, the
#         multisession disc burnt by our own pipeline on the virtual bus, an empty drive
#         that is given our own ISO 9660 / UDF bridge image through QEMU's monitor while
#         `vantor-cli watch` runs); none: a machine without optical drives
#   CLI   the vantor-cli to try; WORK a scratch folder the guest can read
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
kind=$1
cli=$(realpath "$2")
work=$3
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")

if [ "$kind" = none ]; then
  cat > "$work/checks.sh" << EOF
set -u
failed=0
out=\$(timeout 60 "$cli" drives 2>&1); echo "\$out"
grep -q "[0-9],sr[0-9]" <<< "\$out" && { echo "FAIL: a kernel drive listed"; failed=1; }
# Without a drive the virtual bus is the transport, with its default writer.
grep -q "0:0:0,vsr0: VANTOR" <<< "\$out" || { echo "FAIL: no virtual writer"; failed=1; }
out=\$(timeout 60 "$cli" info -d sr0 2>&1); rc=\$?; echo "\$out"
[ \$rc -ne 0 ] || { echo "FAIL: info of sr0 succeeded"; failed=1; }
exit \$failed
EOF
  exec "$here/vm_run.sh" "$work/checks.sh"
fi

command -v xorriso > /dev/null || {
  echo "xorriso is missing (Debian package xorriso)" >&2
  exit 1
}

# A pressed disc made by a peer.
mkdir -p "$work/single/sub"
echo "hello from a real kernel" > "$work/single/hello.txt"
head -c 300000 /dev/urandom > "$work/single/sub/noise.bin"
xorriso -as mkisofs -quiet -J -r -V SINGLE -o "$work/single.iso" "$work/single" 2> /dev/null
echo $(($(stat -c %s "$work/single.iso") / 2048)) > "$work/single.blocks"

# Two sessions burnt onto a CD-R of the virtual bus, exported as a whole-disc image.
mkdir -p "$work/multi/one" "$work/multi/two"
echo "the first session" > "$work/multi/one/first.txt"
head -c 100000 /dev/urandom > "$work/multi/two/second.bin"
(
  export VANTOR_VBUS_DIR="$work/bus" VANTOR_TRANSPORT=library
  "$cli" vbus insert --kind cd-r80 > /dev/null
  "$cli" burn --volume ONE "$work/multi/one" > /dev/null
  "$cli" burn --volume TWO "$work/multi/two" > /dev/null
  "$cli" vbus export -o "$work/multi.iso" > /dev/null
)

# An ISO 9660 / UDF bridge of our own over a small tree: a Unicode name, a hidden file, a
# link, modes, times and sizes at the 2 KiB block boundaries. Its manifest is what the
# guest's kernel must show in both trees.
tree="$work/udf"
mkdir -p "$tree/sub/deeper" "$tree/Ünïcödé 日本語"
printf 'grüße\n' > "$tree/Ünïcödé 日本語/Grüße – ½.txt"
printf 'not shown by ls\n' > "$tree/.hidden"
for size in 0 1 2047 2048 2049 4095 4096 4097 65537; do
  head -c $size /dev/urandom > "$tree/sub/size-$size.bin"
done
printf '#!/bin/sh\necho run\n' > "$tree/sub/deeper/tool.sh"
chmod 755 "$tree/sub/deeper/tool.sh"
chmod 600 "$tree/sub/size-1.bin"
ln -s "../Ünïcödé 日本語/Grüße – ½.txt" "$tree/sub/link"
find "$tree" -exec touch -h -d "2024-02-29 12:34:56 UTC" {} +
touch -d "1999-12-31 23:59:58 UTC" "$tree/sub/size-2048.bin"
"$cli" iso build --udf --store-links --volume BRIDGE -o "$work/udf.iso" "$tree" > /dev/null
"$here/tree_manifest.sh" "$tree" > "$work/udf.manifest"

cp "$here/drive_checks.sh" "$here/tree_manifest.sh" "$work/"
# Emulation on a busy machine is slow: the checks may take minutes (the test's own limit is 10).
export VANTOR_VM_TIMEOUT=${VANTOR_VM_TIMEOUT:-540}
cat > "$work/checks.sh" << EOF
exec /bin/bash "$work/drive_checks.sh" "$cli" "$work"
EOF
exec "$here/vm_run.sh" --drive "$kind:$work/single.iso" --drive "$kind:$work/multi.iso" --drive "$kind:empty" \
  "$work/checks.sh"
