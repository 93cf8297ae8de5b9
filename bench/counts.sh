#!/usr/bin/env bash
# The exact figures of a run on the largest inputs: callgrind's instruction
# counts of rigport r and s, the instructions per number of the number code,
# and the peak memory (max RSS) of both runs and of their I/O floor.
#
#   bench/counts.sh [RUNS]     RUNS given: bench/run.sh RUNS afterwards, for the wall times
#   OLD=BINARY bench/counts.sh also counts an older rigport, with each count's ratio to it
#
# Builds into build-bench/ as run.sh does and generates the same inputs
# (GenerateSmd DIR 1, scale.txt 2.54 and 0). Needs valgrind; the peak memory
# needs /usr/bin/time (GNU time). The per-number counts come from
# bench/NumberCounts, which runs each stage alone: the inclusive count of
# ParseDataLines (every data line read as the readers read it) and of
# RealToText (the export's numbers of that file, positions times 2.54),
# divided by the numbers it handled.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
if ! command -v valgrind > /dev/null; then echo "counts.sh: needs valgrind" >&2; exit 2; fi
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIGPORT_BENCH=ON \
  -DRIGPORT_TESTS=OFF > /dev/null
cmake --build "$BUILD" -j "${RIGPORT_JOBS:-4}" --target rigport GenerateSmd IoFloor NumberCounts > /dev/null
RIGPORT=$BUILD/src/rigport
[[ -n ${OLD:-} ]] && OLD=$(realpath "$OLD")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/rigport-counts.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
"$BUILD/bench/GenerateSmd" "$WORK" 1
printf '2.54\r\n0\r\n' > scale.txt

# The total instructions of one run (callgrind's "Collected").
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$WORK/cg.out" "$@" 2>&1 > /dev/null |
    awk '/Collected/ { print $NF }'
}
# The inclusive instructions of one function in the last callgrind output.
inclusive() {
  callgrind_annotate --inclusive=yes "$WORK/cg.out" 2> /dev/null |
    awk -v f="$1" 'index($0, f) { gsub(",", "", $1); print $1; exit }'
}
per() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# r first, so that s finds its cache.dat.
R=$(instructions "$RIGPORT" r big_ref.smd ref.txt)
S=$(instructions "$RIGPORT" s big_anim.smd anim.txt)
echo
echo "Instructions (callgrind, one run each, scale.txt 2.54 and 0):"
echo
if [[ -n ${OLD:-} ]]; then
  mkdir old && cp big_ref.smd big_anim.smd scale.txt old/
  OR=$(cd old && instructions "$OLD" r big_ref.smd ref.txt)
  OS=$(cd old && instructions "$OLD" s big_anim.smd anim.txt)
  echo "| run | old ($OLD) | now | now / old |"
  echo "|---|---|---|---|"
  echo "| r big_ref.smd | $OR | $R | $(ratio "$R" "$OR") |"
  echo "| s big_anim.smd | $OS | $S | $(ratio "$S" "$OS") |"
else
  echo "| run | instructions |"
  echo "|---|---|"
  echo "| r big_ref.smd | $R |"
  echo "| s big_anim.smd | $S |"
fi

echo
echo "Instructions per number (bench/NumberCounts under callgrind, inclusive):"
echo
echo "| file | numbers parsed | parsing / number | numbers written | RealToText / number |"
echo "|---|---|---|---|---|"
for f in big_ref.smd big_anim.smd; do
  parsed=$(valgrind --tool=callgrind --callgrind-out-file="$WORK/cg.out" \
    "$BUILD/bench/NumberCounts" parse "$f" 2> /dev/null | awk '{ print $1 }')
  parsing=$(inclusive "ParseDataLines(")
  written=$(valgrind --tool=callgrind --callgrind-out-file="$WORK/cg.out" \
    "$BUILD/bench/NumberCounts" format "$f" 2.54 2> /dev/null | awk '{ print $1 }')
  formatting=$(inclusive "rigport::RealToText(double, char*)")
  echo "| $f | $parsed | $(per "$parsing" "$parsed") | $written | $(per "$formatting" "$written") |"
done

echo
if [[ -x /usr/bin/time ]]; then
  rss() { /usr/bin/time -f "%M %R" "$@" 2>&1 > /dev/null | tail -1; }
  # The floor writes what r writes: its container (left when scale.txt is
  # missing), then the text files.
  mv scale.txt scale.keep
  "$RIGPORT" r big_ref.smd container.txt > /dev/null 2>&1 || true
  mv scale.keep scale.txt
  REF_OUT=$(( $(stat -c %s container.txt) + $(stat -c %s ref.txt) + $(stat -c %s cache.dat) ))
  echo "Peak memory (max RSS, GNU time; minor page faults):"
  echo
  echo "| run | max RSS (KB) | minor faults |"
  echo "|---|---|---|"
  for cmd in "r big_ref.smd ref.txt" "s big_anim.smd anim.txt"; do
    read -r kb faults <<< "$(rss "$RIGPORT" $cmd)"
    echo "| rigport $cmd | $kb | $faults |"
    if [[ -n ${OLD:-} ]]; then
      read -r kb faults <<< "$(cd old && rss "$OLD" $cmd)"
      echo "| old rigport $cmd | $kb | $faults |"
    fi
  done
  read -r kb faults <<< "$(rss "$BUILD/bench/IoFloor" big_ref.smd floor.txt "$REF_OUT")"
  echo "| I/O floor of r | $kb | $faults |"
else
  echo "Peak memory: /usr/bin/time (GNU time) is not installed"
fi

if [[ $# -gt 0 ]]; then
  cd "$ROOT"
  bash bench/run.sh "$1"
fi
