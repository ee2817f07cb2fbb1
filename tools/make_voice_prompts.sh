#!/usr/bin/env bash
# Remakes the game's fifteen spoken prompts (assets/audio/*.mp3) from the
# table of their words below, with Festival's HTS voice "slt", slowed down and
# raised a little for small children. The files are committed: neither the
# game nor its tests need the synthesizer, only remaking them does.
# Usage: tools/make_voice_prompts.sh [OUT_DIR]   (default: assets/audio)
#
# Each file: mono MP3, 16 kHz, 48 kbit/s on average, its speech trimmed to
# 10 ms of silence before the first word and 120 ms after the last, its peak,
# as decoded, at -3 dBFS (within 0.3 dB). The average bitrate (not constant)
# leaves room in the first frame for the encoder's tag, which tells a gapless
# decoder how many samples of encoder delay to skip: without it each file
# would begin with 69 ms more silence. 16 kHz keeps speech clear (up to
# nearly 8 kHz, as wideband telephony) and all fifteen, decoded as 16-bit
# samples at that rate, within 2 MB.
set -euo pipefail
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$checkout/assets/audio}

# file (without .mp3) | words. Each says what its name says and what the
# screen shows while it speaks: the goal banner at a new round, or the
# tutorial's instruction and the highlighted thing to tap.
prompts() {
  cat <<'EOF'
match-by-color|Match by color! Find the same color as the big card.
match-by-shape|Match by shape! Find the same shape as the big card.
match-by-number|Match by number! Find the same number as the big card.
tutorial-look-at-card|Look at the big card. Tap it!
tutorial-find-same-color|Look at the goal. Find the same color! Tap the goal.
tutorial-look-at-choices|Now look at all the little cards. Tap one!
tutorial-find-the-matches|Your turn! Find the matches. Tap the glowing cards.
tutorial-try-again|Oops, not that one. Try again!
tutorial-hint|Need help? Look at the big card.
tutorial-find-same-shape|Look at the goal. Find the same shape! Tap the goal.
tutorial-find-same-number|Look at the goal. Find the same number! Tap the goal.
tutorial-level-one|You did it! Now let's play level one.
tutorial-look-at-color|Look at the color on the big card. Tap it!
tutorial-look-at-shape|Look at the shape on the big card. Tap it!
tutorial-look-at-number|Look at the number on the big card. Tap it!
EOF
}

# The voice's own speed is 1. The synthesizer speaks at speed/raise, and
# playing that back raise times faster lifts pitch and formants by raise
# (1.122: two semitones) without the artefacts of a pitch shifter, leaving
# the words at `speed` of the voice's pace.
speed=0.85
raise=1.122
sample_rate=16000
bitrate=48
peak_db=-3

voice_dir=/usr/share/festival/voices/us/cmu_us_slt_arctic_hts
missing=()
command -v festival >/dev/null || missing+=(festival)
[ -d "$voice_dir" ] || missing+=(festvox-us-slt-hts)
command -v sox >/dev/null || missing+=(sox)
command -v lame >/dev/null || missing+=(lame)
# sox reads the encoded files back to measure their peak.
if command -v sox >/dev/null && ! sox -h 2>/dev/null | grep -q -w mp3; then missing+=(libsox-fmt-mp3); fi
if [ ${#missing[@]} -ne 0 ]; then
  echo "$0: missing packages: ${missing[*]} (apt-get install ${missing[*]})" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# The decoded peak of an MP3 in dBFS.
peak_of() { sox "$1" -n stats 2>&1 | awk '/^Pk lev dB/ {print $4}'; }

while IFS='|' read -r name words; do
  case $words in *'"'* | *'\'*) echo "$0: $name: words may not hold \" or \\" >&2; exit 2 ;; esac
  rate=$(awk -v s="$speed" -v r="$raise" 'BEGIN {printf "%.4f", s / r}')
  cat >"$work/say.scm" <<EOF
(voice_cmu_us_slt_arctic_hts)
(set! hts_engine_params (append cmu_us_slt_arctic_hts::hts_engine_params (list '("-r" $rate))))
(set! utt (Utterance Text "$words"))
(utt.synth utt)
(utt.save.wave utt "$work/said.wav" 'riff)
EOF
  festival -b "$work/say.scm"
  # Faster by `raise`, at the file's rate; silence trimmed at both ends (below
  # -45 dBFS), then 10 ms before the first word and 120 ms after the last.
  sox -D "$work/said.wav" "$work/speech.wav" speed "$raise" rate -v "$sample_rate" \
    silence 1 0.005 -45d reverse silence 1 0.005 -45d reverse pad 0.010 0.120 gain -n "$peak_db"
  # The encoder moves the peak a little: encode, measure and correct, up to
  # five times.
  scale=1
  for _ in 1 2 3 4 5; do
    lame --quiet -m m --abr "$bitrate" -q 0 --noreplaygain --scale "$scale" "$work/speech.wav" "$work/$name.mp3"
    peak=$(peak_of "$work/$name.mp3")
    off=$(awk -v p="$peak" -v t="$peak_db" 'BEGIN {d = t - p; print (d < 0 ? -d : d) <= 0.3 ? "ok" : "off"}')
    [ "$off" = ok ] && break
    scale=$(awk -v p="$peak" -v t="$peak_db" -v s="$scale" 'BEGIN {printf "%.4f", s * 10 ^ ((t - p) / 20)}')
  done
  mv "$work/$name.mp3" "$out/$name.mp3"
  printf '%-30s %5.2f s  peak %6.2f dBFS  %5d bytes  "%s"\n' "$name.mp3" \
    "$(soxi -D "$work/speech.wav")" "$peak" "$(stat -c %s "$out/$name.mp3")" "$words"
done < <(prompts)
