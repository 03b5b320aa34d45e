#!/bin/sh
# Installs the Debian packages this project needs, only those missing:
#
#   sh scripts/install-deps.sh build    what building tav needs
#   sh scripts/install-deps.sh test     that, plus what every test needs
#
# Runs `apt-get update` once before installing when something is missing,
# and nothing at all when everything is there. As root it calls apt-get
# itself; otherwise through sudo. Node.js may come from its own packages
# with npm bundled, where Debian's npm would conflict with it: Debian's
# nodejs and npm are installed only when there is no npm at all.
set -eu

what=${1:-build}

build_packages="cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libcpp-httplib-dev libxxhash-dev"
test_packages="clang libclang-rt-14-dev libbenchmark-dev python3-ezdxf chromium libedit-dev gdal-bin"

case $what in
  build) wanted=$build_packages purpose="the build" ;;
  test) wanted="$build_packages $test_packages" purpose="the build and the tests" ;;
  *)
    echo "usage: sh scripts/install-deps.sh build|test" >&2
    exit 2
    ;;
esac

installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

missing=
for package in $wanted; do
  installed "$package" || missing="$missing $package"
done
if [ "$what" = test ]; then
  # A font with Japanese glyphs for the page and the pictures: either will do.
  installed fonts-noto-cjk || installed fonts-ipafont-gothic || missing="$missing fonts-noto-cjk"
  command -v npm >/dev/null 2>&1 || missing="$missing nodejs npm"
fi

if [ -z "$missing" ]; then
  echo "install-deps: every package for $purpose is installed"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=
elif command -v sudo >/dev/null 2>&1; then
  as_root=sudo
else
  echo "install-deps: missing:$missing; run this as root, or install sudo" >&2
  exit 1
fi

echo "install-deps: installing$missing"
# shellcheck disable=SC2086  # the lists are words on purpose
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing >/dev/null
echo "install-deps: done"
