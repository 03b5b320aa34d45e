#!/usr/bin/env bash
# Runs two builds of `tav` over the same drawings and says whether every
# output is the same byte for byte: the example's labels, transcript,
# saved drawing and picture; TAV, TAVALL (with its TAVALL.csv) and
# TAVCHECK (with TAVCHECK.csv) on the generated bench drawings; `--layers`
# and the picture of every sample drawing. For changes that must not change
# behaviour (a move, a split, a new structure): build the commit before and
# the one after, then
#
#   bash scripts/compare-outputs.sh OLD/cli/tav NEW/cli/tav [bench-data-dir]
#
# The bench drawings come from `tav_bench_generate --standard DIR` (bash
# scripts/bench.sh leaves them in build-bench/bench-data); without them only
# the example and the samples are run. Exit status 0 when everything is the
# same, 1 when something differs (the differing files are listed).
set -euo pipefail
cd "$(dirname "$0")/.."
old="$(realpath "$1")"
new="$(realpath "$2")"
data="$(realpath -m "${3:-build-bench/bench-data}")"
samples="$(realpath -m ../shared/dxf-samples)"
out="$(mktemp -d)"
[[ -n "${TAV_COMPARE_KEEP:-}" ]] && echo "outputs in $out" || trap 'rm -rf "$out"' EXIT

# The transcript names the files it wrote; the folders differ by build only.
runs() {
  local tav="$1" dir="$2"
  mkdir -p "$dir"
  # The example, as scripts/run-example.sh runs it.
  cp -r examples/road/work "$dir/example-work"
  (cd "$dir" && "$tav" "$OLDPWD/examples/road/road.dxf" --script "$OLDPWD/examples/road/road.scr" \
    --work-dir example-work -o example.dxf --svg example.svg >example.out 2>&1 || echo "exit $?" >>example.out)
  # The generated roads: one label, the whole road, then its check.
  for size in 100 1000 10000 100000; do
    local drawing="$data/road-$size.dxf"
    [[ -f "$drawing" ]] || continue
    local w="$dir/road-$size.work"
    cp -r "$data/road-$size.work" "$w"
    printf 'HIKIDASHI,LEADER\n' >>"$w/レイヤ名一覧.csv"
    (cd "$dir" && "$tav" "$drawing" \
      --script "$data/road-$size.one-label.scr" --work-dir "road-$size.work" \
      -o "road-$size.one.dxf" >"road-$size.one.out" 2>&1 || echo "exit $?" >>"road-$size.one.out")
    # TAVALL from the same road element and station circle as the one label.
    local element circle
    element=$(sed -n 3p "$data/road-$size.one-label.scr")
    circle=$(sed -n 4p "$data/road-$size.one-label.scr")
    printf 'TAVALL\n%s\n%s\n' "$element" "$circle" >"$dir/road-$size.all.scr"
    (cd "$dir" && "$tav" "$drawing" --script "road-$size.all.scr" \
      --work-dir "road-$size.work" -o "road-$size.all.dxf" --svg "road-$size.all.svg" \
      >"road-$size.all.out" 2>&1 || echo "exit $?" >>"road-$size.all.out")
    (cd "$dir" && "$tav" --check "road-$size.all.dxf" --road "${element#handle:}" \
      --start "${circle#handle:}" --work-dir "road-$size.work" >"road-$size.check.out" 2>&1 ||
      echo "exit $?" >>"road-$size.check.out")
  done
  # Every sample: its layers and its picture.
  if [[ -d "$samples" ]]; then
    : >"$dir/empty.scr"
    local sample name
    while IFS= read -r sample; do
      name=$(echo "${sample#"$samples"/}" | tr / _)
      "$tav" --layers "$sample" >"$dir/$name.layers" 2>&1 || echo "exit $?" >>"$dir/$name.layers"
      (cd "$dir" && "$tav" "$sample" --script empty.scr --work-dir example-work --svg "$name.svg" \
        >"$name.out" 2>&1 || echo "exit $?" >>"$name.out")
    done < <(find "$(realpath "$samples")" -iname '*.dxf' | sort)
  fi
}

runs "$old" "$out/old"
runs "$new" "$out/new"
# The transcripts name the temporary folder and the hints name the program;
# each side names its own.
find "$out/old" "$out/new" \( -name '*.out' -o -name '*.layers' \) -exec \
  sed -i "s#$out/old#DIR#g; s#$out/new#DIR#g; s#$old#TAV#g; s#$new#TAV#g" {} +
count=$(find "$out/old" -type f | wc -l)
if diff -r -q "$out/old" "$out/new"; then
  echo "the same: $count files byte for byte"
else
  echo "DIFFERENT (above), of $count files"
  exit 1
fi
