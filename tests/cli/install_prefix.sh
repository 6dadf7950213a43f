#!/bin/sh
# An install under any prefix works: `cmake --install` into a new prefix (with a space in its
# name), then <prefix>/bin/tolvane renders the demo through <prefix>/lib/vst3/TolvaneFX.vst3,
# and, with the bundle gone, names every place it looked.
#   install_prefix.sh BUILD_DIR
set -eu
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/staging prefix"
export HOME="$work/home"
mkdir -p "$HOME"

cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/lib/vst3/TolvaneFX.vst3/Contents/Resources/moduleinfo.json"
out="$("$prefix/bin/tolvane" demo "$work/demo.wav")"
test -s "$work/demo.wav"
case "$out" in
  *"from $prefix/lib/vst3/TolvaneFX.vst3"*) ;;
  *) echo "the demo did not use the installed bundle:"; echo "$out"; exit 1 ;;
esac

# Without the bundle (and none installed system-wide), the error lists the folders searched.
rm -rf "$prefix/lib/vst3/TolvaneFX.vst3"
if [ ! -e /usr/lib/vst3/TolvaneFX.vst3 ] && [ ! -e /usr/local/lib/vst3/TolvaneFX.vst3 ]; then
  if "$prefix/bin/tolvane" demo "$work/none.wav" >"$work/error.txt" 2>&1; then
    echo "the demo ran without a plug-in"; exit 1
  fi
  for folder in "$prefix/bin/TolvaneFX.vst3" "$prefix/lib/vst3/TolvaneFX.vst3" "$HOME/.vst3/TolvaneFX.vst3" \
                /usr/local/lib/vst3/TolvaneFX.vst3 /usr/lib/vst3/TolvaneFX.vst3; do
    grep -qF "  $folder" "$work/error.txt" || { echo "the error does not name $folder:"; cat "$work/error.txt"; exit 1; }
  done
  test ! -e "$work/none.wav"
fi
echo "installed under '$prefix': the demo renders from the prefix"
