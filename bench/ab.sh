#!/usr/bin/env bash
# Interleaved wall times of two rigport binaries on the largest inputs, each
# in a directory of its own (so neither truncates the other's output):
#   bench/ab.sh OLD NEW [RUNS]      (default 31)
# Needs build-bench/bench/GenerateSmd (bench/run.sh builds it). Prints medians.
set -euo pipefail
source "$(dirname "$0")/timing.sh"
OLD=$(realpath "$1"); NEW=$(realpath "$2"); RUNS=${3:-31}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/rigport-ab.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/old" "$WORK/new"
"$ROOT/build-bench/bench/GenerateSmd" "$WORK/old" 1
cp "$WORK/old"/*.smd "$WORK/new/"
for d in old new; do printf '2.54\r\n0\r\n' > "$WORK/$d/scale.txt"; done
declare -a RO RN SO SN
for (( i = 0; i < RUNS; i++ )); do
  cd "$WORK/old"
  RO+=( "$(elapsed "$OLD" r big_ref.smd ref.txt)" ); SO+=( "$(elapsed "$OLD" s big_anim.smd anim.txt)" )
  cd "$WORK/new"
  RN+=( "$(elapsed "$NEW" r big_ref.smd ref.txt)" ); SN+=( "$(elapsed "$NEW" s big_anim.smd anim.txt)" )
done
echo "medians of $RUNS: r old $(ms "$(median "${RO[@]}")") ms, new $(ms "$(median "${RN[@]}")") ms;" \
  "s old $(ms "$(median "${SO[@]}")") ms, new $(ms "$(median "${SN[@]}")") ms"
