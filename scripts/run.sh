#!/usr/bin/env bash
# Builds the plug-in and the command-line host, then runs the main job:
#   scripts/run.sh                       render the built-in demo to tolvane-demo.wav
#   scripts/run.sh render IN OUT [...]   any tolvane command (see build/tolvane --help)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" build
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "$(nproc 2>/dev/null || echo 2)" --target TolvaneFX tolvane
if [ $# -eq 0 ]; then
  exec "$root/build/tolvane" demo
fi
exec "$root/build/tolvane" "$@"
