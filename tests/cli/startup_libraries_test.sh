#!/usr/bin/env bash
# vantor-cli maps FFmpeg only for audio work: `--version` and `drives` load none of its
# libraries, `audio info` opens the decoder module from the build tree's lib/ folder, and a
# program without its module says so instead of failing silently.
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
# The loader's own list of every object it maps, dlopen'ed ones included.
mapped() { LD_DEBUG=files "$@" 2>&1 >/dev/null | sed -n 's/.*file=\([^ ]*\) \[0\];  *\(needed\|dynamically loaded\).*/\1/p'; }

for args in "--version" "drives"; do
  # shellcheck disable=SC2086
  libs=$(mapped "$cli" $args)
  [ -n "$libs" ] || fail "LD_DEBUG listed nothing for $args"
  heavy=$(grep -E 'libav|libswresample|libvantordecode' <<<"$libs" || true)
  [ -z "$heavy" ] || fail "vantor-cli $args maps $heavy"
done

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
echo "ok"
