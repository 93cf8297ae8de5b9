#!/bin/sh
# Builds the fuzz targets and runs each for SECONDS, all in parallel. Fails
# (non-zero exit) on any crash, sanitizer report, leak, broken invariant, or an
# input that takes more than 5 seconds; the input is kept in fuzz/artifacts/.
#   fuzz/run.sh SECONDS            (needs clang++ with libFuzzer, cmake)
# FUZZ_BUILD_DIR (default build-fuzz), CXX (default clang++) and RIGPORT_JOBS
# (compile jobs, default 4) can be set.
set -eu
seconds=${1:?usage: fuzz/run.sh SECONDS}
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
build=${FUZZ_BUILD_DIR:-$repo/build-fuzz}
artifacts="$here/artifacts"
targets="SmdReference SmdAnimation ModelContainer AnimationContainer ModelExport AnimationExport TextRules KitFix KitPreview KitExport KitImport"

generator=
command -v ninja >/dev/null 2>&1 && generator="-G Ninja"
CXX=${CXX:-clang++} cmake -S "$here" -B "$build" $generator >/dev/null
cmake --build "$build" -j "${RIGPORT_JOBS:-4}" --target all rigport
"$here/make-seeds.sh" "$build"

# The text targets get the SMD tokens as a dictionary; the container targets
# read bytes, not text.
dict_for() {
  case $1 in
    Smd* | TextRules | ModelExport | AnimationExport | KitPreview | KitExport) echo "-dict=$here/smd.dict" ;;
  esac
}

max_len() {
  case $1 in
    Smd* | KitFix | KitPreview | KitExport | KitImport) echo 32768 ;;
    TextRules) echo 4096 ;;
    *) echo 16384 ;;
  esac
}

# Each target process makes its own working directory under here; the export
# targets write files on every run, so memory-backed /dev/shm when there is one.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/rigport-fuzz.XXXXXX)
else
  scratch="$build/fuzz-tmp"
  rm -rf "$scratch"
  mkdir -p "$scratch"
fi
trap 'rm -rf "$scratch"' EXIT
# Stopped from outside: stop the targets too.
trap 'for p in "$scratch"/*.pid; do [ -f "$p" ] && kill "$(cat "$p")" 2>/dev/null; done; exit 130' INT TERM
mkdir -p "$artifacts/logs"
export TMPDIR="$scratch"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
echo "fuzzing $targets for $seconds s each"
for t in $targets; do
  mkdir -p "$artifacts/$t"
  set -- "$here/corpus-$t"
  [ -d "$here/regressions/$t" ] && set -- "$@" "$here/regressions/$t"
  "$build/fuzz_$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -max_len="$(max_len "$t")" $(dict_for "$t") -print_final_stats=1 -artifact_prefix="$artifacts/$t/" \
    "$@" > "$artifacts/logs/$t.log" 2>&1 &
  echo $! > "$scratch/$t.pid"
done

failed=0
passed=0
for t in $targets; do
  if wait "$(cat "$scratch/$t.pid")"; then
    passed=$((passed + 1))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$artifacts/logs/$t.log")
    echo "ok   $t: ${runs:-?} runs in $seconds s"
  else
    failed=$((failed + 1))
    echo "FAIL $t: see $artifacts/logs/$t.log; inputs kept in $artifacts/$t/"
    grep -E 'ERROR|SUMMARY|fuzz check failed|runtime error|Test unit written' \
      "$artifacts/logs/$t.log" | head -n 10
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
