#!/bin/sh
# tolvane.exe under Wine finds the factory presets where the Windows package puts them for all
# users, %PROGRAMDATA%\VST3 Presets\Ostrell Studios\Tolvane FX (C:\ProgramData in the prefix):
# `preset list` lists every preset of the table there, and `render --preset NAME` loads one by
# name and renders as the Linux tolvane does with the same preset, to within 1e-5.
#   factory_presets.sh LINUX_BUILD_DIR TOLVANE_EXE WAV_COMPARE_EXE WINE_RUN WORK_DIR PRESET_TABLE
# The presets are the Linux build's, as in the package. Exits 77 (skipped) without them or Wine.
set -u
linux_build=$1
tolvane=$2
wav_compare=$3
wine_run=$4
work=$5
table=$6
presets="$linux_build/share/vst3/presets/Ostrell Studios/Tolvane FX"

if [ ! -x "$linux_build/tolvane" ] || ! ls "$presets"/*.vstpreset >/dev/null 2>&1; then
  echo "no Linux build with factory presets in $linux_build (scripts/test.sh makes one): skipped"
  exit 77
fi
if ! command -v wine >/dev/null 2>&1; then
  echo "wine is not installed: skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

# The prefix's own folder for all users, as Windows programs see it and on the Unix side.
programdata=$("$wine_run" cmd.exe /c 'echo %PROGRAMDATA%' | tr -d '\r')
unix_programdata="$("$wine_run" --prefix)/drive_c/ProgramData"
if [ "$programdata" != 'C:\ProgramData' ] || [ ! -d "$unix_programdata" ]; then
  echo "FAILED: the prefix's PROGRAMDATA is '$programdata' ('$unix_programdata')"
  exit 1
fi
installed="$unix_programdata/VST3 Presets/Ostrell Studios/Tolvane FX"
# Only this test puts presets in the prefix; they go again however it ends.
trap 'rm -rf "$unix_programdata/VST3 Presets"' EXIT
mkdir -p "$installed"
cp "$presets"/*.vstpreset "$installed/"

failures=0
want=$(grep -c '^[[:space:]]*\[' "$table")
listed=$("$wine_run" "$tolvane" preset list 2>&1 | tr -d '\r')
found=$(printf '%s\n' "$listed" | grep -c '^  ')
if ! printf '%s\n' "$listed" | grep -qF 'Factory presets in C:\ProgramData\VST3 Presets\Ostrell Studios\Tolvane FX:' ||
  [ "$found" -ne "$want" ]; then
  echo "FAILED: tolvane.exe preset list found $found presets (the table has $want):"
  echo "$listed"
  failures=$((failures + 1))
else
  echo "ok: tolvane.exe preset list finds all $want factory presets in C:\\ProgramData"
fi

"$wine_run" "$wav_compare" make in.wav 2 48000 24 2 || exit 1
windows_bundle="Z:$(dirname "$tolvane")/TolvaneFX.vst3"
if ! "$wine_run" "$tolvane" render in.wav windows.wav --preset "Vocal - Slapback" --tail 1 \
  --plugin "$windows_bundle" --quiet; then
  echo "FAILED: tolvane.exe render --preset \"Vocal - Slapback\""
  failures=$((failures + 1))
elif ! "$linux_build/tolvane" render in.wav linux.wav --preset "Vocal - Slapback" --tail 1 --quiet ||
  ! "$wine_run" "$wav_compare" compare windows.wav linux.wav 1e-5; then
  echo "FAILED: tolvane.exe's render with the preset differs from the Linux one"
  failures=$((failures + 1))
else
  echo "ok: tolvane.exe render --preset \"Vocal - Slapback\" renders as the Linux tolvane does"
fi

# A PROGRAMDATA that is empty or relative adds no folder, and breaks nothing.
for value in '' 'relative\folder'; do
  if ! PROGRAMDATA="$value" "$wine_run" "$tolvane" preset list >/dev/null 2>&1; then
    echo "FAILED: tolvane.exe preset list with PROGRAMDATA='$value'"
    failures=$((failures + 1))
  fi
done

echo "$failures failed"
[ "$failures" -eq 0 ]
