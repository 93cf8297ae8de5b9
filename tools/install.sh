#!/usr/bin/env bash
# Builds rigport and rigkit in Release (no tests) and installs both under
# PREFIX with their manual pages and the documents:
#   tools/install.sh [PREFIX]      (default ~/.local)
# PREFIX/bin/rigport and rigkit, PREFIX/share/man/man1/rigport.1 and rigkit.1,
# PREFIX/share/doc/rigport/ (the README, with docs/ and bench/README.md beside
# it, so that its links resolve), and the library: PREFIX/include/rigport/,
# PREFIX/lib/librigport.a, its CMake package and rigport.pc. CLI11 and
# nlohmann-json, which rigkit needs,
# are installed with tools/setup.sh when missing.
#   RIGPORT_INSTALL_BUILD_DIR  build folder (default build/install)
#   RIGPORT_JOBS               parallel compile jobs (default: the core count, at most 8)
set -euo pipefail
prefix=${1:-$HOME/.local}
[[ $prefix == /* ]] || prefix="$PWD/$prefix"  # as given, from where it was given
cd "$(dirname "$0")/.."
bash tools/setup.sh kit

build="${RIGPORT_INSTALL_BUILD_DIR:-build/install}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIGPORT_KIT=ON \
  -DRIGPORT_TESTS=OFF -DRIGPORT_TOOLS=OFF -DRIGPORT_BENCH=OFF >/dev/null
cmake --build "$build" -j "${RIGPORT_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}"
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "installed in $prefix:"
echo "  programs:        $prefix/bin/rigport, $prefix/bin/rigkit"
echo "  manual pages:    $prefix/share/man/man1/rigport.1, rigkit.1"
echo "  documents:       $prefix/share/doc/rigport/README.md and docs/"
echo "  library:         $prefix/include/rigport/rigport.hpp, librigport.a, its CMake package and rigport.pc (docs/api.md)"
case ":$PATH:" in
  *":$prefix/bin:"*) echo "Run rigport, rigkit, man rigport, man rigkit." ;;
  *) echo "Add $prefix/bin to the PATH for rigport, rigkit, man rigport and man rigkit." ;;
esac
