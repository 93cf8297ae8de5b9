#!/usr/bin/env bash
# Installs what the build needs when it is missing (Debian; apt-get only when a tool is absent).
set -euo pipefail

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
if ! ls /usr/lib/*/cmake/GTest/GTestConfig.cmake /usr/lib/cmake/GTest/GTestConfig.cmake \
    >/dev/null 2>&1; then
  need+=(libgtest-dev libgmock-dev)
fi
for tool in "$@"; do
  case "$tool" in
    clang) command -v clang++ >/dev/null 2>&1 || need+=(clang) ;;
    fuzzer) ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
        need+=(libclang-rt-14-dev) ;;
    valgrind) command -v valgrind >/dev/null 2>&1 || need+=(valgrind) ;;
  esac
done

if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${need[@]}"
fi
