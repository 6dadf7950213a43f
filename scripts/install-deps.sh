#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the tools need. As root it runs
# apt-get; otherwise it prints the exact command to run and fails if anything is missing.
#   scripts/install-deps.sh [build|test|ci|windows-build|windows]
# windows-build adds the MinGW-w64 cross compiler; windows adds GoogleTest's sources and Wine
# for the Windows tests.
set -euo pipefail

level="${1:-test}"
packages=(build-essential cmake ninja-build git pkg-config juce-modules-source-data libsndfile1-dev)
windows=(g++-mingw-w64-x86-64 googletest wine wine64)
case "$level" in
  build) ;;
  test) packages+=(googletest libgtest-dev libgmock-dev libbenchmark-dev zam-plugins ardour) ;;
  ci) packages+=(googletest libgtest-dev libgmock-dev libbenchmark-dev zam-plugins ardour "${windows[@]}") ;;
  windows-build) packages+=(g++-mingw-w64-x86-64) ;;
  windows) packages+=("${windows[@]}") ;;
  *) echo "usage: $0 [build|test|ci|windows-build|windows]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing Debian packages. Run as root:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
