#!/usr/bin/env bash
# Builds rigport and its tests in a fresh folder and runs the whole suite.
#   RIGPORT_BUILD_DIR   build folder (default build/test)
#   RIGPORT_WERROR      ON: warnings are errors
#   RIGPORT_CMAKE_ARGS  more CMake arguments (e.g. -DRIGPORT_SANITIZE=ON)
#   RIGPORT_JOBS        parallel compile and test jobs (default: the core count, at most 8)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh test

build="${RIGPORT_BUILD_DIR:-build/test}"
jobs="${RIGPORT_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}"
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DRIGPORT_WERROR="${RIGPORT_WERROR:-OFF}" ${RIGPORT_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
