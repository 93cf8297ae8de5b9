#!/usr/bin/env bash
# rigport's fixed cost per run: `rigport r` on the smallest model of the
# corpus (scale.txt 2.54 and 0), against its I/O floor (IoFloor, which reads
# the input and writes as many bytes) and /bin/true. What scripts and rigkit
# batch pay once per file.
#
#   bench/per-run.sh [RUNS]          RUNS for farm-bench's wall times (default 30)
#   OLD=BINARY bench/per-run.sh      adds an older rigport
#
# Builds into build-bench/ (Release). Prints callgrind's instructions and the
# system calls (strace -c -f) of one run each, then farm-bench's median wall
# times, each paired with rigport's run (--vs). Needs valgrind, strace and
# farm-bench; the corpus is ../shared/corpus.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
RUNS=${1:-30}
CORPUS=$ROOT/../shared/corpus
[[ -d $CORPUS ]] || { echo "per-run.sh: no corpus at $CORPUS" >&2; exit 2; }
for tool in valgrind strace farm-bench; do
  command -v "$tool" > /dev/null || { echo "per-run.sh: needs $tool" >&2; exit 2; }
done
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIGPORT_BENCH=ON \
  -DRIGPORT_TESTS=OFF > /dev/null
cmake --build "$BUILD" -j "${RIGPORT_JOBS:-4}" --target rigport IoFloor > /dev/null
RIGPORT=$BUILD/src/rigport
FLOOR=$BUILD/bench/IoFloor
[[ -n ${OLD:-} ]] && OLD=$(realpath "$OLD")

# The smallest corpus file with triangles.
MODEL=$(grep -rlis --include='*.smd' '^triangles' "$CORPUS" | xargs stat -c '%s %n' |
  sort -n | head -1 | cut -d' ' -f2-)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/rigport-perrun.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
cp "$MODEL" model.smd
# The floor writes what r writes: its container (left when scale.txt is
# missing), then the text files.
"$RIGPORT" r model.smd container.txt > /dev/null 2>&1 || true
printf '2.54\r\n0\r\n' > scale.txt
"$RIGPORT" r model.smd out.txt > /dev/null
BYTES=$(( $(stat -c %s container.txt) + $(stat -c %s out.txt) + $(stat -c %s cache.dat) ))

instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$WORK/cg.out" "$@" 2>&1 > /dev/null |
    awk '/Collected/ { print $NF }'
}
syscalls() { strace -c -f "$@" 2>&1 > /dev/null | awk '$NF == "total" { print $4 }'; }

echo
echo "Input: $(basename "$MODEL") ($(stat -c %s model.smd) bytes, from ${MODEL#"$CORPUS"/}); $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "| run | instructions | system calls |"
echo "|---|---|---|"
[[ -n ${OLD:-} ]] && echo "| old rigport r | $(instructions "$OLD" r model.smd out.txt) | $(syscalls "$OLD" r model.smd out.txt) |"
echo "| rigport r | $(instructions "$RIGPORT" r model.smd out.txt) | $(syscalls "$RIGPORT" r model.smd out.txt) |"
echo "| I/O floor | $(instructions "$FLOOR" model.smd floor.out "$BYTES") | $(syscalls "$FLOOR" model.smd floor.out "$BYTES") |"
echo "| /bin/true | $(instructions /bin/true) | $(syscalls /bin/true) |"
echo
echo "Wall times (farm-bench, $RUNS runs each, medians, paired with rigport r):"
echo
farm-bench -n "$RUNS" --vs "$RIGPORT r model.smd out.txt" -- /bin/true 2>&1 | grep -E '^(A|B) = |wall' | sed 's/^/    /'
[[ -n ${OLD:-} ]] && farm-bench -n "$RUNS" --vs "$RIGPORT r model.smd out.txt" -- "$OLD" r model.smd out.txt 2>&1 | grep -E '^(A|B) = |wall' | sed 's/^/    /'
farm-bench -n "$RUNS" --vs "$RIGPORT r model.smd out.txt" -- "$FLOOR" model.smd floor.out "$BYTES" 2>&1 | grep -E '^(A|B) = |wall' | sed 's/^/    /'
