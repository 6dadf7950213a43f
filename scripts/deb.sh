#!/usr/bin/env bash
# Builds the Debian package with dpkg-buildpackage (debian/) and checks it with lintian:
#   scripts/deb.sh        -> dist/tolvane-fx_<version>_amd64.deb, dist/python3-tolvane_<version>_amd64.deb
# Install them with: apt-get install ./dist/tolvane-fx_<version>_amd64.deb ./dist/python3-tolvane_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh deb
if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then
    if ! DEBIAN_FRONTEND=noninteractive timeout "${TOLVANE_APT_TIMEOUT:-1800}" \
        apt-get -o Acquire::http::Timeout=60 -o Acquire::Retries=3 build-dep -y -qq ./ >/dev/null; then
      echo "apt-get build-dep failed or timed out: is the Debian mirror reachable?" >&2
      exit 1
    fi
  else
    dpkg-checkbuilddeps || true
    echo "Run as root: apt-get build-dep ./" >&2
    exit 1
  fi
fi

version="$(dpkg-parsechangelog -S Version)"
dpkg-buildpackage -us -uc -b
mkdir -p dist
for file in ../tolvane-fx_"$version"_amd64.deb ../tolvane-fx-dbgsym_"$version"_amd64.deb \
            ../python3-tolvane_"$version"_amd64.deb ../python3-tolvane-dbgsym_"$version"_amd64.deb \
            ../tolvane-fx_"$version"_amd64.buildinfo ../tolvane-fx_"$version"_amd64.changes; do
  [ -e "$file" ] && mv -f "$file" dist/
done
debian/rules clean >/dev/null 2>&1 || true

# lintian: errors fail the build; warnings are printed.
lintian --fail-on error "dist/tolvane-fx_${version}_amd64.deb" "dist/python3-tolvane_${version}_amd64.deb"
echo "Debian packages: dist/tolvane-fx_${version}_amd64.deb, dist/python3-tolvane_${version}_amd64.deb"
echo "(install: apt-get install ./dist/tolvane-fx_${version}_amd64.deb ./dist/python3-tolvane_${version}_amd64.deb)"
