#!/usr/bin/env bash
# Times rigkit preview (and rigkit info) on the largest generated model and
# animation, and gives the SVG's size: the largest legal model must give an
# SVG under 8 MB, written in under a second.
#
#   bench/preview.sh [RUNS]       (default 15; at least 10)
#
# Builds rigport, rigkit and the generator in build-bench/ (Release; BUILD=
# names another folder), generates the inputs into a fresh temporary
# directory, and runs each command RUNS times, interleaved. Prints a Markdown
# table of medians, with rigport r on the same model for scale.
set -euo pipefail

RUNS=${1:-15}
if (( RUNS < 10 )); then echo "preview.sh: at least 10 runs" >&2; exit 2; fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIGPORT_BENCH=ON \
  -DRIGPORT_TESTS=OFF > /dev/null
cmake --build "$BUILD" --target rigport rigkit GenerateSmd > /dev/null
RIGPORT=$BUILD/src/rigport
RIGKIT=$BUILD/src/rigkit

WORK=$(mktemp -d "${TMPDIR:-/tmp}/rigkit-preview.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
"$BUILD/bench/GenerateSmd" "$WORK" 1
tr -d '\r' < big_ref.smd > big_ref_lf.smd
printf '1\r\n0\r\n' > scale.txt

elapsed() {
  local t0=$EPOCHREALTIME
  "$@" > /dev/null 2>&1 || { echo "preview.sh: $* failed" >&2; exit 1; }
  local t1=$EPOCHREALTIME
  echo $(( (${t1/./} - ${t0/./}) ))
}

declare -a T_R T_P T_PL T_PA T_I
for (( i = 0; i < RUNS; i++ )); do
  T_R+=( "$(elapsed "$RIGPORT" r big_ref.smd ref.txt)" )
  T_P+=( "$(elapsed "$RIGKIT" preview big_ref.smd -o ref.svg)" )
  T_PL+=( "$(elapsed "$RIGKIT" preview big_ref_lf.smd -o ref_lf.svg)" )
  T_PA+=( "$(elapsed "$RIGKIT" preview big_anim.smd -o anim.svg --frame 128)" )
  T_I+=( "$(elapsed "$RIGKIT" info big_ref.smd big_anim.smd)" )
done
# The same drawing (the title and the note that rigport refuses the LF file as it is differ).
cmp -s <(grep '^<path' ref.svg) <(grep '^<path' ref_lf.svg) ||
  { echo "preview.sh: the LF copy draws otherwise" >&2; exit 1; }

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.2f", us / 1000 }'; }

echo
echo "Inputs: big_ref.smd $(stat -c %s big_ref.smd) bytes (255 nodes, 21845 triangles), big_anim.smd" \
  "$(stat -c %s big_anim.smd) bytes (255 nodes, 257 frames); CR LF, and an LF copy of the model." \
  "Medians of $RUNS runs, $(nproc) cores."
echo
echo "| run | ms | SVG bytes |"
echo "|---|---|---|"
echo "| rigport r big_ref.smd | $(ms "$(median "${T_R[@]}")") | |"
echo "| rigkit preview big_ref.smd | $(ms "$(median "${T_P[@]}")") | $(stat -c %s ref.svg) |"
echo "| rigkit preview big_ref_lf.smd (fixed in memory, read twice) | $(ms "$(median "${T_PL[@]}")") | $(stat -c %s ref_lf.svg) |"
echo "| rigkit preview big_anim.smd --frame 128 | $(ms "$(median "${T_PA[@]}")") | $(stat -c %s anim.svg) |"
echo "| rigkit info big_ref.smd big_anim.smd | $(ms "$(median "${T_I[@]}")") | |"
