#!/bin/sh
# tolvane.exe under Wine, on what it refuses: the WAV-only build names the formats it handles,
# and a refused render leaves no output file; a second render replaces the first; it measures
# loudness as the Linux build does.
#   cli_errors.sh TOLVANE_EXE WAV_COMPARE_EXE WINE_RUN WORK_DIR
# Exits 77 (skipped) without Wine.
set -u
tolvane=$1
wav_compare=$2
wine_run=$3
work=$4
if ! command -v wine >/dev/null 2>&1; then
  echo "wine is not installed: skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
printf 'fLaC\000\000\000\042not really a FLAC file' > song.flac
"$wine_run" "$wav_compare" make stereo.wav 2 44100 16 1 || exit 1
"$wine_run" "$wav_compare" make three.wav 3 44100 16 1 || exit 1

failures=0
# EXPECTED_EXIT TEXT_IN_THE_OUTPUT then the tolvane arguments.
expect() {
  code=$1 text=$2
  shift 2
  output=$("$wine_run" "$tolvane" "$@" 2>&1)
  status=$?
  if [ "$status" -ne "$code" ] || ! printf '%s' "$output" | grep -qF -- "$text"; then
    echo "FAILED: tolvane $* exited $status (expected $code) saying: $output"
    failures=$((failures + 1))
  else
    echo "ok: tolvane $* -> $status: $text"
  fi
}

expect 1 "reads WAV files only" render song.flac out.wav
expect 2 "writes WAV files only" render stereo.wav out.flac
expect 1 "input file not found" render missing.wav out.wav
expect 1 "only mono and stereo" render three.wav out.wav
expect 2 "same file as IN" render stereo.wav stereo.wav
[ -e out.wav ] && { echo "FAILED: a refused render left out.wav"; failures=$((failures + 1)); }
expect 0 "(16-bit wav)" render stereo.wav out.wav --bits 16 --tail 0
expect 0 "(32-bit float wav)" render stereo.wav out.wav --tail 0
# One second of stereo float and its 112-byte header: the 16-bit file was replaced.
[ "$(wc -c < out.wav)" -eq $((44100 * 2 * 4 + 112)) ] ||
  { echo "FAILED: out.wav is not the second render"; failures=$((failures + 1)); }
expect 1 "exists and --no-clobber keeps it" render stereo.wav out.wav --tail 0 --no-clobber
[ "$(wc -c < out.wav)" -eq $((44100 * 2 * 4 + 112)) ] ||
  { echo "FAILED: --no-clobber replaced out.wav"; failures=$((failures + 1)); }
# Loudness in the summary, analyze and --match-loudness, as on Linux.
expect 0 "LUFS, range" render stereo.wav plain.wav --tail 0
expect 0 "Integrated" analyze stereo.wav
expect 0 "(matched: " render stereo.wav matched.wav --tail 0 --match-loudness
expect 0 "Reads IN (a WAV file" render --help
ls -a | grep -q '\.tmp$' && { echo "FAILED: a temporary file was left behind"; failures=$((failures + 1)); }

echo "$failures failed"
[ "$failures" -eq 0 ]
