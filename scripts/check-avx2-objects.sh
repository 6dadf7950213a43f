#!/usr/bin/env bash
# Compiles every file built for AVX2 (source/**/*_avx2.cpp) at -O0, where nothing is inlined, and
# fails if one defines a weak function whose name does not carry the instruction set. Such a
# function (std::numeric_limits<double>::min(), std::array::data(), any inline helper) is
# compiled there with AVX2 instructions, and the linker may keep that copy for every caller: an
# illegal instruction on a processor without AVX2, in a Debug build only. xsimd's register types
# for AVX2 are AVX's, so "avx" in the name is the instruction set.
#   scripts/check-avx2-objects.sh [BUILD_DIR]    BUILD_DIR (default build/) holds xsimd-include/
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
[ -d "$build/xsimd-include" ] || { echo "$build/xsimd-include is missing: configure $build first" >&2; exit 2; }
cxx="${CXX:-c++}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=0
while IFS= read -r source; do
  object="$work/$(basename "$source").o"
  "$cxx" -std=c++20 -O0 -mavx2 -ffp-contract=off -fno-fast-math -Isource -isystem "$build/xsimd-include" \
    -c "$source" -o "$object"
  strays="$(nm -C --defined-only "$object" | awk '$2 == "W" || $2 == "w"' | grep -v avx || true)"
  if [ -n "$strays" ]; then
    echo "$source defines weak functions without the instruction set in their names:" >&2
    echo "$strays" >&2
    failed=1
  else
    echo "$source: no weak function outside the instruction set's templates"
  fi
done < <(find source -name '*_avx2.cpp' | sort)
exit "$failed"
