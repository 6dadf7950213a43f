#!/usr/bin/env bash
# Installs the Debian 12 packages a job needs. As root it runs apt-get (each step time-limited,
# so a mirror that does not answer fails with a message instead of hanging); otherwise it prints
# the exact command to run and fails if anything is missing.
#   scripts/install-deps.sh [build|test|ci|deb|windows-build|windows|arm64]
# build: the plug-in and tolvane, the main job (xsimd for the effects; CLI11, nlohmann-json and
#   help2man for its command line, JSON and manual page; Cairo and FFTW for its pictures; the
#   LV2 headers for the LV2 edition).
# test: adds GoogleTest, Google Benchmark (the benchmarks are compiled with the tests), libebur128
#   (the reference the loudness meter is held to), lilv with its tools, the third-party modules and hosts the tests load,
#   a comma-decimal locale for the locale test, espeak-ng (speech for the preset measurements),
#   and the Python module's build and tests (Python headers, pybind11, numpy, pytest, dask with
#   distributed).
# ci: test plus the Windows cross build, Wine, debootstrap and ccache.
# deb: what dpkg-buildpackage and lintian need.
# windows-build: build's packages (the cross build uses their xsimd, CLI11 and nlohmann-json headers)
#   plus the MinGW-w64 cross compiler and zip; windows adds GoogleTest's sources and Wine.
# arm64: build's packages (the same header-only libraries) plus the aarch64 cross compiler, qemu-user
#   to run what it builds, the arm64 editions of the libraries it links and of GoogleTest
#   (Debian's multiarch: the arm64 architecture is added to dpkg first), and numpy for comparing
#   its renders with the native build's.
set -euo pipefail

level="${1:-test}"
# xsimd, CLI11 and nlohmann-json are header-only: the Windows cross build's include folders link
# to their folders in /usr/include.
packages=(build-essential cmake ninja-build git pkg-config juce-modules-source-data libsndfile1-dev libxsimd-dev
          libcli11-dev nlohmann-json3-dev help2man libcairo2-dev libfftw3-dev lv2-dev)
python=(python3-dev pybind11-dev python3-pybind11 python3-numpy)
tests=(googletest libgtest-dev libgmock-dev libbenchmark-dev libebur128-dev zam-plugins ardour locales liblilv-dev lilv-utils lv2file sordi espeak-ng
       "${python[@]}" python3-pytest python3-dask python3-distributed)
windows=(g++-mingw-w64-x86-64 zip googletest wine wine64)
arm64=(g++-aarch64-linux-gnu qemu-user-static libsndfile1-dev:arm64 libcairo2-dev:arm64 libfftw3-dev:arm64
       libebur128-dev:arm64 libgtest-dev:arm64 python3-numpy)
case "$level" in
  build) ;;
  test) packages+=("${tests[@]}") ;;
  ci) packages+=("${tests[@]}" "${windows[@]}" debootstrap ccache) ;;
  deb) packages+=(debhelper dpkg-dev fakeroot lintian dh-python "${python[@]}") ;;
  windows-build) packages+=(g++-mingw-w64-x86-64 zip) ;;
  windows) packages+=("${windows[@]}") ;;
  arm64) packages+=("${arm64[@]}") ;;
  *) echo "usage: $0 [build|test|ci|deb|windows-build|windows|arm64]" >&2; exit 2 ;;
esac
# The arm64 packages install beside the native ones once dpkg knows the architecture.
architecture_missing=false
if [ "$level" = arm64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  architecture_missing=true
fi
# The locale test needs a locale that writes a decimal comma.
locale_wanted=false
case "$level" in test | ci) locale_wanted=true ;; esac

apt_timeout="${TOLVANE_APT_TIMEOUT:-1800}"
run_apt() {
  if ! timeout "$apt_timeout" apt-get -o Acquire::http::Timeout=60 -o Acquire::Retries=3 "$@"; then
    echo "apt-get $1 failed or took longer than ${apt_timeout} s: is the Debian mirror reachable?" >&2
    exit 1
  fi
}

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
locale_missing=false
if $locale_wanted && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  locale_missing=true
fi
[ ${#missing[@]} -eq 0 ] && ! $locale_missing && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Missing Debian packages. Run as root:" >&2
    $architecture_missing && echo "  dpkg --add-architecture arm64" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  fi
  $locale_missing && echo "Missing the de_DE.UTF-8 locale. Run as root: localedef -i de_DE -f UTF-8 de_DE.UTF-8" >&2
  exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $architecture_missing && dpkg --add-architecture arm64
  run_apt update -qq
  run_apt install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
if $locale_missing; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
