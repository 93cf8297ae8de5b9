# Shared by the bench scripts (sourced): wall times of commands and their
# medians, in microseconds, on bash's own clock (no extra process per run).

# Elapsed time of one command; its status is ignored (a run that stops on an
# error is timed too).
elapsed() {
  local t0=$EPOCHREALTIME
  "$@" > /dev/null 2>&1 || true
  local t1=$EPOCHREALTIME
  echo $(( ${t1/./} - ${t0/./} ))
}

# The same, but a command that fails ends the script: a refusal would time nothing.
elapsed_ok() {
  local t0=$EPOCHREALTIME
  "$@" > /dev/null 2>&1 || { echo "bench: $* failed" >&2; exit 1; }
  local t1=$EPOCHREALTIME
  echo $(( ${t1/./} - ${t0/./} ))
}

median() {
  printf '%s\n' "$@" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ms() { awk -v us="$1" 'BEGIN { printf "%.2f", us / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# A table row: the name, the median of the times in ms, and its ratio to base.
row() { local m; m=$(median "${@:3}"); echo "| $1 | $(ms "$m") | $(ratio "$m" "$2") |"; }

# For the rigkit scripts: at least 10 runs, rigport, rigkit and the generator
# built in build-bench/ (Release), the largest inputs generated into a fresh
# WORK folder (removed at exit), which becomes the working directory, with
# LF copies beside them. Sets ROOT, BUILD, RIGPORT, RIGKIT, WORK.
kit_bench_setup() {  # NAME RUNS
  if (( $2 < 10 )); then echo "$1.sh: at least 10 runs" >&2; exit 2; fi
  ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  BUILD=${BUILD:-$ROOT/build-bench}
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIGPORT_BENCH=ON \
    -DRIGPORT_TESTS=OFF > /dev/null
  cmake --build "$BUILD" -j "${RIGPORT_JOBS:-4}" --target rigport rigkit GenerateSmd > /dev/null
  RIGPORT=$BUILD/src/rigport
  RIGKIT=$BUILD/src/rigkit
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/rigkit-$1.XXXXXX")
  trap 'rm -rf "$WORK"' EXIT
  cd "$WORK"
  "$BUILD/bench/GenerateSmd" "$WORK" 1
  tr -d '\r' < big_ref.smd > big_ref_lf.smd
  tr -d '\r' < big_anim.smd > big_anim_lf.smd
}
