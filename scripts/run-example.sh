#!/bin/sh
# Runs the bundled example from nothing: installs what the build needs when
# it is missing (Debian), builds tav (Release) in build/ (or $TAV_BUILD_DIR),
# labels seven stations of examples/road/road.dxf with the responses of
# examples/road/road.scr, shows the transcript and says where the labelled
# drawing and its picture went.
#
#   sh scripts/run-example.sh [OUTPUT-FOLDER]
#
# The work folder (the layer list, the settings file) is copied into the
# output folder first, so the example itself is never changed; the labelled
# drawing is written there as road-labelled.dxf, its picture as
# road-labelled.svg.
#
# It also installs tav where the shell finds it, so that the next commands
# of the README run as written: in /usr/local/bin as root, in ~/.local/bin
# otherwise ($TAV_PREFIX chooses another prefix), with its dialog and page
# under PREFIX/share/tav.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAV_BUILD_DIR:-$root/build}
out=${1:-$build/example}
tav=$build/cli/tav

sh "$root/scripts/install-deps.sh" build
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" >/dev/null
else
  echo "building tav in $build ..." >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target tav -j "$(nproc)" >/dev/null
if [ "$(id -u)" -eq 0 ]; then
  prefix=${TAV_PREFIX:-/usr/local}
else
  prefix=${TAV_PREFIX:-$HOME/.local}
fi
cmake --install "$build" --prefix "$prefix" >/dev/null

rm -rf "$out"
mkdir -p "$out"
cp -R "$root/examples/road/work" "$out/work"

"$tav" "$root/examples/road/road.dxf" \
  --script "$root/examples/road/road.scr" \
  --work-dir "$out/work" \
  -o "$out/road-labelled.dxf" \
  --svg "$out/road-labelled.svg"

echo
echo "labelled drawing: $out/road-labelled.dxf"
echo "its picture:      $out/road-labelled.svg"
echo "settings file:    $out/work/TAV.env"
echo "the program:      $prefix/bin/tav"
# The shell must find that very program by its name, not an older one.
found=$(command -v tav 2>/dev/null || true)
if [ -n "$found" ] && [ "$found" -ef "$prefix/bin/tav" ]; then
  echo "                  (on your PATH: type tav)"
else
  echo "                  ($prefix/bin is not first on your PATH for tav; to type tav, run"
  echo "                   export PATH=\"$prefix/bin:\$PATH\"  and add that line to ~/.profile)"
fi
