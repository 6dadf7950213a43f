#!/usr/bin/env bash
# Builds the plug-in, the command-line host and everything cmake --install installs with them,
# then runs the main job:
#   scripts/run.sh                       render the built-in demo to tolvane-demo.wav
#   scripts/run.sh render IN OUT [...]   any tolvane command (see build/tolvane --help)
# Needs only the build packages: the tests are configured off in a new build folder (a folder
# that scripts/test.sh configured keeps its tests).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" build
options=()
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  options=(-DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=OFF)
fi
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
# Everything cmake --install installs: the module, tolvane, the factory presets, the manual
# page and the LV2 bundle (the tests, where configured, are left to scripts/test.sh).
cmake --build "$root/build" -j "$(nproc 2>/dev/null || echo 2)" --target tolvane_installed
if [ $# -eq 0 ]; then
  exec "$root/build/tolvane" demo
fi
exec "$root/build/tolvane" "$@"
