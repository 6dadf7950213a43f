#!/bin/sh
# tolvane.exe under Wine, through the Windows module, renders the same files with the same
# settings as the Linux tolvane through the Linux module, to within 1e-5 in every sample.
#   compare_render.sh LINUX_BUILD_DIR TOLVANE_EXE WAV_COMPARE_EXE WINE_RUN WORK_DIR
# Exits 77 (skipped) without a Linux build or without Wine.
set -u
linux_build=$1
windows_tolvane=$2
wav_compare=$3
wine_run=$4
work=$5
tolerance=1e-5

if [ ! -x "$linux_build/tolvane" ] || [ ! -d "$linux_build/TolvaneFX.vst3" ]; then
  echo "no Linux build in $linux_build (scripts/test.sh makes one; or set TOLVANE_LINUX_BUILD_DIR): skipped"
  exit 77
fi
if ! command -v wine >/dev/null 2>&1; then
  echo "wine is not installed: skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
windows_bundle="Z:$(dirname "$windows_tolvane")/TolvaneFX.vst3"

status=0
# NAME CHANNELS RATE BITS SECONDS then the tolvane options for both renders. Windows programs
# see the Unix root as drive Z:. The tail is fixed: where an automatic tail ends depends on
# where the output crosses -96 dBFS, which two builds' last bits may move by a frame.
check() {
  name=$1 channels=$2 rate=$3 bits=$4 seconds=$5
  shift 5
  "$wine_run" "$wav_compare" make "Z:$work/$name.wav" "$channels" "$rate" "$bits" "$seconds" || return 1
  "$linux_build/tolvane" render "$work/$name.wav" "$work/$name-linux.wav" --plugin "$linux_build/TolvaneFX.vst3" \
    --quiet --tail 3 "$@" || return 1
  "$wine_run" "$windows_tolvane" render "Z:$work/$name.wav" "Z:$work/$name-windows.wav" --plugin "$windows_bundle" \
    --quiet --tail 3 "$@" || return 1
  printf '%s: ' "$name"
  "$wine_run" "$wav_compare" compare "Z:$work/$name-linux.wav" "Z:$work/$name-windows.wav" "$tolerance"
}

# Every effect on, in the default order, stereo at 44.1 kHz.
check stereo-every-effect 2 44100 32 4 \
  --set "Heat Mix=50%" --set "Distortion On=On" --set "Distortion Mix=40%" --set "Bitcrusher On=On" \
  --set "Bitcrusher Bits=12" --set "Bitcrusher Mix=30%" --set "EQ On=On" --set "EQ Low Gain=3 dB" \
  --set "EQ High Gain=-2 dB" --set "FX Filter On=On" --set "FX Filter Cutoff=5 kHz" --set "Compressor On=On" \
  --set "OTT On=On" --set "Phaser On=On" --set "Phaser Mix=50%" --set "Flanger On=On" --set "Flanger Mix=40%" \
  --set "Chorus Mix=40%" --set "Dimension On=On" --set "Delay Mix=30%" --set "Reverb Mix=25%" \
  --set "Output=-6 dB" || status=1

# A reordered chain on a mono 24-bit file at 48 kHz, in small odd blocks.
check mono-reordered 1 48000 24 3 --block 100 \
  --set "FX Chain 1=Reverb" --set "FX Chain 2=Delay" --set "FX Chain 3=Heat" --set "FX Chain 4=Filter" \
  --set "FX Chain 5=Flanger" --set "FX Chain 9=Empty" --set "FX Chain 12=Empty" --set "FX Chain 13=Empty" \
  --set "Reverb Mix=40%" --set "Reverb Size=90%" --set "Delay Mix=50%" --set "Delay Time=120 ms" \
  --set "Delay Feedback=70%" --set "Heat Mix=80%" --set "FX Filter On=On" --set "FX Filter Type=Band pass" \
  --set "FX Filter Resonance=60%" --set "Flanger On=On" || status=1

exit $status
