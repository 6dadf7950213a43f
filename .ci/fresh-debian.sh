#!/usr/bin/env bash
# Proves the README's commands where nothing is installed yet. Makes (once) a minimal Debian 12
# root with `debootstrap --variant=minbase bookworm`, keeps it pristine in the cache folder, and
# for each run copies it, clones this repository's HEAD commit into the copy, mounts /proc,
# /sys and /dev there and runs, as root inside it:
#   scripts/run.sh     (must write tolvane-demo.wav)
#   scripts/run.sh render tolvane-demo.wav slapback.wav --preset "Vocal - Slapback"
#   cmake --install build --prefix /usr/local, then /usr/local/bin/tolvane preset list (every
#   factory preset of the table) and lv2ls (both LV2 plug-ins); the install is removed again
#   scripts/test.sh    (every test passes)
#   scripts/deb.sh, then apt-get install ./dist/tolvane-fx_*.deb ./dist/python3-tolvane_*.deb, `tolvane demo`
#   from /usr/bin and the Python module imported by Debian's python3
# Given a command, runs that instead, in the clone inside the fresh root:
#   .ci/fresh-debian.sh                         what CI runs
#   .ci/fresh-debian.sh scripts/run.sh          only the main job
#   .ci/fresh-debian.sh bash                    a shell in the fresh root (interactive)
# Needs root and debootstrap (installed when missing). Settings from the environment:
#   TOLVANE_FRESH_CACHE   where the pristine root is kept (default /var/cache/tolvane-fresh-debian)
#   TOLVANE_DEBIAN_MIRROR the Debian archive (default: the one this machine's apt uses)
#   TOLVANE_FRESH_KEEP=1  keep the used copy (its path is printed)
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
cache="${TOLVANE_FRESH_CACHE:-/var/cache/tolvane-fresh-debian}"
pristine="$cache/bookworm-minbase"
step_timeout="${TOLVANE_FRESH_TIMEOUT:-1800}"

