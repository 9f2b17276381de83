#!/usr/bin/env bash
# One VM test: vantor-cli against optical drives of one kind under a real Linux kernel.
# Usage: vm_test.sh KIND CLI WORK
#   KIND  virtio, ide or ahci: three drives (a pressed single-session disc, the
#         multisession disc burnt by our own pipeline on the virtual bus, an empty drive);
#         none: a machine without optical drives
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

cp "$here/drive_checks.sh" "$work/drive_checks.sh"
cat > "$work/checks.sh" << EOF
exec /bin/bash "$work/drive_checks.sh" "$cli" "$work"
EOF
exec "$here/vm_run.sh" --drive "$kind:$work/single.iso" --drive "$kind:$work/multi.iso" --drive "$kind:empty" \
  "$work/checks.sh"
