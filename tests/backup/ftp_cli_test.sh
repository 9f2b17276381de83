#!/usr/bin/env bash
# vantor-cli's backup commands against a local FTP server (tests/backup/ftp_server.py):
# a round trip over FTPS with a pinned certificate, one over plain FTP with its warning,
# a backup set that keeps the TLS choice, and the messages of the first mistakes.
set -euo pipefail
cli=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(cd "$(mktemp -d)" && pwd -P)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }

/usr/bin/python3 -c "import pyftpdlib, OpenSSL" 2>/dev/null ||
  fail "install the Debian packages python3-pyftpdlib and python3-openssl (scripts/setup.sh)"

printf 'subjectAltName=IP:127.0.0.1\n' > ext.cnf
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
{ openssl req -x509 $ec -keyout server.key -out server.pem -days 2 -subj /CN=test -addext \
    "subjectAltName=IP:127.0.0.1"; } > /dev/null 2>&1 || fail "openssl could not make a certificate"
fingerprint=$(openssl x509 -in server.pem -noout -fingerprint -sha256 | cut -d= -f2)

# start_server NAME [ARGS...]: serves NAME/ on a free port, written to NAME.port. The
# server reads its standard input from a pipe this script holds, so it ends with it.
start_server() {
  local name=$1
  shift
  mkdir -p "$name" && mkfifo "$name.in"
  /usr/bin/python3 "$here/ftp_server.py" --root "$name" --user me --password "pass word" "$@" \
    < "$name.in" > "$name.port" 2> "$name.log" &
  pids+=($!)
  exec {fd}> "$name.in"
  for _ in $(seq 100); do [ -s "$name.port" ] && return; sleep 0.1; done
  fail "the FTP server $name did not start: $(cat "$name.log")"
}
start_server tls --cert server.pem --key server.key
start_server plain
tls=127.0.0.1:$(cat tls.port)
plain=127.0.0.1:$(cat plain.port)

mkdir -p src/sub
seq 1 30000 > src/sub/numbers.txt
head -c 70000 /dev/urandom > src/noise.bin
: > src/empty
export FTP_PW="pass word" KEY="a key of enough length"

"$cli" backup --quiet --compress max --encrypt --key-env KEY --ftp "$tls/backups/set one" \
  --ftp-user me --ftp-password-env FTP_PW --ftp-fingerprint "$fingerprint" --save-set one.set Nightly src \
  < /dev/null 2> err.txt || fail "FTPS backup: $(cat err.txt)"
[ -s "tls/backups/set one/Nightly" ] || fail "no archive on the server"
grep -q "warning" err.txt && fail "a warning for FTPS: $(cat err.txt)"
grep -q "pass word" one.set && fail "the FTP password is in the set"
grep -q "^FTP_TLS=1" one.set || fail "the set lost the TLS choice"

"$cli" catalog --set one.set --ftp-password-env FTP_PW < /dev/null > catalog.txt || fail "catalog from the set"
grep -q "3 files" catalog.txt || fail "catalog: $(cat catalog.txt)"
"$cli" verify --quiet --set one.set --ftp-password-env FTP_PW --key-env KEY < /dev/null || fail "verify"
# The set's include entries are the backup's sources, so the restore names its own.
"$cli" restore --quiet --set one.set --ftp-password-env FTP_PW --key-env KEY --to out Nightly '*' < /dev/null ||
  fail "restore"
diff -r src "out$work/src" || fail "the restored tree differs"
if "$cli" restore --set one.set --ftp-password-env FTP_PW --to out2 < /dev/null 2> err.txt; then
  fail "an encrypted archive restored without a key"
fi
grep -q "key is needed" err.txt || fail "no key message: $(cat err.txt)"

# Plain FTP works where asked for, and says what it costs.
"$cli" backup --quiet --no-tls --ftp "$plain" --ftp-user me --ftp-password-env FTP_PW Plain src \
  < /dev/null 2> err.txt || fail "plain backup: $(cat err.txt)"
grep -q "^warning: plain FTP" err.txt || fail "no warning for plain FTP"
"$cli" restore --quiet --no-tls --ftp "$plain" --ftp-user me --ftp-password-env FTP_PW --to out3 Plain \
  < /dev/null 2> /dev/null || fail "plain restore"
cmp src/noise.bin "out3$work/src/noise.bin" || fail "plain round trip"

# Mistakes: each exits 1 or 2 with a message that says what to do.
export WRONG=wrong
expect() { # expect CODE TEXT command...
  local code=$1 text=$2
  shift 2
  set +e
  "$@" < /dev/null > /dev/null 2> err.txt
  local rc=$?
  set -e
  [ "$rc" = "$code" ] || fail "exit $rc instead of $code: $* ($(cat err.txt))"
  grep -q -- "$text" err.txt || fail "no \"$text\" in: $(cat err.txt)"
}
expect 1 "PASS resulted in 530" "$cli" catalog --ftp "$tls/backups/set one" --ftp-user me \
  --ftp-password-env WRONG --ftp-fingerprint "$fingerprint" Nightly
expect 1 "certificate is not trusted" "$cli" catalog --ftp "$tls/backups/set one" --ftp-user me \
  --ftp-password-env FTP_PW Nightly
expect 1 "RETR resulted in 550" "$cli" catalog --no-tls --ftp "$plain" --ftp-user me --ftp-password-env FTP_PW Nope
expect 1 "does not offer TLS" "$cli" catalog --ftp "$plain" --ftp-user me --ftp-password-env FTP_PW Plain
expect 2 "closing" "$cli" catalog --ftp "[::1:21/x" Plain
expect 2 "64 hexadecimal digits" "$cli" catalog --ftp "$tls" --ftp-fingerprint 12:34 Plain
expect 2 "use --ftp-password-env" "$cli" catalog --ftp "$tls" --ftp-password secret Plain
expect 2 "need --ftp" "$cli" catalog --no-tls Plain
grep -q "pass word" tls.log plain.log && fail "the password is in a server log"
echo "ok"
