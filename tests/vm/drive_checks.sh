#!/bin/bash
# Runs inside the virtual machine (see vm_run.sh): vantor-cli against the kernel's optical
# drives. The first drive holds the single-session disc, the second the multisession disc
# burnt on the virtual bus, the third is empty; at the end QEMU's monitor puts our UDF bridge
# image into it and takes it out again while `vantor-cli watch` runs. Prints every command's output and a FAIL
# line for each check that does not hold; exits 1 when any failed.
# Usage: drive_checks.sh CLI WORK   (WORK holds the images' sources, see vm_test.sh)
set -u
cli=$1
work=$2
failed=0
read -r -a names <<< "$VM_DRIVES"
read -r -a addresses <<< "$VM_ADDRESSES"
fail() {
  echo "FAIL: $*"
  failed=1
}
# Runs vantor-cli, shows its output and keeps it in $out and its status in $rc.
run() {
  out=$(timeout 120 "$cli" "$@" 2>&1)
  rc=$?
  echo "\$ vantor-cli $*  [exit $rc]"
  echo "$out"
}
has() { grep -qF -- "$1" <<< "$out" || fail "'$2' lacks \"$1\""; }
field() { sed -n "s/^$1: *//p" <<< "$out" | head -1; }

[ ${#names[@]} -eq 3 ] || {
  echo "FAIL: three drives expected, the kernel shows: ${names[*]:-none}"
  exit 1
}
single=${names[0]}
multi=${names[1]}
empty=${names[2]}
single_blocks=$(cat "$work/single.blocks")

# The drives by their kernel names, with the addresses SCSI_IOCTL_GET_IDLUN gives (host,
# target, LUN; the channel is 0 on these adapters).
run drives
[ $rc -eq 0 ] || fail "drives exit $rc"
for i in 0 1 2; do
  IFS=: read -r host channel target lun <<< "${addresses[$i]}"
  [ "$channel" = 0 ] || fail "channel $channel of ${names[$i]}"
  has "$host:$target:$lun,${names[$i]}: QEMU" drives
done
grep -q "vsr" <<< "$out" && fail "the virtual bus was listed beside real drives"

# The pressed single-session disc.
run info -d "$single"
[ $rc -eq 0 ] || fail "info exit $rc"
has "Transport:       KSASPI32" info
[ "$(field Disc)" = CD-ROM ] || fail "info disc: $(field Disc)"
[ "$(field State)" = "Disc Closed/Finalized" ] || fail "info state: $(field State)"
[ "$(field Sessions)" = 1 ] || fail "info sessions: $(field Sessions)"
case $(field Reads) in *CD-R*DVD*) ;; *) fail "info reads: $(field Reads)" ;; esac
[ "$(field Writes)" = none ] || fail "info writes: $(field Writes)"
[[ $(field Used) == "$single_blocks blocks "* ]] || fail "info used: $(field Used), not $single_blocks"
[[ $(field Total) == "$single_blocks blocks "* ]] || fail "info total: $(field Total), not $single_blocks"
[[ $(field Free) == "0 blocks "* ]] || fail "info free: $(field Free)"

run sessions -d "$single"
[ $rc -eq 0 ] || fail "sessions exit $rc"
has "Used Space  : " sessions
has "Sessions : 1" sessions
has "  001           0 " sessions

run ls -d "$single"
[ $rc -eq 0 ] || fail "ls exit $rc"
has "hello.txt" ls
has "sub/" ls
run ls -d "$single" sub
has "noise.bin" "ls sub"

mkdir -p "$TMPDIR"/out
run extract -d "$single" sub/noise.bin "$TMPDIR"/out/noise.bin
[ $rc -eq 0 ] || fail "extract exit $rc"
cmp -s "$TMPDIR"/out/noise.bin "$work/single/sub/noise.bin" || fail "the extracted file differs"

