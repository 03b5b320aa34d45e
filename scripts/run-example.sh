#!/bin/sh
# Runs the bundled example: labels seven stations of examples/road/road.dxf
# with the responses of examples/road/road.scr and shows the transcript.
#
#   scripts/run-example.sh [OUTPUT-FOLDER]
#
# The work folder (the layer list, the settings file) is copied into the
# output folder first, so the example itself is never changed; the labelled
# drawing is written there as road-labelled.dxf. The program is built in
# build/ (or $TAV_BUILD_DIR) when it is not there yet.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAV_BUILD_DIR:-$root/build}
out=${1:-$build/example}
tav=$build/cli/tav

if [ ! -x "$tav" ]; then
  echo "building tav in $build ..." >&2
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target tav >/dev/null
fi

rm -rf "$out"
mkdir -p "$out"
cp -R "$root/examples/road/work" "$out/work"

"$tav" "$root/examples/road/road.dxf" \
  --script "$root/examples/road/road.scr" \
  --work-dir "$out/work" \
  -o "$out/road-labelled.dxf"

echo
echo "labelled drawing: $out/road-labelled.dxf"
echo "settings file:    $out/work/TAV.env"
