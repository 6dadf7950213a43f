#!/usr/bin/env bash
# Builds the libFuzzer targets (ASan + UBSan, clang 22) in build-fuzz/ and runs each for a fixed
# time over its committed corpus in fuzz/corpus/<target>/, which also replays every input that
# once crashed. New interesting inputs go to build-fuzz/corpus/<target>/, crashes to
# build-fuzz/artifacts/. Exits non-zero when any target finds a crash, a leak or a hang.
#   scripts/fuzz.sh            60 s per target
#   scripts/fuzz.sh 1800       30 minutes per target
#   FUZZ_TARGETS="parameter_text audio_file" scripts/fuzz.sh 10
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
targets=(${FUZZ_TARGETS:-processor_state controller_state parameter_text preset_load audio_file})
dir=build-fuzz

if ! command -v clang++-22 >/dev/null || [ ! -e "$(clang++-22 -print-file-name=libclang_rt.fuzzer-x86_64.a)" ]; then
  packages=(clang-22 libclang-rt-22-dev)
  if [ "$(id -u)" = 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}" >/dev/null ||
      { apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${packages[@]}" >/dev/null; }
  else
    echo "fuzzing needs: sudo apt-get install -y ${packages[*]}" >&2
    exit 1
  fi
fi
scripts/install-deps.sh build

CC=clang-22 CXX=clang++-22 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVANE_FUZZ=ON -DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=OFF -DTOLVANE_WERROR=ON >/dev/null
cmake --build "$dir" -j 2 --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$dir/artifacts"
failed=()
for target in "${targets[@]}"; do
  corpus="$dir/corpus/$target"
  mkdir -p "$corpus"
  dict=()
  [ -f "fuzz/dict/$target.dict" ] && dict=(-dict="fuzz/dict/$target.dict")
  echo "== $target: ${seconds} s"
  if "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$dir/artifacts/$target-" "${dict[@]}" "$corpus" "fuzz/corpus/$target" \
      >"$dir/$target.log" 2>&1; then
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$dir/$target.log" || true
  else
    failed+=("$target")
    tail -n 40 "$dir/$target.log"
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $dir/artifacts/)" >&2
  exit 1
fi
echo "fuzzing: ${#targets[@]} targets, ${seconds} s each, no crash"
