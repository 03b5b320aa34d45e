#!/usr/bin/env bash
# Prints every benchmark figure in one run: DXF load and save speed beside
# `wc -l` and python3-ezdxf on the same files, peak memory per MB, a fresh
# `tav` process opening and saving the 10 and 100 MB drawings beside `wc -l`
# (every core and two) with its peak memory per byte, the road-centre
# collection and the time of one label by road size with its growth, a run
# of 50 labels along the 100 000-element road (first, median, slowest),
# TAVALL per leader on the 10 000- and 100 000-element roads, the page's
# time from `--serve`'s start to the drawing drawn, and every leader of
# road-10000 labelled through tav against the truth of its construction. Builds Release without sanitizers; the generated drawings (about
# 110 MB) go to <build-dir>/bench-data and are reused when present.
# Run by hand, not by CI. Usage: bash scripts/bench.sh [build-dir] [extra tav_bench flags]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-bench}"
shift || true
data="$build/bench-data"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAV_SANITIZE=OFF >/dev/null
cmake --build "$build" --target tav_bench tav_bench_generate tav_bench_memory tav_bench_label_truth tav

mkdir -p "$data"
stamp="$data/.generator"
generator="$build/bench/tav_bench_generate"
if [[ ! -f "$stamp" || "$generator" -nt "$stamp" ]]; then
  "$generator" --standard "$data"
  touch "$stamp"
fi

results="$build/bench-results.json"
# Three repetitions each; the report takes their medians (a shared machine
# is noisy). Later flags override these.
"$build/bench/tav_bench" --data-dir "$data" --benchmark_out="$results" \
  --benchmark_out_format=json --benchmark_repetitions=3 \
  --benchmark_display_aggregates_only=true "$@"
echo
/usr/bin/python3 bench/report.py --build "$build" --data "$data" --results "$results"
echo
# The page: from starting `tav DRAWING --serve` to the drawing drawn in a
# browser tab (needs chromium and tests/web/node_modules).
if [[ -d tests/web/node_modules ]] && command -v node >/dev/null; then
  echo "The page: time from --serve's start to the drawing drawn (goal: under 1 s for the smaller)"
  node scripts/web-bench.js --time-to-drawn --drawing "$data/road-10000.dxf" \
    --drawing "$data/road-100000.dxf" --program "$build/cli/tav"
else
  echo "The page: not measured (run npm ci in tests/web)"
fi
echo
# Every leader of the 10 000-element road through tav, each label against the construction.
"$build/bench/tav_bench_label_truth" --standard 10000
