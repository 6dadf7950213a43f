#!/usr/bin/env bash
# Times our effects against third-party LV2 effects of the same kind, side by side on this
# machine, and prints a Markdown table (see README.md, "Speed"). Installs the Debian packages it
# needs (as root; otherwise prints the apt-get line), builds build-bench (Release) and runs:
#   scripts/bench-peers.sh                 every effect, the full chain, the memory of one instance
#   scripts/bench-peers.sh --reps 101      more repetitions for steadier medians
#   scripts/bench-peers.sh --only Delay    one effect (see --help for the rest)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/install-deps.sh" build
# Google Benchmark (the bench folder's own target), lilv and the LV2 headers to host the peers,
# lilv's command-line tools (lv2ls, lv2info) to look at them, and the peers themselves.
packages=(libbenchmark-dev liblilv-dev lilv-utils lv2-dev pkg-config
          calf-plugins mda-lv2 lsp-plugins-lv2 zam-plugins ardour-lv2-plugins)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing Debian packages. Run as root:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
fi

build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=ON >/dev/null
# Build output to stderr, so that stdout is the Markdown report alone.
cmake --build "$build" -j 2 --target tolvane_bench_peers >&2
exec "$build/bench/peers/tolvane_bench_peers" "$@"
