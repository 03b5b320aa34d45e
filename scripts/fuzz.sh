#!/bin/sh
# Builds the libFuzzer targets with clang (every library instrumented,
# AddressSanitizer and UndefinedBehaviorSanitizer on), replays the committed
# corpus in fuzz/corpus/, then fuzzes each target for a bounded time.
#
#   scripts/fuzz.sh [SECONDS-PER-TARGET]     (default 60; 0 only replays)
#
# Every input, replayed or new, has a time limit (TAV_FUZZ_TIMEOUT seconds,
# default 5): an input that takes longer is a hang, and fails the run. The
# corpus holds the inputs that once hung (hang_*) so that they stay fixed.
#
# New inputs found on the way go to a scratch copy, not into the corpus; a
# crash leaves its input in the build folder (fuzz-artifacts/) and makes the
# script fail.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TAV_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-60}
timeout=${TAV_FUZZ_TIMEOUT:-5}
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAV_FUZZ=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $sanitizers" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" >/dev/null
cmake --build "$build" --target fuzz_dxf_reader fuzz_script_reader

mkdir -p "$build/fuzz-artifacts"
for name in dxf script; do
  case $name in
    dxf) program=$build/fuzz/fuzz_dxf_reader ;;
    script) program=$build/fuzz/fuzz_script_reader ;;
  esac
  corpus=$root/fuzz/corpus/$name
  echo "== $name: replaying $(ls "$corpus" | wc -l) inputs"
  status=0
  "$program" -timeout="$timeout" -artifact_prefix="$build/fuzz-artifacts/$name-" "$corpus"/* \
    >"$build/replay-$name.log" 2>&1 || status=$?
  tail -n 3 "$build/replay-$name.log"
  if [ "$status" -ne 0 ]; then
    echo "fuzz.sh: replaying the $name corpus failed (status $status); see $build/replay-$name.log" >&2
    exit 1
  fi
  [ "$seconds" -gt 0 ] || continue
  scratch=$(mktemp -d)
  cp "$corpus"/* "$scratch"/
  echo "== $name: fuzzing for ${seconds}s"
  status=0
  "$program" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$name-" "$scratch" "$corpus" >"$build/fuzz-$name.log" 2>&1 || status=$?
  tail -n 12 "$build/fuzz-$name.log"
  rm -rf "$scratch"
  if [ "$status" -ne 0 ]; then
    echo "fuzz.sh: $name target failed (status $status); see $build/fuzz-$name.log" >&2
    exit 1
  fi
done
echo "fuzz.sh: no failures"
