#!/usr/bin/env bash
# Compares the Windows module's speed under Wine with the Linux module's on this machine: renders
# the demo with build/tolvane and the Linux bundle, then with build-win/tolvane.exe and the
# Windows bundle under Wine, alternately, REPS times each (default 15), and prints the median
# realtime factor of each side inside the plug-in (seconds of audio per second spent in its
# process calls, as each render's summary reports it) and their ratio. Wine runs the Windows
# code natively, so the ratio is the two builds' own.
#   scripts/bench-windows.sh        needs build/ (scripts/run.sh or scripts/test.sh) and
#   scripts/bench-windows.sh 31     build-win/ (scripts/windows.sh build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
reps="${1:-15}"

linux_cli="$root/build/tolvane"
linux_bundle="$root/build/TolvaneFX.vst3"
windows_cli="$root/build-win/tolvane.exe"
windows_bundle="$root/build-win/TolvaneFX.vst3"
for need in "$linux_cli" "$linux_bundle"; do
  [ -e "$need" ] || { echo "missing $need: run scripts/run.sh first" >&2; exit 1; }
done
for need in "$windows_cli" "$windows_bundle"; do
  [ -e "$need" ] || { echo "missing $need: run scripts/windows.sh build first" >&2; exit 1; }
done
command -v wine >/dev/null 2>&1 || { echo "wine is not installed: scripts/install-deps.sh windows" >&2; exit 1; }

# The Windows tests' prefix and settings (tests/windows/wine-run.sh.in): no Mono or Gecko prompts.
export WINEPREFIX="${WINEPREFIX:-$root/build-win/wine-prefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  WINEARCH=win64
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Wine's first start in a prefix sets it up; that is not part of any render.
wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
wineserver --wait

# Seconds of audio divided by the seconds inside the plug-in, from a summary line such as
# "... (0.23 s for 10.95 s of audio; CPU 0.102 s in the plug-in, 0.156 s in all)".
factor() {
  sed -n 's/.* for \([0-9.]*\) s of audio; CPU \([0-9.]*\) s in the plug-in.*/\1 \2/p' |
    awk '{ if ($2 > 0) printf "%.1f\n", $1 / $2 }'
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

: >"$work/linux"
: >"$work/windows"
for ((i = 1; i <= reps; ++i)); do
  "$linux_cli" demo "$work/linux.wav" --plugin "$linux_bundle" 2>&1 | factor >>"$work/linux"
  wine "$windows_cli" demo "Z:${work//\//\\}\\windows.wav" --plugin "Z:${windows_bundle//\//\\}" 2>&1 |
    tr -d '\r' | factor >>"$work/windows"
done
[ "$(wc -l <"$work/linux")" -eq "$reps" ] && [ "$(wc -l <"$work/windows")" -eq "$reps" ] ||
  { echo "a render did not report its speed" >&2; exit 1; }

linux="$(median <"$work/linux")"
windows="$(median <"$work/windows")"
ratio="$(awk -v w="$windows" -v l="$linux" 'BEGIN { printf "%.2f", w / l }')"
echo "| Build | Realtime factor in the plug-in (median of $reps) |"
echo "|---|---:|"
echo "| Linux (build/TolvaneFX.vst3) | ${linux}x |"
echo "| Windows under Wine (build-win/TolvaneFX.vst3) | ${windows}x |"
echo "| Windows / Linux | $ratio |"
