#!/usr/bin/env bash
# Times rigkit batch: on 48 generated mid-size models (each with an
# animation) with --jobs 1 against the default (one job per core), on the
# corpus folder against a loop of `assimp export FILE out.obj` over the same
# files, one after another as a shell loop runs them, and a second run on the
# corpus into the same OUT with nothing changed (everything up to date)
# against the first.
#
#   bench/batch.sh [RUNS]       (default 11; at least 5)
#
# Builds rigport and rigkit in build-bench/ (Release), generates the tree
# with bench/generate_batch_tree.py into a fresh temporary directory, and runs
# every command RUNS times, interleaved so that noise hits all alike; each
# batch run but the second runs writes into an OUT removed beforehand (not
# timed). The corpus is
# read where it lies (../shared/corpus; rigkit batch writes nothing under SRC)
# and skipped when absent, as is assimp when the command is not installed.
# Prints a Markdown table of medians and the two ratios with their targets.
set -euo pipefail
source "$(dirname "$0")/timing.sh"

RUNS=${1:-11}
if (( RUNS < 5 )); then echo "batch.sh: at least 5 runs" >&2; exit 2; fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
CORPUS=${CORPUS:-$ROOT/../shared/corpus}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIGPORT_BENCH=ON \
  -DRIGPORT_TESTS=OFF > /dev/null
cmake --build "$BUILD" -j "${RIGPORT_JOBS:-4}" --target rigport rigkit > /dev/null
RIGKIT=$BUILD/src/rigkit
CORES=$(nproc)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/rigkit-batch-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
python3 "$ROOT/bench/generate_batch_tree.py" "$WORK/tree" 48 1

batch() { rm -rf "$WORK/out"; elapsed "$RIGKIT" batch "$@" "$WORK/out"; }
# Into the OUT a first run made, which it finds up to date.
again() { elapsed "$RIGKIT" batch "$@" "$WORK/again"; }
assimp_loop() {
  find "$CORPUS" -name '*.smd' -print0 | sort -z | while IFS= read -r -d '' f; do
    assimp export "$f" "$WORK/assimp/out.obj" || true
  done
}

HAVE_CORPUS=0; [[ -d $CORPUS ]] && HAVE_CORPUS=1
HAVE_ASSIMP=0; command -v assimp > /dev/null && HAVE_ASSIMP=1
mkdir -p "$WORK/assimp"

# Each pair in a loop of its own: the tree runs write 150 MB a run, whose
# write-back would otherwise fall on the corpus runs after them.
declare -a T_ONE T_ALL T_CORPUS T_ASSIMP T_AGAIN
for (( i = 0; i < RUNS; i++ )); do
  T_ONE+=( "$(batch "$WORK/tree" --jobs 1)" )
  T_ALL+=( "$(batch "$WORK/tree")" )
done
rm -rf "$WORK/out"
sync
if (( HAVE_CORPUS )); then
  rm -rf "$WORK/again"
  "$RIGKIT" batch "$CORPUS" "$WORK/again" 2> /dev/null || true
  for (( i = 0; i < RUNS; i++ )); do
    T_CORPUS+=( "$(batch "$CORPUS")" )
    T_AGAIN+=( "$(again "$CORPUS")" )
    if (( HAVE_ASSIMP )); then T_ASSIMP+=( "$(elapsed assimp_loop)" ); fi
  done
  # The second run converted nothing and changed nothing.
  "$RIGKIT" batch "$CORPUS" "$WORK/again" --json "$WORK/again.json" 2> /dev/null || true
  python3 -c 'import json, sys; s = json.load(open(sys.argv[1]))["summary"]; sys.exit(s["converted"] != 0 or s["upToDate"] == 0)' "$WORK/again.json" ||
    { echo "batch.sh: the second corpus run converted again" >&2; exit 1; }
  diff -r "$WORK/out" "$WORK/again" > /dev/null || { echo "batch.sh: the second corpus run differs from a first" >&2; exit 1; }
fi

# The two tree runs must give the same files.
rm -rf "$WORK/one" "$WORK/all"
"$RIGKIT" batch "$WORK/tree" "$WORK/one" --jobs 1 2> /dev/null
"$RIGKIT" batch "$WORK/tree" "$WORK/all" 2> /dev/null
diff -r "$WORK/one" "$WORK/all" > /dev/null || { echo "batch.sh: --jobs 1 and the default differ" >&2; exit 1; }


ONE=$(median "${T_ONE[@]}"); ALL=$(median "${T_ALL[@]}")
SPEEDUP=$(ratio "$ONE" "$ALL")
TARGET=$(awk -v c="$CORES" 'BEGIN { t = c / 2; if (t > 4) t = 4; printf "%.2f", t }')
echo
echo "$(du -sb "$WORK/tree" | cut -f1) bytes in 96 files (48 models of 64 nodes and 4000 triangles," \
  "48 animations of 64 nodes by 100 frames, LF line ends). Medians of $RUNS runs, $CORES cores."
echo
echo "| run | ms | ratio | target |"
echo "|---|---|---|---|"
echo "| rigkit batch tree --jobs 1 | $(ms "$ONE") | | |"
echo "| rigkit batch tree (--jobs $CORES) | $(ms "$ALL") | $SPEEDUP x faster | at least $TARGET x |"
if (( HAVE_CORPUS )); then
  CORPUS_MS=$(median "${T_CORPUS[@]}")
  AGAIN_MS=$(median "${T_AGAIN[@]}")
  echo "| rigkit batch corpus | $(ms "$CORPUS_MS") | | |"
  echo "| rigkit batch corpus again, nothing changed | $(ms "$AGAIN_MS") |" \
    "$(ratio "$CORPUS_MS" "$AGAIN_MS") x faster than the first | at least 5 x |"
  if (( HAVE_ASSIMP )); then
    ASSIMP_MS=$(median "${T_ASSIMP[@]}")
    echo "| assimp export, a loop over the corpus files | $(ms "$ASSIMP_MS") |" \
      "rigkit batch $(ratio "$ASSIMP_MS" "$CORPUS_MS") x faster | at least 10 x (12 or more cores) |"
  fi
fi
