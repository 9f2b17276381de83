#!/usr/bin/env bash
# vantor-cli backup|restore|verify|catalog --disc on the virtual writer: the command says
# "Please insert disk N." and goes on by itself once the test, as the user, has put the
# disc in; --progress json carries the same request; usage errors are named.
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }
export VANTOR_TRANSPORT=library VANTOR_VBUS_DIR="$work/bus" XDG_CACHE_HOME="$work/cache"

"$cli" vbus insert --kind cd-r80 > /dev/null
mkdir -p src/sub
head -c 2500000 /dev/urandom > src/noise.bin
seq 1 100000 > src/sub/numbers.txt

# Waits until FILE says "Please insert disk N." (the command waits for the disc meanwhile).
await() {
  for _ in $(seq 1 600); do
    grep -q "Please insert disk $2\." "$1" 2> /dev/null && return 0
    sleep 0.1
  done
  fail "no request for disk $2 in $1: $(cat "$1")"
}
# A blank CD-R put in, or a burnt disc put back (its image as a closed session).
put() { "$cli" vbus insert --force --kind cd-r80 ${1:+--state closed --from "$1"} > /dev/null; }
# The disc in the drive kept as an image, and a blank one put in.
swap() {
  "$cli" vbus export -o "disc$1.iso" > /dev/null
  put
}

"$cli" backup --progress json --disc vsr0 --max-volume-size 1M --disc-wait 120 --compress quick \
  Nightly src > backup.json 2> backup.err &
pid=$!
await backup.json 2
swap 1
await backup.json 3
swap 2
wait $pid || fail "backup: $(cat backup.err)"
swap 3
grep -q '"type":"message".*"text":"Please insert disk 2."' backup.json || fail "json request"
grep -q '"type":"result","exit":0' backup.json || fail "json result"
[ -z "$(ls cache/vantor)" ] || fail "staged volumes left in the cache folder"

# Catalog needs disc 1 only; restore and verify ask for every disc in turn.
put disc1.iso
"$cli" catalog --disc vsr0 Nightly > catalog.txt
grep -q "2 files" catalog.txt || fail "catalog: $(cat catalog.txt)"
"$cli" restore --quiet --disc=vsr0 --disc-wait 120 --to "$work/out" Nightly > restore.out 2>&1 &
pid=$!
await restore.out 2
put disc2.iso
await restore.out 3
put disc3.iso
wait $pid || fail "restore: $(cat restore.out)"
cmp src/noise.bin "out$work/src/noise.bin" || fail "restored file differs"
cmp src/sub/numbers.txt "out$work/src/sub/numbers.txt" || fail "restored file differs"

# No disc of the backup within the time given: a failure that says so.
put
if "$cli" verify --disc vsr0 --disc-wait 1 Nightly > verify.out 2>&1; then fail "verify of a blank disc"; fi
grep -q "No fitting disc was inserted into vsr0 within 1 seconds" verify.out || fail "time-out: $(cat verify.out)"
grep -q "The disc in vsr0 is blank" verify.out || fail "blank disc: $(cat verify.out)"

# Usage errors.
"$cli" backup --disc vsr0 some/Nightly src > usage.out 2>&1 && fail "a folder in the disc archive's name"
grep -q "without a folder" usage.out || fail "usage: $(cat usage.out)"
"$cli" backup --disc vsr0 Nightly.zip src > usage.out 2>&1 && fail "an extension"
grep -q "takes no extension" usage.out || fail "usage: $(cat usage.out)"
"$cli" backup --disc-wait 5 arc src > usage.out 2>&1 && fail "--disc-wait without --disc"
grep -q "go with --disc" usage.out || fail "usage: $(cat usage.out)"
"$cli" help backup > help.txt; grep -q -- "--disc\[=DRIVE\]" help.txt || fail "help"
echo PASS