# The multisession disc of our own burner: the emulated drive presents the exported image
# as one pressed track, so the first session's tree is what it shows.
run sessions -d "$multi"
[ $rc -eq 0 ] || fail "sessions (multisession image) exit $rc"
has "  001           0 " "sessions (multisession image)"
run ls -d "$multi"
[ $rc -eq 0 ] || fail "ls (multisession image) exit $rc"
has "first.txt" "ls (multisession image)"
run extract -d "$multi" first.txt "$TMPDIR"/out/first.txt
[ $rc -eq 0 ] || fail "extract (multisession image) exit $rc"
cmp -s "$TMPDIR"/out/first.txt "$work/multi/one/first.txt" || fail "the file of the multisession image differs"

# Tray out and in again.
run eject -d "$single"
[ $rc -eq 0 ] || fail "eject exit $rc"
has "EJECT MEDIUM COMMAND DONE." eject
run info -d "$single"
has "MEDIUM NOT PRESENT" "info after eject"
run load -d "$single"
[ $rc -eq 0 ] || fail "load exit $rc"
has "LOAD MEDIUM COMMAND DONE." load
run info -d "$single"
[ "$(field Sessions)" = 1 ] || fail "info after load: sessions $(field Sessions)"

# The empty drive: clear answers, no hang.
run info -d "$empty"
[ $rc -eq 0 ] || fail "info (empty) exit $rc"
[[ $(field Disc) == "none ("*"MEDIUM NOT PRESENT"* ]] || fail "info (empty) disc: $(field Disc)"
run sessions -d "$empty"
[ $rc -eq 1 ] || fail "sessions (empty) exit $rc"
has "Error getting session information" "sessions (empty)"
run ls -d "$empty"
[ $rc -eq 1 ] || fail "ls (empty) exit $rc"
has "MEDIUM NOT PRESENT" "ls (empty)"
run extract -d "$empty" hello.txt "$TMPDIR"/out/x
[ $rc -eq 1 ] || fail "extract (empty) exit $rc"
has "MEDIUM NOT PRESENT" "extract (empty)"
run eject -d "$empty"
[ $rc -eq 0 ] || fail "eject (empty) exit $rc"
run load -d "$empty"
[ $rc -eq 0 ] || fail "load (empty) exit $rc"

# A drive name the machine does not have.
run info -d sr9
[ $rc -ne 0 ] || fail "info of a missing drive succeeded"

# Media changed through QEMU's monitor (the third drive is cd2 there) while watch runs: the
# kernel's events come through (no udevd runs here), and the bridge image mounts with the
# kernel's own udf and iso9660 drivers, each tree equal to the source.
wait_for() { # FILE REGEX: up to two minutes (an emulated machine is slow)
  for _ in $(seq 600); do
    grep -Eq -- "$2" "$1" 2> /dev/null && return 0
    sleep 0.2
  done
  return 1
}
"$cli" watch > "$TMPDIR/watch.out" 2> "$TMPDIR/watch.err" &
watcher=$!
wait_for "$TMPDIR/watch.err" "watching" || fail "watch did not start"
cat "$TMPDIR/watch.err"
echo "VMRUN-MONITOR change cd2 $work/udf.iso raw read-only"
wait_for "$TMPDIR/watch.out" "^$empty: disc inserted\$" || fail "watch did not see the disc put in"
for type in udf iso9660; do
  mnt=$TMPDIR/mnt-$type
  mkdir -p "$mnt"
  if mount -t $type -o ro "/dev/$empty" "$mnt"; then
    echo "\$ mount -t $type: $(grep " $mnt " /proc/mounts)"
    /bin/bash "$work/tree_manifest.sh" "$mnt" > "$TMPDIR/$type.manifest"
    # Links stored as links are Rock Ridge's alone: the UDF tree leaves them out.
    if [ $type = udf ]; then
      grep -v '^link ' "$work/udf.manifest" > "$TMPDIR/expected.manifest"
    else
      cp "$work/udf.manifest" "$TMPDIR/expected.manifest"
    fi
    diff "$TMPDIR/expected.manifest" "$TMPDIR/$type.manifest" || fail "the $type tree differs from its source"
    umount "$mnt"
  else
    fail "mount -t $type of the bridge image"
  fi
done
echo "VMRUN-MONITOR eject -f cd2"
wait_for "$TMPDIR/watch.out" "^$empty: disc ejected\$" || fail "watch did not see the disc taken out"
kill $watcher
echo "\$ vantor-cli watch"
cat "$TMPDIR/watch.out"

exit $failed
