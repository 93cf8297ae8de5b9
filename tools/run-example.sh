#!/usr/bin/env bash
# Builds rigport alone (no tests, no rigkit) and converts the bundled example
# model, then its animation. Needs only a C++ compiler, CMake and Ninja.
#   RIGPORT_JOBS  parallel compile jobs (default: the core count, at most 8)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh build

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DRIGPORT_TESTS=OFF -DRIGPORT_TOOLS=OFF -DRIGPORT_KIT=OFF >/dev/null
cmake --build build/release --target rigport \
  -j "${RIGPORT_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}"
rigport="$PWD/build/release/src/rigport"

work="out/example"
rm -rf "$work"
mkdir -p "$work"
cp examples/lantern.smd examples/lantern_swing.smd examples/scale.txt "$work/"
cd "$work"
# The model first: it leaves cache.dat, which the animation run embeds.
"$rigport" r lantern.smd lantern.txt
"$rigport" s lantern_swing.smd lantern_swing.txt
echo "converted in $PWD:"
echo "  mesh text:       $PWD/lantern.txt"
echo "  skeleton text:   $PWD/cache.dat"
echo "  animation text:  $PWD/lantern_swing.txt"
echo "rigport itself:    $rigport"