say() { echo "== fresh Debian 12: $*"; }
die() { echo "fresh Debian 12: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root (debootstrap, chroot and mounts)"
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive timeout "$step_timeout" apt-get install -y -qq --no-install-recommends debootstrap \
    >/dev/null || die "could not install debootstrap (apt-get failed or timed out)"
fi

# The archive this machine's apt already uses for bookworm (and its security suite), so the
# fresh root reaches the same mirror and nothing names one here.
mirror="${TOLVANE_DEBIAN_MIRROR:-$(apt-cache policy 2>/dev/null | awk '$3 == "bookworm/main" { print $2; exit }')}"
security="$(apt-cache policy 2>/dev/null | awk '$3 == "bookworm-security/main" { print $2; exit }')"
[ -n "$mirror" ] || die "no Debian 12 archive found in apt's sources (run apt-get update, or set TOLVANE_DEBIAN_MIRROR)"

if [ ! -e "$pristine/.complete" ]; then
  say "making the pristine root in $pristine (debootstrap --variant=minbase bookworm)"
  rm -rf "$pristine.partial"
  mkdir -p "$cache"
  if ! timeout "$step_timeout" debootstrap --variant=minbase bookworm "$pristine.partial" "$mirror" \
      >"$cache/debootstrap.log" 2>&1; then
    tail -n 20 "$cache/debootstrap.log" >&2
    rm -rf "$pristine.partial"
    die "debootstrap failed or took longer than $step_timeout s (log: $cache/debootstrap.log)"
  fi
  touch "$pristine.partial/.complete"
  rm -rf "$pristine"
  mv "$pristine.partial" "$pristine"
fi

work="$(mktemp -d /var/tmp/tolvane-fresh.XXXXXX)"
root="$work/root"
mounted=()
cleanup() {
  local status=$?
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  if [ "${TOLVANE_FRESH_KEEP:-0}" = 1 ]; then
    echo "fresh root kept in $root"
  elif ! findmnt -rn -o TARGET | grep -q "^$root/"; then
    rm -rf "$work"
  else
    echo "fresh Debian 12: $root still has mounts; not removed" >&2
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

say "copying the pristine root to $root"
cp -a "$pristine" "$root"
rm -f "$root/.complete"

# apt in the root: the same archive, and this machine's settings for reaching it (a snapshot
# mirror's expired Release dates, a proxy), nothing else of its configuration.
{
  echo "deb $mirror bookworm main"
  echo "deb $mirror bookworm-updates main"
  if [ -n "$security" ]; then echo "deb $security bookworm-security main"; fi
} >"$root/etc/apt/sources.list"
apt-config dump | grep -E '^Acquire::(Check-Valid-Until|Check-Date|https?::Proxy) ' \
  >"$root/etc/apt/apt.conf.d/90host-archive" || true
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

commit="$(git -C "$repo" rev-parse HEAD)"
say "cloning $commit into /src/tolvane"
git clone -q --no-hardlinks "$repo" "$root/src/tolvane"
git -C "$root/src/tolvane" checkout -q --detach "$commit"

for target in proc sys dev dev/pts; do
  mkdir -p "$root/$target"
  mount --bind "/$target" "$root/$target"
  mounted+=("$root/$target")
done

if [ $# -gt 0 ]; then
  command=("$@")
else
  # What CI proves: the README's first hour (scripts/run.sh, a render with a factory preset,
  # cmake --install to /usr/local, the installed tolvane listing every factory preset of the
  # table, lv2ls listing both LV2 plug-ins), then scripts/test.sh, then the Debian package
  # installed with apt and run from /usr/bin. The /usr/local install is removed again before the
  # tests, which expect a machine where only the build folder holds the plug-in. Last, both Debian
# packages: tolvane from /usr/bin and `import tolvane` in Debian's python3.
  command=(bash -ec '
    scripts/run.sh
    test -s tolvane-demo.wav || { echo "scripts/run.sh wrote no tolvane-demo.wav" >&2; exit 1; }
    scripts/run.sh render tolvane-demo.wav slapback.wav --preset "Vocal - Slapback"
    test -s slapback.wav || { echo "scripts/run.sh render --preset wrote no slapback.wav" >&2; exit 1; }
    cmake --install build --prefix /usr/local
    want=$(grep -c "^[[:space:]]*\[" presets/factory-presets.txt)
    listed=$(cd /tmp && /usr/local/bin/tolvane preset list)
    echo "$listed"
    found=$(printf "%s\n" "$listed" | grep -c "^  " || true)
    echo "$listed" | grep -q "^Factory presets in /usr/local/share/vst3/presets/" &&
      [ "$found" -eq "$want" ] || { echo "tolvane preset list found $found presets, the table has $want" >&2; exit 1; }
    DEBIAN_FRONTEND=noninteractive timeout 1800 apt-get install -y -qq --no-install-recommends lilv-utils >/dev/null
    plugins=$(lv2ls)
    echo "$plugins"
    for uri in urn:ostrell-studios:tolvane-fx urn:ostrell-studios:tolvane-fx-mono; do
      printf "%s\n" "$plugins" | grep -qx "$uri" || { echo "lv2ls does not list $uri" >&2; exit 1; }
    done
    xargs -d "\n" rm -f < build/install_manifest.txt
    scripts/test.sh
    scripts/deb.sh
    DEBIAN_FRONTEND=noninteractive timeout 1800 apt-get install -y -qq ./dist/tolvane-fx_*_amd64.deb \
      ./dist/python3-tolvane_*_amd64.deb >/dev/null
    cd /tmp && /usr/bin/tolvane demo /tmp/installed-demo.wav && test -s /tmp/installed-demo.wav
    /usr/bin/python3 -c "import numpy, tolvane; y = tolvane.TolvaneFX().process(numpy.zeros((2, 4800), numpy.float32), 48000); print(y.shape)"')
fi

say "running ${command[*]}"
chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" CI="${CI:-}" \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  bash -c 'cd /src/tolvane && exec "$@"' fresh "${command[@]}"
say "passed: ${command[*]}"
