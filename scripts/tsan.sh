#!/usr/bin/env bash
# Builds everything in Release with warnings as errors and ThreadSanitizer,
# then runs the tests of the code that runs threads: the parallel DXF reader
# and encoding check (host_dxf_test) and the page's server (host_web_test).
# Run by .ci/run after the README's test command, whose install it reuses.
#
#   bash scripts/tsan.sh [build-dir]          (default build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-tsan}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAV_TSAN=ON -DTAV_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir "$build" --output-on-failure --timeout 900 -j "$(nproc)" \
  -R '^(host_dxf_test|host_web_test)$'
