#!/usr/bin/env bash
# Runs two rigport binaries on the same inputs and compares every byte they
# produce: output files, cache.dat, standard output and exit status.
#
#   tools/compare-outputs.sh OLD NEW
#
# Inputs: every .smd under ../shared/corpus (as stored and as a CR LF copy),
# examples/, and the benchmark generator's largest model and animation when
# build-bench/bench/GenerateSmd exists. Each runs in modes r, then s (over the
# cache.dat that r left), under two scale.txt settings. Prints the differing
# cases and a count; exits 1 when any differ.
set -euo pipefail
OLD=$(realpath "$1")
NEW=$(realpath "$2")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/rigport-compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

mkdir "$WORK/in"
n=0
add() { cp "$1" "$WORK/in/$n.smd"; n=$((n + 1)); }
if [[ -d "$ROOT/../shared/corpus" ]]; then
  while IFS= read -r -d '' f; do
    add "$f"
    sed 's/\r$//; s/$/\r/' "$f" > "$WORK/in/$n.smd"; n=$((n + 1))
  done < <(find "$ROOT/../shared/corpus" -name '*.smd' -print0 | sort -z)
fi
for f in "$ROOT"/examples/*.smd; do add "$f"; done
if [[ -x "$ROOT/build-bench/bench/GenerateSmd" ]]; then
  "$ROOT/build-bench/bench/GenerateSmd" "$WORK/in" 7 > /dev/null
fi

one() {  # binary dir input scale
  local dir=$2
  mkdir -p "$dir"
  printf '%b' "$4" > "$dir/scale.txt"
  (
    cd "$dir"
    for mode in r s; do
      set +e
      "$1" "$mode" "$3" "out_$mode.txt" > "stdout_$mode" 2> /dev/null
      echo "$?" > "status_$mode"
      set -e
      [[ -e cache.dat ]] && cp cache.dat "cache_$mode.dat"
    done
    rm -f cache.dat
  )
}

cases=0
differ=0
for input in "$WORK"/in/*.smd; do
  for scale in '1\r\n0\r\n' '2.54\r\n1\r\n' '0.0254\r\n0\r\n'; do
    one "$OLD" "$WORK/old" "$input" "$scale"
    one "$NEW" "$WORK/new" "$input" "$scale"
    cases=$((cases + 1))
    if ! diff -r -q "$WORK/old" "$WORK/new" > /dev/null; then
      differ=$((differ + 1))
      echo "differs: $input with scale.txt '$scale'"
    fi
    rm -rf "$WORK/old" "$WORK/new"
  done
done
echo "compare: $cases cases, $differ differ"
(( differ == 0 ))
