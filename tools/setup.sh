#!/usr/bin/env bash
# Checks for what a build needs, file by file, and installs only what is
# missing (Debian, apt-get). When nothing is missing the package manager is
# not called at all, not even for `apt-get update`.
#
#   tools/setup.sh [--check] [GROUP...]
#
# The C++ compiler, CMake (3.25 or later) and Ninja are always checked; that is
# all tools/run-example.sh needs. Groups add to them:
#   kit       CLI11, nlohmann-json and tinygltf's header (rigkit import reads
#             glTF with it): rigkit beside rigport (tools/install.sh)
#   test      GoogleTest and GoogleMock, what kit needs,
#             rsvg-convert (rigkit's preview tests) and assimp (rigkit export's
#             round-trip test): tools/test.sh; and the
#             Khronos glTF validator for rigkit export's tests, an npm package
#             pinned by tests/kit/gltf/package-lock.json, installed there with
#             `npm ci` when npm is at hand (the tests skip without it, so its
#             absence is reported but is no failure)
#   clang     clang++ (the fuzz build)
#   fuzzer    clang's libFuzzer runtime
#   valgrind  valgrind
#   package   dpkg-deb and dpkg-shlibdeps (CPack's .deb, in .ci/run)
# --check reports what is missing and installs nothing (exit 1 when anything is).
# When something is missing and cannot be installed (no apt-get, neither root
# nor sudo, no network), it says what and how to install it, and exits 1.
set -euo pipefail

check_only=0
groups=()
for arg in "$@"; do
  case "$arg" in
    --check) check_only=1 ;;
    kit | test | clang | fuzzer | valgrind | package) groups+=("$arg") ;;
    build) ;;
    *)
      echo "setup: unknown group \"$arg\" (groups: build kit test clang fuzzer valgrind package)" >&2
      exit 2
      ;;
  esac
done

multiarch=$(gcc -print-multiarch 2>/dev/null || true)
[ -n "$multiarch" ] || multiarch="$(uname -m)-linux-gnu"
libdirs=("/usr/lib/$multiarch" /usr/lib /usr/lib64 /usr/local/lib "/usr/local/lib/$multiarch")

# Each probe tests its paths one by one: one absent path must not hide another
# that is present.
any_file() {
  local path
  for path in "$@"; do
    [ -e "$path" ] && return 0
  done
  return 1
}
in_libdirs() {  # relative path under one of the library folders
  local dir
  for dir in "${libdirs[@]}"; do
    [ -e "$dir/$1" ] && return 0
  done
  return 1
}
have_command() {  # an executable file on the PATH, not just a name
  local path
  path=$(command -v "$1" 2>/dev/null) && [ -x "$path" ]
}
header() {  # header path under /usr/include or /usr/local/include
  any_file "/usr/include/$1" "/usr/local/include/$1"
}

packages=()  # Debian packages that provide what is missing
missing=()   # one line each: what is missing, and the package
need() {  # package, what it provides
  missing+=("$2 (Debian package $1)")
  local p
  for p in "${packages[@]+"${packages[@]}"}"; do
    [ "$p" = "$1" ] && return 0
  done
  packages+=("$1")
}

cxx_works() {
  local cxx=${CXX:-}
  if [ -z "$cxx" ]; then
    local candidate
    for candidate in c++ g++ clang++; do
      have_command "$candidate" && cxx=$candidate && break
    done
  fi
  [ -n "$cxx" ] || return 1
  # A compiler alone is not enough: the project is C++20 with its standard library.
  printf '#include <bit>\n#include <string_view>\nint main() { return std::bit_width(1u) - 1; }\n' |
    $cxx -std=c++20 -x c++ - -o /dev/null >/dev/null 2>&1
}

