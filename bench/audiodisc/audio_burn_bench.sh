#!/usr/bin/env bash
# Burns about 70 minutes of MP3 files as an audio CD to the virtual writer (not paced: it
# records as fast as it is fed) and compares it with decoding the same files to CD audio
# with ffmpeg, one file after the other. Prints the wall times and the ratios:
#   burn / decode        the whole command: measuring every file, then the burn
#   writing / decode     the burn alone: decoding on the cache thread while the writer writes
#   disc at once / track at once   the writing of the default burn (disc at once) against
#                        the same files written with --tao (aim: no slower)
# The burn costs no more than the decoding when decoding and writing overlap (writing / decode
# near 1 or below). The MP3 files (sine tones with noise) are made by ffmpeg at the start.
# BURN_RUNS (default 1) repeats the decoding and the burns on the same files, each run giving
# its own ratios; the summary shows their minimum, median and maximum. Use an even number
# for the disc at once / track at once ratio: the two burns take turns going first.
# Everything lives in a temporary folder (BENCH_DIR, default /tmp), removed at the end.
# Not a test: no timing is asserted anywhere.
#
#   bench/audiodisc/audio_burn_bench.sh [path/to/vantor-cli]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cli="${1:-$here/../../build/default/src/cli/vantor-cli}"
[[ -x "$cli" ]] || { echo "vantor-cli not found at $cli (build it or pass its path)" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (Debian package ffmpeg)" >&2; exit 2; }
files=${BURN_FILES:-14}
minutes=${BURN_MINUTES_EACH:-5}
base="${BENCH_DIR:-/tmp}"
work="$(mktemp -d "$base/vantor-audioburnbench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export VANTOR_VBUS_DIR="$work/bus" VANTOR_TRANSPORT=library

echo "Making $files MP3 files of $minutes minutes in $work/src ..."
mkdir -p "$work/src"
for i in $(seq -w 1 "$files"); do
  ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=$((200 + 10#$i * 37)):duration=$((minutes * 60))" \
    -f lavfi -i "anoisesrc=duration=$((minutes * 60)):amplitude=0.05:seed=$((10#$i))" \
    -filter_complex "[0][1]amix=inputs=2,aformat=channel_layouts=stereo" -b:a 192k "$work/src/track$i.mp3"
done

seconds() { python3 -c 'import time; print(time.monotonic())'; }
elapsed() { python3 -c "print(f'{$2 - $1:.2f}')"; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
spread() { python3 -c "import statistics as s, sys; v = sorted(map(float, sys.argv[1:])); print(f'min {v[0]:.2f}  median {s.median(v):.2f}  max {v[-1]:.2f}')" "$@"; }

"$cli" vbus list >/dev/null
"$cli" vbus remove 0:0:0 >/dev/null
"$cli" vbus add-writer --address 0:0:0 --set close-ms=0 >/dev/null

runs=${BURN_RUNS:-1}
burns=() writings=() daotao=()
for run in $(seq 1 "$runs"); do
  echo "Run $run of $runs"
  # ffmpeg: every file decoded to CD audio, thrown away.
  t0=$(seconds)
  for f in "$work"/src/*.mp3; do
    ffmpeg -nostdin -v error -y -i "$f" -ar 44100 -ac 2 -f s16le -c:a pcm_s16le /dev/null
  done
  t1=$(seconds)
  decode=$(elapsed "$t0" "$t1")

  # vantor-cli audio burn onto a blank 80-minute CD-R in an unpaced writer, disc at once (the
  # default) and track at once (--tao). Which goes first alternates from run to run, so that
  # neither always runs in the other's wake (its image's writeback, the decoding before it).
  if (( run % 2 )); then order="dao tao"; else order="tao dao"; fi
  for mode in $order; do
    "$cli" vbus insert --kind cd-r80 >/dev/null
    rm -f "$work/writing-starts"
    flags=(--pause 2)
    [[ "$mode" == tao ]] && flags+=(--tao)
    t2=$(seconds)
    # The line "Writing ..." ends the measuring: its time splits the two phases.
    "$cli" audio burn "${flags[@]}" "$work"/src/*.mp3 | while IFS= read -r line; do
      if [[ "$line" == Writing* ]]; then seconds >"$work/writing-starts"; fi
      if [[ "$run" == 1 && "$mode" == dao ]]; then echo "  $line"; fi
    done
    t3=$(seconds)
    if [[ "$mode" == dao ]]; then
      burn=$(elapsed "$t2" "$t3")
      writing=$(elapsed "$(cat "$work/writing-starts")" "$t3")
      if [[ "$run" == 1 ]]; then "$cli" vbus list | sed 's/^/  /'; fi
    else
      writing_tao=$(elapsed "$(cat "$work/writing-starts")" "$t3")
    fi
  done

  printf '  %-34s %8s s\n' "ffmpeg decoding (one after another)" "$decode"
  printf '  %-34s %8s s\n' "vantor-cli audio burn, in all" "$burn"
  printf '  %-34s %8s s\n' "  of which writing" "$writing"
  printf '  %-34s %8s s\n' "  track at once, of which writing" "$writing_tao"
  burns+=("$(ratio "$burn" "$decode")")
  writings+=("$(ratio "$writing" "$decode")")
  daotao+=("$(ratio "$writing" "$writing_tao")")
  echo "  burn / decode: ${burns[-1]}   writing / decode: ${writings[-1]}"
  echo "  writing disc at once / track at once: ${daotao[-1]} (${order// / first, then })"
done

echo
echo "burn / decode:    $(spread "${burns[@]}")"
echo "writing / decode: $(spread "${writings[@]}")"
echo "writing disc at once / track at once: $(spread "${daotao[@]}")"
