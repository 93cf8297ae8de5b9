#!/usr/bin/env bash
# callgrind's instruction counts of rigkit check, info and fix on the largest
# generated model and animation, against rigport r and s on the same files:
# exact figures, unmoved by the machine's load.
#
#   bench/kit-counts.sh
#   OLD_RIGKIT=BINARY OLD_RIGPORT=BINARY bench/kit-counts.sh   adds the older
#                                   programs' counts and each new/old ratio
#
# Builds into build-bench/ (Release) and generates the inputs as counts.sh
# does (GenerateSmd DIR 1, scale.txt 2.54 and 0). The generated files are CR
# LF with nothing to mend, so fix copies them. Needs valgrind.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
if ! command -v valgrind > /dev/null; then echo "kit-counts.sh: needs valgrind" >&2; exit 2; fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIGPORT_BENCH=ON \
  -DRIGPORT_TESTS=OFF > /dev/null
cmake --build "$BUILD" --target rigport rigkit GenerateSmd > /dev/null
RIGPORT=$BUILD/src/rigport
RIGKIT=$BUILD/src/rigkit
[[ -n ${OLD_RIGKIT:-} ]] && OLD_RIGKIT=$(realpath "$OLD_RIGKIT")
[[ -n ${OLD_RIGPORT:-} ]] && OLD_RIGPORT=$(realpath "$OLD_RIGPORT")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/rigport-kitcounts.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
"$BUILD/bench/GenerateSmd" "$WORK" 1 > /dev/null
printf '2.54\r\n0\r\n' > scale.txt

# The total instructions of one run (callgrind's "Collected").
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$WORK/cg.out" "$@" 2>&1 > /dev/null |
    awk '/Collected/ { print $NF }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Each rigkit command on FILE against rigport's MODE on it (r first: s needs
# the cache.dat it leaves).
declare -A NOW OLD
for run in "r big_ref.smd" "s big_anim.smd"; do
  read -r mode file <<< "$run"
  NOW[$mode]=$(instructions "$RIGPORT" "$mode" "$file" out.txt)
  [[ -n ${OLD_RIGPORT:-} ]] && OLD[$mode]=$(instructions "$OLD_RIGPORT" "$mode" "$file" out.txt)
  for cmd in check info fix; do
    args=("$cmd" "$file")
    [[ $cmd == fix ]] && args+=(fixed.smd)
    NOW[$cmd$mode]=$(instructions "$RIGKIT" "${args[@]}")
    [[ -n ${OLD_RIGKIT:-} ]] && OLD[$cmd$mode]=$(instructions "$OLD_RIGKIT" "${args[@]}")
  done
  cmp -s fixed.smd "$file" || { echo "kit-counts.sh: fix changed $file" >&2; exit 1; }
done

echo
echo "Instructions (callgrind, one run each; scale.txt 2.54 and 0; / rigport: against rigport's run on the same file):"
echo
if [[ -n ${OLD_RIGKIT:-} && -n ${OLD_RIGPORT:-} ]]; then
  echo "| run | old | old / rigport | now | now / rigport | now / old |"
  echo "|---|---|---|---|---|---|"
else
  echo "| run | instructions | / rigport |"
  echo "|---|---|---|"
fi
for run in "r big_ref.smd" "s big_anim.smd"; do
  read -r mode file <<< "$run"
  for cmd in rigport check info fix; do
    key=$cmd$mode name="rigkit $cmd $file"
    [[ $cmd == rigport ]] && key=$mode name="rigport $mode $file"
    if [[ -n ${OLD_RIGKIT:-} && -n ${OLD_RIGPORT:-} ]]; then
      echo "| $name | ${OLD[$key]} | $(ratio "${OLD[$key]}" "${OLD[$mode]}") | ${NOW[$key]} |" \
        "$(ratio "${NOW[$key]}" "${NOW[$mode]}") | $(ratio "${NOW[$key]}" "${OLD[$key]}") |"
    else
      echo "| $name | ${NOW[$key]} | $(ratio "${NOW[$key]}" "${NOW[$mode]}") |"
    fi
  done
done
