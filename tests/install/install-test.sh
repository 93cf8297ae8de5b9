#!/usr/bin/env bash
# tools/install.sh into a temporary prefix, given relative and with a blank
# in it: both programs run from there, the manual pages and the documents are
# the repository's, and every relative link of the installed README and of
# the installed documents names a file that is there (tools/check-doc-links.sh);
# the library is its one header, one archive, the CMake package and
# rigport.pc, and examples/api built against them converts as the installed
# rigport does (tools/check-consumer.sh).
#   tests/install/install-test.sh [JOBS]
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/rigport-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

(cd "$work" && RIGPORT_INSTALL_BUILD_DIR="$work/build" RIGPORT_JOBS="${1:-4}" \
  bash "$repo/tools/install.sh" "the prefix") > "$work/log" 2>&1 ||
  { cat "$work/log"; echo "FAIL: tools/install.sh"; exit 1; }
prefix="$work/the prefix"
grep -qF "installed in $prefix:" "$work/log" || { cat "$work/log"; echo "FAIL: no summary"; exit 1; }

bad=0
fail() { echo "FAIL: $*"; bad=1; }
same() {  # installed file, repository file
  if [[ ! -f $1 ]]; then
    fail "missing ${1#"$prefix/"}"
  elif ! cmp -s "$1" "$2"; then
    fail "${1#"$prefix/"} differs from ${2#"$repo/"}"
  fi
}

for program in rigport rigkit; do
  [[ -x $prefix/bin/$program ]] || fail "bin/$program is not an executable file"
  same "$prefix/share/man/man1/$program.1" "$repo/docs/man/$program.1"
done
[[ $("$prefix/bin/rigport" 2>/dev/null | od -An -c | tr -d ' \n') == \
  "usage:rigport.exe[r|s|o][filename][output]\r\n" ]] || fail "installed rigport's usage line"
version=$(sed -n 's/^project(rigport VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
[[ $("$prefix/bin/rigkit" --version) == "rigkit $version" ]] || fail "installed rigkit --version"

doc="$prefix/share/doc/rigport"
same "$doc/README.md" "$repo/README.md"
same "$doc/bench/README.md" "$repo/bench/README.md"
for file in "$repo"/docs/*.md "$repo"/docs/*.png; do
  same "$doc/docs/${file##*/}" "$file"
done

bash "$repo/tools/check-doc-links.sh" "$doc" || fail "links of the installed documents"

same "$prefix/include/rigport/rigport.hpp" "$repo/include/rigport/rigport.hpp"
[[ $(find "$prefix/include" -type f | wc -l) == 1 ]] || fail "include/ holds more than rigport.hpp"
for file in lib/librigport.a lib/pkgconfig/rigport.pc lib/cmake/rigport/rigportConfig.cmake \
    lib/cmake/rigport/rigportConfigVersion.cmake lib/cmake/rigport/rigportTargets.cmake; do
  [[ -f $prefix/$file ]] || fail "missing $file"
done
grep -qF "PACKAGE_VERSION \"$version\"" "$prefix/lib/cmake/rigport/rigportConfigVersion.cmake" ||
  fail "the CMake package's version is not $version"
bash "$repo/tools/check-consumer.sh" "$prefix" || fail "examples/api against the installed library"
((bad == 0)) && echo "install: every file in place under $prefix"
exit $bad
