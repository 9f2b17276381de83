#!/usr/bin/env bash
# Makes a Debian kernel and the few modules an optical drive needs ready for the VM tests,
# without installing a kernel on this machine: the package is downloaded into a cache
# folder and unpacked there. Prints the folder, which holds vmlinuz, modules.order (the
# modules in load order) and the modules themselves.
# Usage: vm_kernel.sh [CACHE_DIR]
set -euo pipefail
cache=${1:-${VANTOR_VM_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/vantor/vm-kernel}}
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
# The drivers of the drives under test and of the host's folder shared over virtio-9p, in
# the order they are loaded; their dependencies come first, read from each module's own
# "depends=" field.
wanted="virtio_pci virtio_scsi ata_piix ahci sr_mod sg isofs udf 9pnet_virtio 9p"
if [ -s "$cache/vmlinuz" ] && [ -s "$cache/modules.order" ] && [ "$(cat "$cache/wanted" 2>/dev/null)" = "$wanted" ]; then
  echo "$cache"
  exit 0
fi

work=$(mktemp -d "$cache/unpack.XXXXXX")
trap 'rm -rf "$work"' EXIT
package=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -1)
if [ -z "$package" ]; then
  apt-get update -qq >&2
  package=$(apt-cache depends linux-image-amd64 | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -1)
fi
[ -n "$package" ] || { echo "vm_kernel: no linux-image-amd64 package known to apt" >&2; exit 1; }
(cd "$work" && apt-get download -q -o APT::Sandbox::User=root "$package" >&2)
dpkg-deb -x "$work"/"$package"_*.deb "$work/root"

tree=$(echo "$work"/root/lib/modules/*)
declare -A path=()
while IFS= read -r ko; do
  name=$(basename "$ko" .ko)
  path[${name//-/_}]=$ko
done < <(find "$tree" -name '*.ko')

order=()
declare -A seen=()
add() {
  local m=${1//-/_}
  [ -n "${seen[$m]:-}" ] && return 0
  seen[$m]=1
  local ko=${path[$m]:-}
  # Built into the kernel: nothing to load.
  [ -n "$ko" ] || return 0
  local deps
  deps=$(tr '\0' '\n' < "$ko" | sed -n 's/^depends=//p' | head -1)
  for d in ${deps//,/ }; do add "$d"; done
  order+=("$m")
}
for m in $wanted; do add "$m"; done

rm -rf "$cache/modules"
mkdir -p "$cache/modules"
for m in "${order[@]}"; do cp "${path[$m]}" "$cache/modules/$m.ko"; done
printf '%s\n' "${order[@]}" > "$cache/modules.order.new"
cp "$work"/root/boot/vmlinuz-* "$cache/vmlinuz.new"
mv "$cache/vmlinuz.new" "$cache/vmlinuz"
mv "$cache/modules.order.new" "$cache/modules.order"
echo "$package" > "$cache/package"
echo "$wanted" > "$cache/wanted"
echo "$cache"
