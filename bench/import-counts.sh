#!/usr/bin/env bash
# Callgrind's instruction count of rigkit import on a long animation: the
# largest generated model with walk.smd (its node list over big_anim.smd's
# 257 frames of 255 poses), exported by rigkit into one .glb and imported
# back, so every pose number and every vertex number is written as text.
#
#   bench/import-counts.sh                 this tree's rigkit
#   OLD=RIGKIT bench/import-counts.sh      also an older rigkit: its count, the
#                                          ratio, and whether its files are the same
#
# Builds rigkit and the generator in build-bench/ (Release; BUILD= names another
# folder). Needs valgrind.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
if ! command -v valgrind > /dev/null; then echo "import-counts.sh: needs valgrind" >&2; exit 2; fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIGPORT_BENCH=ON \
  -DRIGPORT_TESTS=OFF > /dev/null
cmake --build "$BUILD" -j "${RIGPORT_JOBS:-4}" --target rigkit GenerateSmd > /dev/null
RIGKIT=$BUILD/src/rigkit
[[ -n ${OLD:-} ]] && OLD=$(realpath "$OLD")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/rigkit-import.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
"$BUILD/bench/GenerateSmd" "$WORK" 1 > /dev/null
awk '/^end/ && !done { print; done = 1; exit } { print }' big_ref.smd > walk.smd
awk '/^skeleton/ { on = 1 } on { print }' big_anim.smd >> walk.smd
"$RIGKIT" export big_ref.smd walk.smd -o anim.glb 2> /dev/null

# The total instructions of one import into folder $2 (callgrind's "Collected").
instructions() {
  local log
  log=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" import anim.glb -o "$2" \
    2>&1 > /dev/null) || { echo "import-counts.sh: $1 import failed" >&2; exit 1; }
  awk '/Collected/ { print $NF }' <<< "$log"
}

NOW=$(instructions "$RIGKIT" now)
# The fields after a node number: the numbers written, and a few counts and node numbers.
FIELDS=$(cat now/*.smd | awk '/^ *[0-9]+ / { n += NF - 1 } END { print n }')
echo
echo "rigkit import anim.glb ($(stat -c %s anim.glb) bytes): $(ls now | wc -l) files," \
  "$(cat now/*.smd | wc -c) bytes, $FIELDS fields after a node number."
echo
echo "| rigkit | instructions | per field |"
echo "|---|---|---|"
if [[ -n ${OLD:-} ]]; then
  OLDN=$(instructions "$OLD" old)
  echo "| old ($OLD) | $OLDN | $((OLDN / FIELDS)) |"
fi
echo "| now | $NOW | $((NOW / FIELDS)) |"
if [[ -n ${OLD:-} ]]; then
  echo
  echo "now / old: $(awk -v a="$NOW" -v b="$OLDN" 'BEGIN { printf "%.3f", a / b }');" \
    "files $(diff -r -q old now > /dev/null && echo "byte for byte the same" || echo DIFFERENT)."
fi
