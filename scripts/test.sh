#!/usr/bin/env bash
# Runs every test from nothing: installs what the build and the tests need
# when it is missing (Debian: compilers, chromium, a Japanese font, ...),
# fetches the page test's playwright-core (npm ci in tests/web) when its
# node_modules is missing or older than the lock file, then builds
# everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test.
#
#   bash scripts/test.sh [build-dir]          (default build-test)
#
# The tests that read the sample drawings of ../shared/dxf-samples skip, with
# a line naming the folder, when it is absent; with TAV_REQUIRE_SAMPLES=1
# (as .ci/run sets) they fail instead.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-test}"
sh scripts/install-deps.sh test
lock=tests/web/package-lock.json
stamp=tests/web/node_modules/.package-lock.json
if [ ! -f "$stamp" ] || [ "$lock" -nt "$stamp" ]; then
  (cd tests/web && npm ci --no-audit --no-fund)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAV_SANITIZE=ON -DTAV_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if [ ! -d ../shared/dxf-samples ] && [ "${TAV_REQUIRE_SAMPLES:-0}" != 1 ]; then
  echo "note: $(cd .. && pwd)/shared/dxf-samples is absent: the tests that read the sample drawings are skipped"
fi
ctest --test-dir "$build" --output-on-failure --timeout 900 -j "$(nproc)"
