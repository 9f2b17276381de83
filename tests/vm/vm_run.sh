#!/usr/bin/env bash
# Boots a throwaway virtual machine with a real Linux kernel and emulated optical drives,
# runs a shell script in it and prints what the script printed; exits with the script's
# status. The guest sees this machine's root folder read-only (virtio-9p) and runs the
# script chrooted there, so the programs under test run as they are, with their own
# libraries. The host's folders stay visible as they are (a build under /tmp included); the
# guest writes only below /run/vm, a folder of its own.
#
# Usage: vm_run.sh [--drive KIND:MEDIUM]... SCRIPT
#   KIND    virtio (a SCSI CD on virtio-scsi), ide (an ATAPI drive on the PIIX IDE
#           controller) or ahci (an ATAPI drive on an AHCI port); one kind per machine
#   MEDIUM  an image file (the drive presents it as a pressed disc) or "empty"
# In the script, VM_DRIVES holds the drives' kernel names in the order given, and
# VM_ADDRESSES their host:channel:target:lun addresses. The drives' QEMU ids are cd0, cd1 and
# so on. A line "VMRUN-MONITOR eject -f cd2" or "VMRUN-MONITOR change cd2 FILE raw read-only"
# printed by the script goes to QEMU's monitor (only eject and change), so that the script
# can have its media changed as a user would; it sees the change when it happens.
#
# Environment: VANTOR_VM_CACHE (the kernel's cache folder), VANTOR_VM_TIMEOUT (seconds for
# the whole run, default 300), VANTOR_VM_KEEP=1 keeps the run folder (console log).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

drives=()
while [ $# -gt 1 ]; do
  case $1 in
  --drive)
    drives+=("$2")
    shift 2
    ;;
  *)
    echo "vm_run: unknown option $1" >&2
    exit 2
    ;;
  esac
done
[ $# -eq 1 ] || {
  echo "usage: vm_run.sh [--drive KIND:MEDIUM]... SCRIPT" >&2
  exit 2
}
script=$(realpath "$1")

for tool in qemu-system-x86_64 busybox; do
  command -v "$tool" > /dev/null || {
    echo "vm_run: $tool is missing (Debian packages qemu-system-x86, busybox-static)" >&2
    exit 1
  }
done

kernel=$("$here/vm_kernel.sh")
run=$(mktemp -d "${TMPDIR:-/tmp}/vantor-vm.XXXXXX")
forwarder=""
cleanup() {
  [ -z "$forwarder" ] || kill "$forwarder" 2> /dev/null || true
  [ "${VANTOR_VM_KEEP:-0}" = 1 ] || rm -rf "$run"
}
trap cleanup EXIT

# The machine and its drives.
machine=pc
kind=""
args=()
index=0
for d in "${drives[@]}"; do
  k=${d%%:*}
  medium=${d#*:}
  [ -z "$kind" ] || [ "$kind" = "$k" ] || {
    echo "vm_run: one kind of drive per machine" >&2
    exit 2
  }
  kind=$k
  drive="if=none,id=cd$index,media=cdrom"
  if [ "$medium" != empty ]; then
    [ -f "$medium" ] || {
      echo "vm_run: no image $medium" >&2
      exit 2
    }
    drive+=",file=$(realpath "$medium"),format=raw,readonly=on"
  fi
  args+=(-drive "$drive")
  case $kind in
  virtio)
    [ $index -gt 0 ] || args+=(-device virtio-scsi-pci,id=vscsi)
    args+=(-device "scsi-cd,drive=cd$index,bus=vscsi.0,channel=0,scsi-id=$index,lun=0")
    ;;
  ide)
    args+=(-device "ide-cd,drive=cd$index,bus=ide.$((index / 2)),unit=$((index % 2))")
    ;;
  ahci)
    machine=q35
    args+=(-device "ide-cd,drive=cd$index,bus=ide.$index")
    ;;
  *)
    echo "vm_run: unknown drive kind $kind" >&2
    exit 2
    ;;
  esac
  index=$((index + 1))
done

