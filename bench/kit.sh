#!/usr/bin/env bash
# Times rigkit check and rigkit fix against rigport r on the largest generated
# model (and the largest animation against rigport s).
#
#   bench/kit.sh [RUNS]       (default 15; at least 10)
#
# Builds rigport, rigkit and the generator in build-bench/ (Release), generates
# the inputs into a fresh temporary directory, and runs every command RUNS
# times, interleaved so that noise hits all alike. Besides the generated files
# as they are (CR LF, nothing to mend: fix copies them), it times copies with
# LF line ends, where fix rewrites every line and check judges every line end.
# Prints a Markdown table of medians and each median's ratio to rigport's run.
set -euo pipefail

RUNS=${1:-15}
source "$(dirname "$0")/timing.sh"
kit_bench_setup kit "$RUNS"
printf '2.54\r\n0\r\n' > scale.txt
"$RIGPORT" r big_ref.smd ref.txt > /dev/null  # cache.dat for the animation runs

declare -a T_R T_S T_CR T_FR T_CRL T_FRL T_CA T_FA T_CAL T_FAL
for (( i = 0; i < RUNS; i++ )); do
  T_R+=( "$(elapsed "$RIGPORT" r big_ref.smd ref.txt)" )
  T_CR+=( "$(elapsed "$RIGKIT" check big_ref.smd)" )
  T_FR+=( "$(elapsed "$RIGKIT" fix big_ref.smd fixed_ref.smd)" )
  T_CRL+=( "$(elapsed "$RIGKIT" check big_ref_lf.smd)" )
  T_FRL+=( "$(elapsed "$RIGKIT" fix big_ref_lf.smd fixed_ref_lf.smd)" )
  T_S+=( "$(elapsed "$RIGPORT" s big_anim.smd anim.txt)" )
  T_CA+=( "$(elapsed "$RIGKIT" check big_anim.smd)" )
  T_FA+=( "$(elapsed "$RIGKIT" fix big_anim.smd fixed_anim.smd)" )
  T_CAL+=( "$(elapsed "$RIGKIT" check big_anim_lf.smd)" )
  T_FAL+=( "$(elapsed "$RIGKIT" fix big_anim_lf.smd fixed_anim_lf.smd)" )
done
cmp -s fixed_ref_lf.smd big_ref.smd || { echo "kit.sh: fix of the LF copy differs from the CR LF file" >&2; exit 1; }
cmp -s fixed_anim_lf.smd big_anim.smd || { echo "kit.sh: fix of the LF animation differs" >&2; exit 1; }


R=$(median "${T_R[@]}"); S=$(median "${T_S[@]}")
echo
echo "Inputs: big_ref.smd $(stat -c %s big_ref.smd) bytes, big_anim.smd $(stat -c %s big_anim.smd) bytes" \
  "(CR LF), and LF copies. Medians of $RUNS runs, $(nproc) cores."
echo
echo "| run | ms | / rigport |"
echo "|---|---|---|"
echo "| rigport r big_ref.smd | $(ms "$R") | 1.00 |"
row "rigkit check big_ref.smd" "$R" "${T_CR[@]}"
row "rigkit fix big_ref.smd (copied)" "$R" "${T_FR[@]}"
row "rigkit check big_ref_lf.smd" "$R" "${T_CRL[@]}"
row "rigkit fix big_ref_lf.smd (every line end)" "$R" "${T_FRL[@]}"
echo "| rigport s big_anim.smd | $(ms "$S") | 1.00 |"
row "rigkit check big_anim.smd" "$S" "${T_CA[@]}"
row "rigkit fix big_anim.smd (copied)" "$S" "${T_FA[@]}"
row "rigkit check big_anim_lf.smd" "$S" "${T_CAL[@]}"
row "rigkit fix big_anim_lf.smd (every line end)" "$S" "${T_FAL[@]}"
