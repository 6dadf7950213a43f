#!/usr/bin/env bash
# Builds the robustness tests with clang 22's RealtimeSanitizer in build-rtsan/ (the engine and
# the processor from their static libraries, every function instrumented) and runs them: every
# process() call is a real-time context there, so any allocation, lock or system call anywhere
# on the audio path stops the run with a report.
#   scripts/rtsan.sh                        the real-time tests and a short soak
#   TOLVANE_SOAK_SECONDS=600 scripts/rtsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang++-22 >/dev/null || [ ! -e "$(clang++-22 -print-file-name=libclang_rt.rtsan-x86_64.a)" ]; then
  packages=(clang-22 libclang-rt-22-dev)
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}" >/dev/null ||
      { apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}" >/dev/null; }
  else
    echo "the real-time checks need: sudo apt-get install -y ${packages[*]}" >&2
    exit 1
  fi
fi
scripts/install-deps.sh build
if ! dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "install ok installed"; then
  scripts/install-deps.sh test
fi

dir=build-rtsan
CC=clang-22 CXX=clang++-22 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVANE_RTSAN=ON -DTOLVANE_BENCH=OFF -DTOLVANE_WERROR=ON >/dev/null
cmake --build "$dir" -j 2 --target tolvane_robustness_tests
export RTSAN_OPTIONS="halt_on_error=true:print_stats_on_exit=false"
export TOLVANE_SOAK_SECONDS="${TOLVANE_SOAK_SECONDS:-30}"
"$dir/tests/tolvane_robustness_tests" --gtest_filter='RealtimeSanitizer.*:Soak.*:ManyInstances.*'
