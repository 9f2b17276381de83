#!/usr/bin/env bash
# Saves a picture of every window of the desktop program, in each interface language, into
# build/screenshots/ (or the folder given as $1): <objectName>-<language>.png. The screenshot
# tool (tests/app/screenshots), which makes the program's windows, runs under a virtual X
# display (xvfb-run) with its own settings folders and a virtual bus holding one writer with a
# CD-R of three sessions (the session list and the viewer show it).
# LANGUAGES=en,de limits the languages (default: all 13).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${PRESET:-default}
out=$(realpath -m "${1:-build/screenshots}")
bin=build/$preset/tests/app/vantor-screenshots
cli=build/$preset/src/cli/vantor-cli
[ -x "$bin" ] && [ -x "$cli" ] || scripts/build.sh "$preset"
# The virtual X server is a test package: the main job does not install it.
command -v xvfb-run > /dev/null || scripts/setup.sh app-test
# The screenshot tool lives beside the tests, not beside the program: it is given the bus by path.
export VANTOR_ASPI_LIBRARY="$(realpath "build/$preset/lib/libvantoraspi.so")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/cache" "$work/data" "$work/vbus" "$work/home/Desktop" "$out"
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data"
export HOME="$work/home" VANTOR_VBUS_DIR="$work/vbus" VANTOR_TRANSPORT=library
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

# A writer recording at 8X, so that the data window can be seen mid-burn; its 150th WRITE
# fails, so that it can be seen after a failed burn too.
"$cli" vbus list >/dev/null
"$cli" vbus remove 0:0:0 >/dev/null
"$cli" vbus add-writer --address 0:0:0 --set realtime=1 --set cd-write-speeds=1412 --set close-ms=0 >/dev/null
"$cli" vbus insert --kind cd-r80 --state blank >/dev/null
for i in 1 2 3; do
  mkdir -p "$work/session$i/Folder $i"
  head -c $((i * 250000)) /dev/zero >"$work/session$i/Folder $i/data$i.bin"
  printf 'Session %s\n' "$i" >"$work/session$i/readme$i.txt"
  "$cli" burn --volume "Session $i" "$work/session$i" >/dev/null
done
"$cli" vbus fault --fail-write 150 >/dev/null
# The music window burns on a writer of its own: a blank CD-R74 nearly filled by the tracks
# below, and a WRITE that fails part way.
"$cli" vbus add-writer --address 0:1:0 --set realtime=1 --set cd-write-speeds=1412 --set close-ms=0 >/dev/null
"$cli" vbus insert -d 0:1:0 --kind cd-r74 --state blank >/dev/null
"$cli" vbus fault -d 0:1:0 --fail-write 400 >/dev/null
export VANTOR_SCREENSHOT_MUSIC="$HOME/Music" VANTOR_SCREENSHOT_MUSIC_DRIVE=vsr1
mkdir -p "$VANTOR_SCREENSHOT_MUSIC"
for i in 1 2 3 4 5 6 7; do
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=$((200 + 60 * i)):duration=600" -ac 1 -b:a 32k \
    -id3v2_version 3 -metadata title="Seaside Song $i" -metadata artist="The Harbour Lights" \
    -metadata album="Seaside Songs" "$VANTOR_SCREENSHOT_MUSIC/0$i Seaside Song $i.mp3"
done
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=330:duration=200" -ac 2 -ar 44100 \
  "$VANTOR_SCREENSHOT_MUSIC/08 Live Take.wav"
# A compilation that nearly fills the CD-R (sparse files: nothing to store).
export VANTOR_SCREENSHOT_COMPILATION="$HOME/Holiday Photos"
mkdir -p "$VANTOR_SCREENSHOT_COMPILATION/Day 1" "$VANTOR_SCREENSHOT_COMPILATION/Day 2"
truncate -s 300M "$VANTOR_SCREENSHOT_COMPILATION/Day 1/video.mp4"
truncate -s 240M "$VANTOR_SCREENSHOT_COMPILATION/Day 2/video.mp4"
truncate -s 70M "$VANTOR_SCREENSHOT_COMPILATION/album.zip"

rm -f "$out"/*.png
VANTOR_SCREENSHOTS="$out" VANTOR_SCREENSHOT_LANGUAGES="${LANGUAGES:-}" \
  xvfb-run -a -s "-screen 0 1600x1200x24" "$bin"
echo "$(ls "$out"/*.png | wc -l) pictures in $out"