cmake_recent() {
  have_command cmake || return 1
  local version major minor
  version=$(cmake --version 2>/dev/null | sed -n '1s/^cmake version \([0-9][0-9.]*\).*/\1/p')
  major=${version%%.*}
  minor=${version#*.}
  minor=${minor%%.*}
  [ -n "$major" ] && [ -n "$minor" ] || return 1
  ((major > 3 || (major == 3 && minor >= 25)))
}

fuzzer_runtime() {
  local resource
  if have_command clang++; then
    resource=$(clang++ -print-resource-dir 2>/dev/null || true)
    if [ -n "$resource" ]; then
      any_file "$resource/lib/linux/libclang_rt.fuzzer-x86_64.a" \
        "$resource/lib/x86_64-pc-linux-gnu/libclang_rt.fuzzer.a"
      return
    fi
  fi
  local found
  for found in /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a; do
    [ -e "$found" ] && return 0
  done
  return 1
}

fuzzer_package() {
  local major
  major=$(clang++ --version 2>/dev/null | sed -n '1s/.*clang version \([0-9]*\).*/\1/p' || true)
  if [ -n "$major" ]; then echo "libclang-rt-$major-dev"; else echo "libclang-rt-dev"; fi
}

kit_needs() {  # rigkit's libraries, beyond what rigport needs
  header CLI/CLI.hpp || need libcli11-dev "CLI11 (CLI/CLI.hpp)"
  header nlohmann/json.hpp || need nlohmann-json3-dev "nlohmann-json (nlohmann/json.hpp)"
  header tiny_gltf.h || need libtinygltf-dev "tinygltf (tiny_gltf.h, rigkit import)"
}

probe() {
  packages=()
  missing=()
  cxx_works || need g++ "a C++20 compiler with its standard library (c++, g++ or \$CXX)"
  cmake_recent || need cmake "CMake 3.25 or later (cmake)"
  have_command ninja || need ninja-build "Ninja (ninja)"
  local group
  for group in "${groups[@]+"${groups[@]}"}"; do
    case "$group" in
      test)
        { any_file "/usr/lib/$multiarch/cmake/GTest/GTestConfig.cmake" \
          /usr/lib/cmake/GTest/GTestConfig.cmake /usr/lib64/cmake/GTest/GTestConfig.cmake \
          /usr/local/lib/cmake/GTest/GTestConfig.cmake && header gtest/gtest.h; } ||
          need libgtest-dev "GoogleTest (GTestConfig.cmake, gtest/gtest.h)"
        { header gmock/gmock.h && in_libdirs libgmock.a; } ||
          need libgmock-dev "GoogleMock (gmock/gmock.h, libgmock.a)"
        kit_needs
        have_command rsvg-convert || need librsvg2-bin "rsvg-convert"
        have_command assimp || need assimp-utils "assimp (rigkit export's round-trip test reads its files)"
        ;;
      kit) kit_needs ;;
      clang) have_command clang++ || need clang "clang++" ;;
      fuzzer)
        fuzzer_runtime || need "$(fuzzer_package)" "clang's libFuzzer runtime (libclang_rt.fuzzer)"
        ;;
      valgrind) have_command valgrind || need valgrind "valgrind" ;;
      package)
        have_command dpkg-deb || need dpkg "dpkg-deb"
        have_command dpkg-shlibdeps || need dpkg-dev "dpkg-shlibdeps"
        ;;
    esac
  done
}

report_missing() {  # heading
  local line
  echo "setup: $1" >&2
  for line in "${missing[@]}"; do
    echo "  - $line" >&2
  done
}

by_hand() {  # reason
  echo "setup: cannot install them here: $1." >&2
  echo "Install them by hand, then run this command again:" >&2
  echo "    sudo apt-get update && sudo apt-get install ${packages[*]}" >&2
  echo "(on a system without apt-get, install what is listed above with its own package manager)" >&2
  exit 1
}

repo=$(cd "$(dirname "$0")/.." && pwd)
gltf_validator() {
  local dir="$repo/tests/kit/gltf"
  [ -f "$dir/node_modules/gltf-validator/package.json" ] && return 0
  if [ "$check_only" -eq 1 ]; then
    echo "setup: missing: the glTF validator of rigkit export's tests (npm ci --prefix tests/kit/gltf)" >&2
    return 0
  fi
  if ! have_command npm; then
    echo "setup: the glTF validator of rigkit export's tests is not installed, and there is no npm:" >&2
    echo "  install Node.js and npm (Debian: sudo apt-get install nodejs npm), then run" >&2
    echo "    npm ci --prefix tests/kit/gltf" >&2
    echo "  (until then the tests that validate glTF files skip)" >&2
    return 0
  fi
  echo "setup: installing the glTF validator: npm ci --prefix tests/kit/gltf" >&2
  npm ci --prefix "$dir" --no-audit --no-fund >&2 ||
    echo "setup: npm ci failed; the tests that validate glTF files will skip" >&2
}
for group in "${groups[@]+"${groups[@]}"}"; do
  [ "$group" = test ] && gltf_validator
done

probe
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
report_missing "missing:"
if [ "$check_only" -eq 1 ]; then
  by_hand "--check installs nothing"
fi
have_command apt-get || by_hand "there is no apt-get"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  have_command sudo || by_hand "not root, and there is no sudo"
  SUDO=(sudo)
fi
echo "setup: installing ${packages[*]}" >&2
"${SUDO[@]+"${SUDO[@]}"}" apt-get update -q ||
  by_hand "apt-get update failed (offline, or no permission?)"
"${SUDO[@]+"${SUDO[@]}"}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${packages[@]}" ||
  by_hand "apt-get install failed"

probe
if [ ${#missing[@]} -gt 0 ]; then
  report_missing "still missing after apt-get install:"
  by_hand "the packages installed do not provide them (too old a release?)"
fi
