#!/usr/bin/env bash
# Times whole runs on the largest inputs against their I/O floor and the peer.
#
#   bench/run.sh [RUNS]       (default 15; at least 10)
#
# Builds rigport and the bench programs in build-bench/ (Release, micro-
# benchmarks on), generates the inputs into a fresh temporary directory, and
# runs every command RUNS times, interleaved so that noise hits all alike.
# Prints a Markdown table of medians. Installs nothing: assimp is timed only
# when the `assimp` command is present (Debian: apt-get install assimp-utils).
# OLD=BINARY also times an older rigport on the two models, before and after.
set -euo pipefail
source "$(dirname "$0")/timing.sh"

RUNS=${1:-15}
if (( RUNS < 10 )); then echo "run.sh: at least 10 runs" >&2; exit 2; fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIGPORT_BENCH=ON \
  -DRIGPORT_TESTS=OFF > /dev/null
cmake --build "$BUILD" -j "${RIGPORT_JOBS:-4}" --target rigport GenerateSmd GenerateCollidingSmd IoFloor > /dev/null
RIGPORT=$BUILD/src/rigport
FLOOR=$BUILD/bench/IoFloor

WORK=$(mktemp -d "${TMPDIR:-/tmp}/rigport-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
"$BUILD/bench/GenerateSmd" "$WORK" 1
# Corners crafted to collide in the unkeyed corner hash of ce36b70.
"$BUILD/bench/GenerateCollidingSmd" "$WORK"

# The bytes each run writes: its container (what the output file holds when
# the export stops at a missing scale.txt), then the text files.
"$RIGPORT" r big_ref.smd ref.txt > /dev/null 2>&1 || true
REF_CONTAINER=$(stat -c %s ref.txt)
printf '2.54\r\n0\r\n' > scale.txt
"$RIGPORT" r big_ref.smd ref.txt > /dev/null
mv scale.txt scale.keep
"$RIGPORT" s big_anim.smd anim.txt > /dev/null 2>&1 || true
ANIM_CONTAINER=$(stat -c %s anim.txt)
mv scale.keep scale.txt
"$RIGPORT" s big_anim.smd anim.txt > /dev/null
REF_TEXT=$(( $(stat -c %s ref.txt) + $(stat -c %s cache.dat) ))
ANIM_TEXT=$(stat -c %s anim.txt)
REF_OUT=$(( REF_CONTAINER + REF_TEXT ))
ANIM_OUT=$(( ANIM_CONTAINER + ANIM_TEXT ))
HAVE_ASSIMP=0
if command -v assimp > /dev/null; then HAVE_ASSIMP=1; fi

declare -a T_R T_S T_FR T_FS T_A T_C T_OR T_OC
for (( i = 0; i < RUNS; i++ )); do
  T_R+=( "$(elapsed "$RIGPORT" r big_ref.smd ref.txt)" )
  T_C+=( "$(elapsed "$RIGPORT" r colliding_ref.smd coll.txt)" )
  if [[ -n ${OLD:-} ]]; then
    T_OR+=( "$(elapsed "$OLD" r big_ref.smd ref.txt)" )
    T_OC+=( "$(elapsed "$OLD" r colliding_ref.smd coll.txt)" )
  fi
  T_S+=( "$(elapsed "$RIGPORT" s big_anim.smd anim.txt)" )
  T_FR+=( "$(elapsed "$FLOOR" big_ref.smd floor_ref.txt "$REF_OUT")" )
  T_FS+=( "$(elapsed "$FLOOR" big_anim.smd floor_anim.txt "$ANIM_OUT")" )
  if (( HAVE_ASSIMP )); then T_A+=( "$(elapsed assimp export big_ref.smd out.obj)" ); fi
done


R=$(median "${T_R[@]}"); S=$(median "${T_S[@]}")
FR=$(median "${T_FR[@]}"); FS=$(median "${T_FS[@]}")
echo
echo "Inputs: big_ref.smd $(stat -c %s big_ref.smd) bytes, big_anim.smd $(stat -c %s big_anim.smd) bytes." \
  "Bytes written: r $REF_OUT (container $REF_CONTAINER, mesh text + cache.dat $REF_TEXT)," \
  "s $ANIM_OUT (container $ANIM_CONTAINER, animation text $ANIM_TEXT)." \
  "The floor reads the input once and writes that many bytes. Medians of $RUNS runs, $(nproc) cores."
echo
echo "| run | rigport (ms) | I/O floor (ms) | rigport / floor | assimp export (ms) | assimp / rigport |"
echo "|---|---|---|---|---|---|"
if (( HAVE_ASSIMP )); then
  A=$(median "${T_A[@]}")
  echo "| r big_ref.smd | $(ms "$R") | $(ms "$FR") | $(ratio "$R" "$FR") | $(ms "$A") | $(ratio "$A" "$R") |"
else
  echo "| r big_ref.smd | $(ms "$R") | $(ms "$FR") | $(ratio "$R" "$FR") | not installed | - |"
fi
echo "| s big_anim.smd | $(ms "$S") | $(ms "$FS") | $(ratio "$S" "$FS") | - | - |"
C=$(median "${T_C[@]}")
echo
echo "Welding against crafted collisions (every corner in one slot of the old unkeyed hash):"
echo
echo "| run | rigport (ms) | / r big_ref.smd |"
echo "|---|---|---|"
echo "| r big_ref.smd | $(ms "$R") | 1.00 |"
echo "| r colliding_ref.smd | $(ms "$C") | $(ratio "$C" "$R") |"
if [[ -n ${OLD:-} ]]; then
  OR=$(median "${T_OR[@]}"); OC=$(median "${T_OC[@]}")
  echo "| r big_ref.smd, $OLD | $(ms "$OR") | $(ratio "$OR" "$R") |"
  echo "| r colliding_ref.smd, $OLD | $(ms "$OC") | $(ratio "$OC" "$R") |"
fi
