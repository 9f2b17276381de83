#!/usr/bin/env bash
# vantor-cli's backup commands never do less than asked in silence: a SOURCE that names
# nothing or cannot be read, and a restore, verify or delete pattern that takes no file,
# each end with a non-zero exit code and a message naming it; a clean run exits 0.
set -uo pipefail
cli=$1
work=$(mktemp -d)
trap 'chmod -R u+rwx "$work"; rm -rf "$work"' EXIT
cd "$work"
failures=0

# Root reads every file whatever its mode: without the two capabilities it is refused too.
drop=()
if [ "$(id -u)" = 0 ]; then
  drop=(setpriv --inh-caps=-dac_override,-dac_read_search --bounding-set=-dac_override,-dac_read_search)
fi

# check NAME CODE REGEX -- COMMAND...: the exit code and a line of the output.
check() {
  local name=$1 code=$2 regex=$3
  shift 4
  "${drop[@]}" "$cli" "$@" < /dev/null > out.txt 2>&1
  local rc=$?
  if [ "$rc" != "$code" ] || ! grep -Eq -- "$regex" out.txt; then
    echo "FAIL: $name: exit $rc (expected $code), output:"
    sed 's/^/    /' out.txt
    failures=$((failures + 1))
  fi
}

mkdir -p src/sub closed st0
echo one > src/one.txt
echo two > src/sub/two.txt
echo secret > src/locked.txt
echo kept > closed/inside.txt
chmod 000 src/locked.txt closed
mkdir -p good && echo a > good/a.txt && echo b > good/b.txt

export VANTOR_VBUS_DIR="$work/bus"
"$cli" vbus add-tape > /dev/null && "$cli" vbus insert-tape > /dev/null || { echo "FAIL: no virtual tape"; exit 1; }

check "clean backup" 0 "^Backed up 2 files" -- backup arc/Good good
check "clean restore" 0 "^Restored 2 files" -- restore --to out arc/Good
check "clean verify of a pattern" 0 "^Verified 1 files: no differences" -- verify arc/Good "a.txt"
check "missing SOURCE" 1 "nosuch: no such file or folder" -- backup arc/Missing good nosuch
check "missing SOURCE: the rest is backed up" 0 "^2 files" -- catalog arc/Missing
check "pattern SOURCE matching nothing" 1 "good/\*\.nomatch: matches no file" -- backup arc/P good "good/*.nomatch"
check "unreadable file" 1 "locked\.txt not backed up due to open error" -- \
  backup --on-open-error ignore arc/Locked src
check "unreadable folder" 1 "Folder .*closed/ not backed up: cannot be read \(Permission denied\)" -- \
  backup arc/Closed good closed
check "restore pattern matching nothing" 1 "\*\.nomatch: no file in the archive matches" -- \
  restore --to out2 arc/Good "*.nomatch"
check "restore: one of two patterns matches" 1 "1 pattern\(s\) matched no file" -- \
  restore --to out3 arc/Good "a.txt" "*.nomatch"
check "verify pattern matching nothing" 1 "\*\.nomatch: no file in the archive matches" -- verify arc/Good "*.nomatch"
check "delete --keep matching nothing" 1 "matched no file: the archive is unchanged" -- \
  delete arc/Good --keep "*.nomatch"
check "delete --remove matching nothing" 1 "\*\.nomatch: no file in the archive matches" -- \
  delete arc/Good --remove "*.nomatch"
check "the refused deletes kept the archive" 0 "^2 files" -- catalog arc/Good

# A word after --tape that names no drive is a SOURCE, never the drive; the drive used is said.
check "--tape with a SOURCE that names nothing" 1 "NoSuchDev: no such file or folder \(a tape drive is named as --tape=DEVICE\)" -- \
  backup --tape NoSuchDev good
check "--tape: the drive used is named" 0 "^Backed up 2 files.*\(tape drive vst0\)" -- backup --tape good
check "--tape=DEVICE" 0 "^Backed up 2 files.*\(tape drive vst0\)" -- backup --tape=vst0 good
check "tape restore pattern matching nothing" 1 "\*\.nomatch: no file in the archive matches" -- \
  restore --tape --to out4 "*.nomatch"
check "--tape WORD that is a drive name and a folder here" 2 "write --tape=st0 for the drive or \./st0" -- \
  backup --tape st0 good
check "--tape=st0 names no drive here" 1 "No SCSI tape drive found" -- backup --tape=st0 good

if [ "$failures" -gt 0 ]; then
  echo "$failures exit code check(s) failed"
  exit 1
fi
echo "all exit code checks passed"
