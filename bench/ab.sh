#!/usr/bin/env bash
# Interleaved wall times of two rigport binaries on the largest inputs, each
# in a directory of its own (so neither truncates the other's output):
#   bench/ab.sh OLD NEW [RUNS]      (default 31)
# Needs build-bench/bench/GenerateSmd (bench/run.sh builds it). Prints medians.
set -euo pipefail
OLD=$(realpath "$1"); NEW=$(realpath "$2"); RUNS=${3:-31}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/rigport-ab.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/old" "$WORK/new"
"$ROOT/build-bench/bench/GenerateSmd" "$WORK/old" 1
cp "$WORK/old"/*.smd "$WORK/new/"
for d in old new; do printf '2.54\r\n0\r\n' > "$WORK/$d/scale.txt"; done
elapsed() {
  local t0=$EPOCHREALTIME
  "$@" > /dev/null 2>&1
  local t1=$EPOCHREALTIME
  echo $(( ${t1/./} - ${t0/./} ))
}
declare -a RO RN SO SN
for (( i = 0; i < RUNS; i++ )); do
  cd "$WORK/old"
  RO+=( "$(elapsed "$OLD" r big_ref.smd ref.txt)" ); SO+=( "$(elapsed "$OLD" s big_anim.smd anim.txt)" )
  cd "$WORK/new"
  RN+=( "$(elapsed "$NEW" r big_ref.smd ref.txt)" ); SN+=( "$(elapsed "$NEW" s big_anim.smd anim.txt)" )
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] / 1000 }'; }
echo "medians of $RUNS: r old $(median "${RO[@]}") ms, new $(median "${RN[@]}") ms;" \
  "s old $(median "${SO[@]}") ms, new $(median "${SN[@]}") ms"
