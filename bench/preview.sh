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
source "$(dirname "$0")/timing.sh"
kit_bench_setup preview "$RUNS"
printf '1\r\n0\r\n' > scale.txt

declare -a T_R T_P T_PL T_PA T_I
for (( i = 0; i < RUNS; i++ )); do
  T_R+=( "$(elapsed_ok "$RIGPORT" r big_ref.smd ref.txt)" )
  T_P+=( "$(elapsed_ok "$RIGKIT" preview big_ref.smd -o ref.svg)" )
  T_PL+=( "$(elapsed_ok "$RIGKIT" preview big_ref_lf.smd -o ref_lf.svg)" )
  T_PA+=( "$(elapsed_ok "$RIGKIT" preview big_anim.smd -o anim.svg --frame 128)" )
  T_I+=( "$(elapsed_ok "$RIGKIT" info big_ref.smd big_anim.smd)" )
done
# The same drawing (the title and the note that rigport refuses the LF file as it is differ).
cmp -s <(grep '^<path' ref.svg) <(grep '^<path' ref_lf.svg) ||
  { echo "preview.sh: the LF copy draws otherwise" >&2; exit 1; }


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
