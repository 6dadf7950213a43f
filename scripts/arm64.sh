#!/usr/bin/env bash
# Cross-builds the 64-bit ARM Linux edition with Debian's aarch64 cross compiler: the bundle
# build-arm64/TolvaneFX.vst3 (its module in Contents/aarch64-linux/) and tolvane, whose factory
# presets and moduleinfo.json the arm64 programs write themselves under qemu-user. The test mode
# then runs the test programs that emulation can run, and compares the arm64 tolvane's renders
# with the x86-64 build's (build/, made by scripts/test.sh; the comparison is skipped without it).
# Under emulation timings mean nothing: these runs check results, not speed.
#   scripts/arm64.sh              build and test
#   scripts/arm64.sh build        build only
#   scripts/arm64.sh run ARGS...  run the arm64 tolvane under qemu with ARGS (built first if needed)
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-test}"
case "$mode" in
  build | test) ;;
  run) shift ;;
  *) echo "usage: $0 [build|test|run ARGS...]" >&2; exit 2 ;;
esac

build=build-arm64
# As cmake/aarch64-linux-gnu.cmake runs programs: the cross toolchain's loader with its own C
# library (the arm64 libc6 package's is another build, with which threads hang).
emulator=(qemu-aarch64-static -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)
programs=(TolvaneFX tolvane tolvane_factory_presets tolvane_moduleinfo_json)
test_programs=(tolvane_engine_tests tolvane_module_tests tolvane_wav_tests tolvane_robustness_tests tolvane_metering_tests)
jobs="$(nproc 2>/dev/null || echo 2)"

configure_and_build() {
  scripts/install-deps.sh arm64
  local started=$SECONDS
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release \
    -DTOLVANE_WERROR=ON -DTOLVANE_BENCH=OFF -DTOLVANE_TESTS=ON
  cmake --build "$build" -j "$jobs" --target "$@"
  echo "arm64 build: $((SECONDS - started)) s"
}

if [ "$mode" = run ]; then
  # Brought up to date quietly, so that only tolvane's own output reaches the terminal.
  if [ -f "$build/build.ninja" ]; then
    log="$(mktemp)"
    cmake --build "$build" -j "$jobs" --target tolvane tolvane_factory_presets >"$log" 2>&1 ||
      { cat "$log" >&2; rm -f "$log"; exit 1; }
    rm -f "$log"
  else
    configure_and_build "${programs[@]}" >&2
  fi
  exec "${emulator[@]}" "$build/tolvane" "$@"
fi

if [ "$mode" = build ]; then
  configure_and_build "${programs[@]}"
  exit 0
fi
configure_and_build "${programs[@]}" "${test_programs[@]}"
[ -f "$build/TolvaneFX.vst3/Contents/aarch64-linux/TolvaneFX.so" ] ||
  { echo "the bundle holds no Contents/aarch64-linux/TolvaneFX.so" >&2; exit 1; }

# Each program whole under qemu, with what emulation cannot run left out:
#   ThirdParty.*        loads the x86-64 modules of /usr/lib/vst3
#   ArdourScanner.*     runs Ardour's x86-64 scanner
#   Soak.*, ManyInstances.*, RealtimeSanitizer.*
#                       minutes of audio, many instances, the real-time path without its
#                       sanitizer: scale and timing, which emulation cannot judge (the engine
#                       and module tests run every effect on NEON already)
# and, not built here, the programs that start tolvane from a test process (cli, presets, plot,
# Install.*): qemu-user without binfmt_misc cannot start an arm64 program from an emulated one.
failed=0
started=$SECONDS
run_tests() {
  local program=$1 filter=${2:-*}
  echo "== $program ($filter)"
  (cd "$build" && "${emulator[@]}" "tests/$program" --gtest_brief=1 "--gtest_filter=$filter") || failed=1
}
run_tests tolvane_engine_tests
run_tests tolvane_module_tests '-ThirdParty.*:ArdourScanner.*'
run_tests tolvane_wav_tests
run_tests tolvane_metering_tests
run_tests tolvane_robustness_tests '-Soak.*:ManyInstances.*:RealtimeSanitizer.*'
echo "emulated test programs: $((SECONDS - started)) s"
echo "not run under emulation: ThirdParty.*, ArdourScanner.* (x86-64 modules and programs);" \
  "Soak.*, ManyInstances.*, RealtimeSanitizer.* (scale and timing); tolvane_cli_tests," \
  "tolvane_preset_tests, tolvane_plot_tests, Install.* (they start tolvane from a test program)"

