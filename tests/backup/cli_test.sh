#!/usr/bin/env bash
# vantor-cli's backup commands end to end: backup, catalog, comment, restore, verify,
# delete, sets, keys and failures with their exit codes.
set -euo pipefail
cli=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p src/sub $'src/n\xC3\xA4me'
echo umlaut > $'src/n\xC3\xA4me/f\xC3\xBC.txt'
printf 'abc' > src/abc.txt
seq 1 50000 > src/sub/numbers.txt
head -c 100000 /dev/urandom > src/sub/noise.bin
: > src/empty
echo "hidden" > src/.hidden
export BACKUP_KEY="a key from the environment"

"$cli" backup --quiet --compress quick --encrypt --key-env BACKUP_KEY --max-volume-size 64k \
  --comment "nightly" --exclude '*.tmp' --log backup.log --save-set nightly.set arc/Nightly src < /dev/null
[ -f arc/Nightly.001 ] && [ -f arc/Nightly.002 ] || fail "no volumes"
[ "$(stat -c %s arc/Nightly.001)" = 65536 ] || fail "volume size"
head -1 backup.log | grep -q "^Start backup to $work/arc/Nightly at " || fail "log summary"
grep -q "BACKUP_KEY\|environment" nightly.set && fail "the key is in the set"
grep -q "^EncryptKey=" nightly.set || fail "set file"

# Quick and maximum compression write plain zlib streams: a reader of the format alone, with
# Python's zlib, reads both archives back to the tree.
for level in quick max; do
  "$cli" backup --quiet --compress $level "$level.arc" src < /dev/null
  python3 "$here/archive_reader.py" "$level.arc" --tree / > reader.txt || fail "$level: $(cat reader.txt)"
  grep -q "numbers.txt" reader.txt || fail "$level: the reader saw no numbers.txt: $(cat reader.txt)"
done

"$cli" catalog arc/Nightly > catalog.txt
grep -q "^Comment: nightly" catalog.txt || fail "catalog comment"
grep -q "5 files" catalog.txt || fail "catalog count: $(cat catalog.txt)"
grep -q "CADBBE3D  $work/src/abc.txt" catalog.txt || fail "catalog line"
[ "$("$cli" comment arc/Nightly)" = nightly ] || fail "comment"

# An encrypted archive without a key on a non-terminal: a clear message and exit 1.
if "$cli" restore --to out arc/Nightly < /dev/null 2> err.txt; then fail "restore without key"; fi
grep -q "key is needed" err.txt || fail "key message"

"$cli" restore --quiet --key-env BACKUP_KEY --to out arc/Nightly < /dev/null
diff -r --exclude=.hidden src "out${work}/src" || fail "restored tree differs"
cmp src/abc.txt "out${work}/src/abc.txt" || fail "abc"
[ -f "out${work}/src/.hidden" ] && fail "hidden file taken without --hidden"

"$cli" verify --quiet --key-env BACKUP_KEY arc/Nightly < /dev/null || fail "verify"
echo changed >> src/abc.txt
set +e
"$cli" verify --quiet --key-env BACKUP_KEY arc/Nightly < /dev/null 2> err.txt
rc=$?
set -e
[ $rc = 1 ] || fail "verify of a changed file exits $rc"
grep -q "abc.txt differs from file on backup" err.txt || fail "verify names the file"
grep -q "Error during verification of files (result 98)" err.txt || fail "verify result text"

# The set brings everything back but the key, which comes from the environment again.
"$cli" backup --quiet --set nightly.set --key-env BACKUP_KEY --max-volume-size 64k arc2/Nightly < /dev/null
"$cli" catalog arc2/Nightly | grep -q "5 files" || fail "backup from a set"

# Wrong key of valid length: the compressed stream cannot be read.
export WRONG="not the right key"
if "$cli" restore --quiet --key-env WRONG --to wrong arc/Nightly < /dev/null 2> err.txt; then fail "wrong key"; fi
grep -q "result" err.txt || fail "wrong key message: $(cat err.txt)"

"$cli" delete --quiet arc/Nightly --remove '*.bin'
"$cli" catalog arc/Nightly | grep -q "4 files" || fail "delete"

# A damaged archive: the reader reports the code and text.
"$cli" backup --quiet plain/Archive src
printf 'XXXX' | dd of=plain/Archive conv=notrunc 2> /dev/null
set +e
"$cli" catalog plain/Archive 2> err.txt
rc=$?
set -e
[ $rc = 1 ] || fail "damaged archive exits $rc"
grep -q "no valid header" err.txt || fail "damaged archive text: $(cat err.txt)"

# On the virtual tape: encrypted, two archives, the second read back by its number.
export VANTOR_VBUS_DIR="$work/bus"
if "$cli" backup --quiet --tape src < /dev/null 2> err.txt; then fail "backup without a tape drive"; fi
grep -q "Error using the tape device (result 10): No SCSI tape drive found" err.txt || fail "no tape: $(cat err.txt)"
"$cli" vbus add-tape > /dev/null
"$cli" vbus insert-tape > /dev/null
"$cli" backup --quiet --tape --comment first src/sub < /dev/null
"$cli" backup --quiet --tape vst0 --append --encrypt --key-env BACKUP_KEY --comment second src < /dev/null
[ "$("$cli" comment --tape --tape-archive 2)" = second ] || fail "second archive's comment"
"$cli" catalog --tape | grep -q "2 files" || fail "first archive on tape"
"$cli" restore --quiet --tape --tape-archive 2 --key-env BACKUP_KEY --to tape-out < /dev/null
diff -r --exclude=.hidden src "tape-out${work}/src" || fail "restored tape tree differs"
"$cli" vbus insert-tape --write-protect > /dev/null
if "$cli" backup --quiet --tape src < /dev/null 2> err.txt; then fail "write-protected tape"; fi
grep -q "Write protection during write block" err.txt || fail "write protect text: $(cat err.txt)"
"$cli" vbus insert-tape --name other > /dev/null
"$cli" vbus tape-fault --fail-write 2:5/24/00 > /dev/null
if "$cli" backup --quiet --tape src < /dev/null 2> err.txt; then fail "failed WRITE taken for success"; fi
grep -q "Illegal request during write block" err.txt || fail "failed WRITE text: $(cat err.txt)"
"$cli" verify --quiet --tape src/sub < /dev/null 2> /dev/null && fail "verify takes no archive with --tape"

# Usage errors exit 2.
set +e
"$cli" backup --compress fast x src 2> /dev/null
[ $? = 2 ] || fail "usage error"
set -e
echo "all backup command checks passed"
