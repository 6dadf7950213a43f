#!/usr/bin/env bash
# Cross-builds the Windows x64 bundle (build-win/TolvaneFX.vst3) and tolvane.exe with MinGW-w64,
# then, where Wine is installed, runs the Windows test programs under Wine and compares
# tolvane.exe's renders with the Linux build's (build/, made by scripts/test.sh; the comparison
# is skipped without it).
#   scripts/windows.sh           build and test
#   scripts/windows.sh build     build only
#   scripts/windows.sh package   build, then dist/tolvane-fx-<version>-windows-x64.zip
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-test}"
case "$mode" in
  build | package) scripts/install-deps.sh windows-build ;;
  test) scripts/install-deps.sh windows ;;
  *) echo "usage: $0 [build|test|package]" >&2; exit 2 ;;
esac

jobs="$(nproc 2>/dev/null || echo 2)"
cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTOLVANE_WERROR=ON \
  -DTOLVANE_BENCH=OFF -DTOLVANE_TESTS="$([ "$mode" = test ] && echo ON || echo OFF)"
cmake --build build-win -j "$jobs"
echo "Windows bundle: build-win/TolvaneFX.vst3 (copy it to C:\\Program Files\\Common Files\\VST3)"

if [ "$mode" = package ]; then
  # Unzipped into C:\Program Files\Common Files\VST3 it installs the bundle, and tolvane.exe
  # with README and LICENSE in a folder of their own beside it (where tolvane.exe finds the
  # bundle); its folder "VST3 Presets" goes into C:\ProgramData, where hosts and tolvane.exe
  # find the factory presets for all users. The cross build cannot run its own tolvane.exe to
  # write the presets, so the native build (build/, configured as scripts/run.sh does when it is
  # missing) writes them; a .vstpreset is the same file on every system. Files carry the
  # commit's time, so the same commit gives the same archive.
  options=()
  [ -f build/CMakeCache.txt ] || options=(-DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=OFF)
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
  cmake --build build -j "$jobs" --target tolvane_factory_presets
  presets="VST3 Presets/Ostrell Studios/Tolvane FX"
  version="$(sed -n 's/^project(TolvaneFX VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
  zip="dist/tolvane-fx-$version-windows-x64.zip"
  stage="build-win/package"
  rm -rf "$stage" && mkdir -p "$stage/Tolvane FX" "$stage/$presets" dist
  cp -r build-win/TolvaneFX.vst3 "$stage/"
  cp build-win/tolvane.exe README.md LICENSE "$stage/Tolvane FX/"
  cp "build/share/vst3/presets/Ostrell Studios/Tolvane FX/"*.vstpreset "$stage/$presets/"
  want="$(grep -c '^[[:space:]]*\[' presets/factory-presets.txt)"
  [ "$(find "$stage/$presets" -name '*.vstpreset' | wc -l)" -eq "$want" ] ||
    { echo "the package holds not all $want factory presets" >&2; exit 1; }
  stamp="$(git log -1 --format=%cd --date=format:%Y%m%d%H%M.%S 2>/dev/null || date +%Y%m%d%H%M.%S)"
  find "$stage" -exec touch -t "$stamp" {} +
  rm -f "$zip"
  (cd "$stage" && find TolvaneFX.vst3 "Tolvane FX" "VST3 Presets" | LC_ALL=C sort | zip -X -q -@ "../../$zip")
  echo "Windows package: $zip"
  unzip -l "$zip"
  exit 0
fi
[ "$mode" = build ] && exit 0

# The Wine prefix is made once, before the tests, so its start-up is not part of their time.
if command -v wine >/dev/null 2>&1; then
  build-win/wine-run.sh --init
else
  echo "Wine is not installed: the Windows test programs are skipped, only the PE tables are checked"
fi
ctest --test-dir build-win --output-on-failure -j "$jobs"
