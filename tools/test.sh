#!/usr/bin/env bash
# Builds rigport and its tests in a fresh folder and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

build="${RIGPORT_BUILD_DIR:-build/test}"
rm -rf "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DRIGPORT_WERROR="${RIGPORT_WERROR:-OFF}" ${RIGPORT_CMAKE_ARGS:-} >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