# tolvane under qemu against the x86-64 tolvane: the same input through factory presets that
# together switch on every effect, and through every effect at once, to within 1e-6 in every
# sample. The tail is fixed: where an automatic tail ends depends on the output's last bits.
compare_renders() {
  local native=build
  if [ ! -x "$native/tolvane" ] || [ ! -d "$native/share/vst3/presets" ]; then
    echo "no x86-64 build with factory presets in $native/ (scripts/test.sh makes one): render comparison skipped"
    return 0
  fi
  local work="$build/render-check" started=$SECONDS status=0
  rm -rf "$work" && mkdir -p "$work"
  /usr/bin/python3 - "$work/input.wav" <<'EOF'
# A chord with a tremolo, a sweep, noise and clicks, then a silent quarter for the tails:
# stereo, 48 kHz, 32-bit float.
import struct, sys
import numpy as np
rate, seconds = 48000, 3
t = np.arange(rate * seconds) / rate
chord = 0.2 * sum(np.sin(2 * np.pi * f * t) for f in (220.0, 277.18, 329.63)) * (0.5 + 0.5 * np.sin(2 * np.pi * 3 * t))
sweep = 0.25 * np.sin(2 * np.pi * np.cumsum(40.0 + 8000.0 * t / seconds) / rate)
noise = 0.1 * np.random.default_rng(7).standard_normal(t.size)
x = np.stack([chord + sweep, chord - sweep + noise], axis=1)
x[t > 0.75 * seconds] = 0.0
x[:: int(rate * 0.37)] += 0.9
data = (0.8 * x).astype("<f4").tobytes()
fmt = struct.pack("<HHIIHH", 3, 2, rate, rate * 8, 8, 32)
with open(sys.argv[1], "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
    out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)
EOF
  check() {
    local name=$1
    shift
    "$native/tolvane" render "$work/input.wav" "$work/$name-x86_64.wav" --quiet --tail 2 "$@" &&
      "${emulator[@]}" "$build/tolvane" render "$work/input.wav" "$work/$name-aarch64.wav" --quiet --tail 2 "$@" &&
      /usr/bin/python3 - "$name" "$work/$name-x86_64.wav" "$work/$name-aarch64.wav" 1e-6 <<'EOF'
# The largest sample difference of two 32-bit float WAV files; fails past the tolerance.
import struct, sys
import numpy as np

def samples(path):
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path} is no WAV file"
    at, channels, encoding, found = 12, 0, None, None
    while at + 8 <= len(data):
        kind, size = data[at : at + 4], struct.unpack("<I", data[at + 4 : at + 8])[0]
        body = data[at + 8 : at + 8 + size]
        if kind == b"fmt ":
            tag, channels = struct.unpack("<HH", body[:4])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:  # WAVE_FORMAT_EXTENSIBLE: the sub-format's tag
                tag = struct.unpack("<H", body[24:26])[0]
            encoding = (tag, bits)
        elif kind == b"data":
            found = body
        at += 8 + size + (size & 1)
    assert encoding == (3, 32), f"{path} holds no 32-bit float samples"
    return np.frombuffer(found, "<f4").reshape(-1, channels)

name, a, b, tolerance = sys.argv[1], samples(sys.argv[2]), samples(sys.argv[3]), float(sys.argv[4])
if a.shape != b.shape:
    sys.exit(f"{name}: x86-64 {a.shape} and aarch64 {b.shape} frames by channels differ")
difference = float(np.max(np.abs(a.astype(np.float64) - b.astype(np.float64))))
print(f"{name}: max abs difference {difference:.3g} over {a.shape[0]} frames")
sys.exit(0 if difference <= tolerance else 1)
EOF
  }
  local preset
  for preset in "Space - Big Hall" "Guitar - Jet Flanger" "Guitar - Fuzz Lead" "Bus - Loud and Bright" \
    "Keys - Electric Piano Phaser" "Drums - Parallel Crush" "Keys - Ensemble Chorus"; do
    check "$preset" --preset "$preset" || status=1
  done
  check "Every effect" --set "Heat Mix=50%" --set "Distortion On=On" --set "Distortion Mix=40%" \
    --set "Bitcrusher On=On" --set "Bitcrusher Bits=12" --set "EQ On=On" --set "EQ Low Gain=3 dB" \
    --set "FX Filter On=On" --set "FX Filter Cutoff=5 kHz" --set "Compressor On=On" --set "OTT On=On" \
    --set "Phaser On=On" --set "Phaser Mix=50%" --set "Flanger On=On" --set "Flanger Mix=40%" \
    --set "Chorus Mix=40%" --set "Dimension On=On" --set "Delay Mix=30%" --set "Reverb Mix=25%" || status=1
  echo "render comparison: $((SECONDS - started)) s"
  return $status
}
compare_renders || failed=1

if [ $failed -ne 0 ]; then
  echo "arm64: FAILED" >&2
  exit 1
fi
echo "arm64: all passed"
