#!/usr/bin/env bash
# Measures every factory preset on the test material (tests/presets/test_preset_sound.cpp) and
# writes the measured table into README.md, between its "preset measurements" markers.
#   scripts/preset-table.sh          uses build/ (configured by scripts/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --build build --target tolvane_preset_sound_tests
# The test writes the table before it compares README with it; that comparison fails until now.
build/tests/tolvane_preset_sound_tests --gtest_filter='PresetSound.*' >/dev/null || true
table=build/preset-measurements.md
[ -s "$table" ] || { echo "no measured table in $table: did the measurements run?" >&2; exit 1; }

begin='<!-- preset measurements: begin (scripts/preset-table.sh writes this table) -->'
end='<!-- preset measurements: end -->'
grep -qF "$begin" README.md && grep -qF "$end" README.md || { echo "README.md lacks the preset measurement markers" >&2; exit 1; }
awk -v begin="$begin" -v end="$end" -v table="$table" '
  $0 == begin { print; while ((getline line < table) > 0) print line; skipping = 1; next }
  $0 == end { skipping = 0 }
  !skipping { print }
' README.md > README.md.new
mv README.md.new README.md
echo "README.md: measured preset table updated from $table"
