#!/usr/bin/env bash
# Callgrind's instruction counts of rigkit's commands on the largest
# generated inputs, each against the rigport runs that do the same reading:
# the exact figures behind "rigkit no dearer than rigport".
#
#   bench/kit-counts.sh                 this tree's rigkit
#   OLD=RIGKIT bench/kit-counts.sh      also an older rigkit, with each count's ratio to it
#
# Builds rigport, rigkit and the generator in build-bench/ (Release; BUILD=
# names another folder), generates GenerateSmd DIR 1's files with scale.txt
# 2.54 and 0, and walk.smd (big_ref.smd's node list over big_anim.smd's
# frames, as bench/export.sh builds it). The model's commands are measured
# against rigport r big_ref.smd; an animation's against rigport s on it; the
# export of the model with walk.smd against r big_ref.smd + s walk.smd.
# Needs valgrind.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
if ! command -v valgrind > /dev/null; then echo "kit-counts.sh: needs valgrind" >&2; exit 2; fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIGPORT_BENCH=ON \
  -DRIGPORT_TESTS=OFF > /dev/null
cmake --build "$BUILD" -j "${RIGPORT_JOBS:-4}" --target rigport rigkit GenerateSmd > /dev/null
RIGPORT=$BUILD/src/rigport
RIGKIT=$BUILD/src/rigkit
[[ -n ${OLD:-} ]] && OLD=$(realpath "$OLD")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/rigkit-counts.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
"$BUILD/bench/GenerateSmd" "$WORK" 1 > /dev/null
printf '2.54\r\n0\r\n' > scale.txt
awk '/^end/ && !done { print; done = 1; exit } { print }' big_ref.smd > walk.smd
awk '/^skeleton/ { on = 1 } on { print }' big_anim.smd >> walk.smd

# The total instructions of one run (callgrind's "Collected"); the run must succeed.
instructions() {
  local log
  log=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > /dev/null) ||
    { echo "kit-counts.sh: $* failed" >&2; exit 1; }
  awk '/Collected/ { print $NF }' <<< "$log"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# r first, so that s finds its cache.dat.
R=$(instructions "$RIGPORT" r big_ref.smd ref.txt)
S=$(instructions "$RIGPORT" s big_anim.smd anim.txt)
W=$(instructions "$RIGPORT" s walk.smd walk.txt)
RW=$((R + W))

echo
echo "Instructions (callgrind, one run each; GenerateSmd DIR 1, scale.txt 2.54 and 0):"
echo
echo "| run | instructions |"
echo "|---|---|"
echo "| rigport r big_ref.smd | $R |"
echo "| rigport s big_anim.smd | $S |"
echo "| rigport s walk.smd | $W |"
echo
if [[ -n ${OLD:-} ]]; then
  echo "| rigkit run | base | old ($OLD) | / base | now | / base | now / old |"
  echo "|---|---|---|---|---|---|---|"
else
  echo "| rigkit run | base | now | / base |"
  echo "|---|---|---|---|"
fi
row() {  # label base-name base args...
  local label=$1 name=$2 base=$3
  shift 3
  local now
  now=$(instructions "$RIGKIT" "$@")
  if [[ -n ${OLD:-} ]]; then
    local old
    old=$(instructions "$OLD" "$@")
    echo "| $label | $name | $old | $(ratio "$old" "$base") | $now | $(ratio "$now" "$base") | $(ratio "$now" "$old") |"
  else
    echo "| $label | $name | $now | $(ratio "$now" "$base") |"
  fi
}
row "preview big_ref.smd" "r" "$R" preview big_ref.smd -o ref.svg
row "preview big_anim.smd --frame 128" "s" "$S" preview big_anim.smd -o anim.svg --frame 128
row "preview walk.smd" "s walk" "$W" preview walk.smd -o walk.svg
row "export big_ref.smd -o out.glb" "r" "$R" export big_ref.smd -o out.glb
row "export big_ref.smd -o out.gltf" "r" "$R" export big_ref.smd -o out.gltf
row "export big_ref.smd walk.smd -o anim.glb" "r + s walk" "$RW" export big_ref.smd walk.smd -o anim.glb
row "check big_ref.smd" "r" "$R" check big_ref.smd
row "check big_anim.smd" "s" "$S" check big_anim.smd
row "info big_ref.smd" "r" "$R" info big_ref.smd
row "info big_anim.smd" "s" "$S" info big_anim.smd
row "fix big_ref.smd (copied)" "r" "$R" fix big_ref.smd fixed.smd
row "fix big_anim.smd (copied)" "s" "$S" fix big_anim.smd fixed_anim.smd