# The initramfs: busybox, the modules and a small init that mounts the host's root, waits
# for the drives and runs the script.
root=$run/initramfs
mkdir -p "$root/bin" "$root/modules" "$root/proc" "$root/sys" "$root/dev" "$root/host"
cp "$(command -v busybox)" "$root/bin/busybox"
cp "$kernel"/modules/*.ko "$root/modules/"
cp "$kernel/modules.order" "$root/modules.order"
cp "$script" "$root/script.sh"
cat > "$root/init" << EOF
#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in \$(cat /modules.order); do insmod /modules/\$m.ko 2> /dev/null; done
stty -F /dev/ttyS1 raw -echo
exec > /dev/ttyS1 2>&1
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose host /host || echo "VMRUN: no host folder"
# Drives appear asynchronously, after their controller's driver is loaded.
wanted=$index
for i in \$(seq 1 300); do
  [ \$(ls -d /sys/class/block/sr* 2> /dev/null | wc -l) -ge \$wanted ] && break
  sleep 0.1
done
names=""
addresses=""
for a in \$(for b in /sys/class/block/sr*; do [ -e "\$b" ] && basename "\$(readlink "\$b/device")"; done |
            sort -t: -n -k1,1 -k2,2 -k3,3 -k4,4); do
  for b in /sys/class/block/sr*; do
    [ "\$(basename "\$(readlink "\$b/device")")" = "\$a" ] && names="\$names \$(basename "\$b")"
  done
  addresses="\$addresses \$a"
done
mount -t proc proc /host/proc
mount -t sysfs sys /host/sys
mount -t devtmpfs dev /host/dev
mount -t tmpfs vm /host/run
mkdir -p /host/run/vm
cp /script.sh /host/run/vm/script.sh
echo VMRUN-BEGIN
TMPDIR=/run/vm HOME=/run/vm/home XDG_CONFIG_HOME=/run/vm/home/.config XDG_CACHE_HOME=/run/vm/home/.cache \
  XDG_DATA_HOME=/run/vm/home/.local/share \
  VM_DRIVES="\${names# }" VM_ADDRESSES="\${addresses# }" PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
  chroot /host /bin/bash -c 'mkdir -p "\$HOME" && cd /run/vm && exec /bin/bash /run/vm/script.sh'
echo "VMRUN-EXIT \$?"
sync
poweroff -f
EOF
chmod +x "$root/init"
(cd "$root" && find . | busybox cpio -o -H newc 2> /dev/null) > "$run/initramfs.cpio"

# The guest holds the initramfs and its unpacked copy in memory besides its own needs.
payload_mb=$(($(stat -c %s "$run/initramfs.cpio") / 1048576))
memory=$((256 + 2 * payload_mb))

# KVM is not relied on: emulation with one processor works everywhere. Under emulation
# on a busy machine the kernel's check of the timer can fail, so it is skipped; a machine
# that still dies before the script starts is booted once more.
# The monitor is a pair of pipes (QEMU opens both read-write, so nothing blocks); a helper
# passes the script's monitor lines on as they come.
mkfifo "$run/monitor.in" "$run/monitor.out"
forward() {
  exec 8<> "$run/monitor.in" 9<> "$run/monitor.out"
  cat <&9 > "$run/monitor.log" &
  local reader=$!
  exec 7< <(exec tail -n +1 -F "$run/output.log" 2> /dev/null)
  local tailer=$!
  trap 'kill $reader $tailer 2> /dev/null; exit 0' TERM
  while IFS= read -r line <&7; do
    line=${line%$'\r'}
    case $line in
    "VMRUN-MONITOR eject "* | "VMRUN-MONITOR change "*) printf '%s\n' "${line#VMRUN-MONITOR }" >&8 ;;
    esac
  done
}
boot() {
  rm -f "$run/console.log" "$run/output.log"
  [ -z "$forwarder" ] || kill "$forwarder" 2> /dev/null || true
  forward &
  forwarder=$!
  timeout --kill-after=10 "${VANTOR_VM_TIMEOUT:-300}" qemu-system-x86_64 \
    -machine "$machine" -accel tcg -smp 1 -m "$memory" \
    -nodefaults -no-user-config -display none -no-reboot \
    -kernel "$kernel/vmlinuz" -initrd "$run/initramfs.cpio" \
    -append "console=ttyS0 loglevel=4 panic=-1 no_timer_check rdinit=/init" \
    -serial "file:$run/console.log" -serial "file:$run/output.log" -monitor "pipe:$run/monitor" \
    -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
    "${args[@]}" < /dev/null > "$run/qemu.log" 2>&1
}
for attempt in 1 2; do
  set +e
  boot
  qemu=$?
  set -e
  grep -q '^VMRUN-BEGIN' "$run/output.log" 2> /dev/null && break
  echo "vm_run: the machine did not start the script (attempt $attempt, qemu status $qemu)" >&2
  tail -n 20 "$run/console.log" >&2 || true
done

status=$(sed -n 's/^VMRUN-EXIT \([0-9]*\).*/\1/p' "$run/output.log" | tail -1)
sed -n '/^VMRUN-BEGIN/,/^VMRUN-EXIT/p' "$run/output.log" | sed '1d;/^VMRUN-EXIT/d'
if [ -z "$status" ]; then
  echo "vm_run: the machine did not finish the script (qemu status $qemu)" >&2
  tail -n 40 "$run/qemu.log" "$run/console.log" "$run/output.log" >&2
  exit 1
fi
exit "$status"
