#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test.
#   scripts/test.sh                 Release build in build/
#   scripts/test.sh asan            AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh tsan            ThreadSanitizer build in build-tsan/ (the concurrency tests)
# The LV2 edition is asked for by name: a build folder that scripts/run.sh configured before
# lv2-dev was installed would otherwise keep it off.
set -euo pipefail
cd "$(dirname "$0")/.."

variant="${1:-release}"
scripts/install-deps.sh test

jobs="$(nproc 2>/dev/null || echo 2)"
case "$variant" in
  release)
    # The benchmarks are built so that none rots unseen; only the peer table's check runs here
    # (scripts/bench-peers.sh runs the comparison). The Python module is asked for by name too,
    # so that its tests never go missing quietly.
    dir=build; flags=(-DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=ON -DTOLVANE_LV2=ON -DTOLVANE_BENCH=ON -DTOLVANE_PYTHON=ON); filter=(); targets=() ;;
  asan)
    dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_SANITIZE=ON -DTOLVANE_TESTS=ON -DTOLVANE_LV2=ON -DTOLVANE_BENCH=OFF); filter=()
    targets=() ;;
  tsan)
    # Only the programs that hold the concurrency tests are built.
    dir=build-tsan; flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TSAN=ON -DTOLVANE_TESTS=ON -DTOLVANE_BENCH=OFF)
    filter=(-R 'Realtime|Concurrency'); targets=(--target tolvane_module_tests tolvane_robustness_tests) ;;
  *) echo "usage: $0 [release|asan|tsan]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja -DTOLVANE_WERROR=ON "${flags[@]}"
# The AVX2 files, compiled unoptimized, must define no weak function outside the instruction
# set's templates (a Debug build could otherwise run AVX2 code on any processor).
if [ "$variant" = release ]; then
  # x86-64 alone has AVX2 files.
  if [ "$(uname -m)" = x86_64 ]; then
    scripts/check-avx2-objects.sh "$dir"
  fi
  # The benchmarks must be part of this build, or they could rot unseen.
  configured="$(cmake --build "$dir" --target help)"
  grep -q '^tolvane_bench:' <<<"$configured" ||
    { echo "the benchmarks are not configured (Google Benchmark missing?)" >&2; exit 1; }
fi
cmake --build "$dir" -j "$jobs" "${targets[@]}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${filter[@]}"

# The Python module's tests (pytest) after ctest, in the release build only: the sanitizer builds
# do not build the module. Debian's Python, which has numpy, dask and pytest.
if [ "$variant" = release ]; then
  TOLVANE_BUILD_DIR="$PWD/$dir" /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/python
fi
