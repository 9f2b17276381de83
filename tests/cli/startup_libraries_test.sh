#!/usr/bin/env bash
# vantor-cli maps FFmpeg only for audio work and OpenSSL only for FTPS: `--version`, `drives`
# and an encrypted backup to a file load none of their libraries, `audio info` opens the
# decoder module and an FTPS backup the TLS module from the build tree's lib/ folder, and a
# program without its modules says so instead of failing silently.
#
#   startup_libraries_test.sh VANTOR_CLI
set -euo pipefail
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VANTOR_VBUS_DIR="$work/vbus" VANTOR_TRANSPORT=library HOME="$work" XDG_CONFIG_HOME="$work/config"
unset LD_LIBRARY_PATH

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# The loader's own list of every object it maps, dlopen'ed ones included, whether the
# command succeeds or not.
mapped() { { LD_DEBUG=files "$@" 2>&1 >/dev/null || true; } | sed -n 's/.*file=\([^ ]*\) \[0\];  *\(needed\|dynamically loaded\).*/\1/p'; }

mkdir -p "$work/src" && seq 1 2000 >"$work/src/numbers.txt"
export KEY="a key of enough length"
for args in "--version" "drives" "backup --quiet --compress quick --encrypt --key-env KEY $work/enc.vbk $work/src"; do
  # shellcheck disable=SC2086
  libs=$(mapped "$cli" $args)
  [ -n "$libs" ] || fail "LD_DEBUG listed nothing for $args"
  heavy=$(grep -E 'libav|libswresample|libvantordecode|libssl|libcrypto|libvantortls' <<<"$libs" || true)
  [ -z "$heavy" ] || fail "vantor-cli $args maps $heavy"
done
[ -s "$work/enc.vbk" ] || fail "the encrypted backup wrote no archive"

# An FTP server that offers TLS and then hangs up: enough for the client to open the TLS
# module before its handshake fails. It serves every connection until the test ends.
python3 -c 'import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(4)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept(); f = c.makefile("rwb")
    f.write(b"220 ready\r\n"); f.flush(); f.readline()
    f.write(b"234 go ahead\r\n"); f.flush(); f.close(); c.close()' >"$work/port" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
ftps=(backup --quiet --ftp "127.0.0.1:$(cat "$work/port")/x" --ftp-user me --ftp-password-env KEY Nightly "$work/src")
libs=$(mapped "$cli" "${ftps[@]}" </dev/null)
grep -q 'libvantortls.so' <<<"$libs" || fail "an FTPS backup did not open the TLS module: $libs"
grep -q 'libssl' <<<"$libs" || fail "an FTPS backup did not map OpenSSL: $libs"

python3 -c 'import sys, wave
w = wave.open(sys.argv[1], "wb"); w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
w.writeframes(bytes(4 * 44100)); w.close()' "$work/second.wav"

libs=$(mapped "$cli" audio info "$work/second.wav")
grep -q 'libvantordecode.so' <<<"$libs" || fail "audio info did not open the decoder module: $libs"
out=$("$cli" audio info "$work/second.wav" 2>&1) || fail "audio info: $out"
grep -q "sectors: 75 " <<<"$out" || fail "audio info of one second: $out"

# The same program in a folder without lib/ next to it: no decoder, and a plain message.
mkdir -p "$work/a/b"
cp "$cli" "$work/a/b/vantor-cli"
if out=$("$work/a/b/vantor-cli" audio info "$work/second.wav" 2>&1) && grep -q "sectors: 75 " <<<"$out"; then
  fail "decoded without its module: $out"
fi
grep -q "audio decoder module" <<<"$out" || fail "no word of the missing module: $out"
if out=$("$work/a/b/vantor-cli" "${ftps[@]}" </dev/null 2>&1); then
  fail "an FTPS backup without its module succeeded: $out"
fi
grep -q "the TLS module cannot be loaded" <<<"$out" || fail "no word of the missing TLS module: $out"
echo "ok"
