#!/usr/bin/env bash
# Times rigkit export against rigport r on the largest generated model.
#
#   bench/export.sh [RUNS]       (default 15; at least 10)
#
# Builds rigport, rigkit and the generator in build-bench/ (Release), generates
# the inputs into a fresh temporary directory, and runs each command RUNS
# times, interleaved so that noise hits all alike: rigport r big_ref.smd (with
# scale.txt at 1), rigkit export big_ref.smd to a .glb and to a .gltf; and
# the model with an animation of its skeleton (walk.smd: big_ref.smd's node
# list with big_anim.smd's 257 frames of 255 poses) in one .glb, against the
# two runs rigport needs for them, r on the model and s on the animation. The generated files are CR LF and need no mending; the LF copy
# shows the export's cost when the fix rewrites every line end first.
# Prints a Markdown table of medians and each median's ratio to rigport's run.
set -euo pipefail

RUNS=${1:-15}
source "$(dirname "$0")/timing.sh"
kit_bench_setup export "$RUNS"
printf '1\r\n0\r\n' > scale.txt
# Every run must succeed: a refusal would time nothing.
"$RIGPORT" r big_ref.smd ref.txt > /dev/null
"$RIGKIT" export big_ref.smd -o out.glb 2> export.log
awk '/^end/ && !done { print; done = 1; exit } { print }' big_ref.smd > walk.smd
awk '/^skeleton/ { on = 1 } on { print }' big_anim.smd >> walk.smd
"$RIGKIT" export big_ref.smd walk.smd -o anim.glb 2>> export.log
"$RIGPORT" s walk.smd anim.txt > /dev/null

declare -a T_R T_G T_T T_L T_S T_A
for (( i = 0; i < RUNS; i++ )); do
  T_R+=( "$(elapsed "$RIGPORT" r big_ref.smd ref.txt)" )
  T_G+=( "$(elapsed "$RIGKIT" export big_ref.smd -o out.glb)" )
  T_T+=( "$(elapsed "$RIGKIT" export big_ref.smd -o out.gltf)" )
  T_L+=( "$(elapsed "$RIGKIT" export big_ref_lf.smd -o out_lf.glb)" )
  T_S+=( "$(elapsed "$RIGPORT" s walk.smd anim.txt)" )
  T_A+=( "$(elapsed "$RIGKIT" export big_ref.smd walk.smd -o anim.glb)" )
done


R=$(median "${T_R[@]}"); S=$(median "${T_S[@]}")
echo
head -n 1 export.log
echo
echo "Input: big_ref.smd $(stat -c %s big_ref.smd) bytes (CR LF), out.glb $(stat -c %s out.glb) bytes," \
  "anim.glb $(stat -c %s anim.glb) bytes. Medians of $RUNS runs, $(nproc) cores."
echo
echo "| run | ms | / rigport |"
echo "|---|---|---|"
echo "| rigport r big_ref.smd | $(ms "$R") | 1.00 (/ rigport r) |"
row "rigkit export big_ref.smd -o out.glb" "$R" "${T_G[@]}"
row "rigkit export big_ref.smd -o out.gltf" "$R" "${T_T[@]}"
row "rigkit export big_ref_lf.smd -o out.glb (fix rewrites every line end)" "$R" "${T_L[@]}"
RS=$(awk -v a="$R" -v b="$S" 'BEGIN { print a + b }')
echo "| rigport s walk.smd | $(ms "$S") | |"
echo "| rigport r big_ref.smd + rigport s walk.smd | $(ms "$RS") | 1.00 (/ r + s) |"
row "rigkit export big_ref.smd walk.smd -o anim.glb" "$RS" "${T_A[@]}"
