#!/usr/bin/env bash
# The Khronos glTF validator's counts for every corpus model, exported by
# rigkit export and by assimp (`assimp export FILE out.glb -fglb2`), each file
# checked by tests/kit/gltf/validate.js in the folder it was written to.
#
#   bench/gltf-validate.sh [RIGKIT]     (default build/dev/src/rigkit)
#
# Needs node with tests/kit/gltf's package (npm ci --prefix tests/kit/gltf),
# assimp (Debian: assimp-utils) and ../shared/corpus. Prints a Markdown table:
# errors / warnings / infos / hints for each file and exporter, and the totals.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RIGKIT=${1:-$ROOT/build/dev/src/rigkit}
CORPUS=$ROOT/../shared/corpus
VALIDATE=$ROOT/tests/kit/gltf/validate.js
[ -x "$RIGKIT" ] || { echo "gltf-validate.sh: no rigkit at $RIGKIT" >&2; exit 2; }
[ -d "$CORPUS" ] || { echo "gltf-validate.sh: no corpus at $CORPUS" >&2; exit 2; }
command -v assimp > /dev/null || { echo "gltf-validate.sh: assimp is not installed" >&2; exit 2; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/gltf-validate.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# "E W I H" for a file, or the reason there is none.
counts() {
  local out
  out=$(node "$VALIDATE" "$1" 2> /dev/null) || { echo "validator failed"; return; }
  node -e 'const r = JSON.parse(process.argv[1]); console.log(`${r.errors} / ${r.warnings} / ${r.infos} / ${r.hints}`)' "$out"
}
sum() {  # totals column: "E W I H" added to the running totals in $1
  awk -v t="$1" -v c="$2" 'BEGIN { split(t, a, " / "); n = split(c, b, " / ");
    if (n != 4) { print t; exit } printf "%d / %d / %d / %d\n", a[1] + b[1], a[2] + b[2], a[3] + b[3], a[4] + b[4] }'
}

echo "| model | rigkit export (E / W / I / H) | assimp export -fglb2 (E / W / I / H) |"
echo "|---|---|---|"
ours_total="0 / 0 / 0 / 0"; theirs_total="0 / 0 / 0 / 0"
ours_clean=0; theirs_clean=0; theirs_failed=0; n=0
while IFS= read -r file; do
  grep -qiE '^[[:space:]]*triangles[[:space:]]*$' "$CORPUS/$file" || continue
  n=$((n + 1))
  dir="$WORK/$n"
  mkdir -p "$dir/ours" "$dir/assimp"
  if "$RIGKIT" export "$CORPUS/$file" -o "$dir/ours/out.glb" 2> "$dir/ours.log"; then
    ours=$(counts "$dir/ours/out.glb")
    ours_total=$(sum "$ours_total" "$ours")
    case $ours in "0 / 0 / "*) ours_clean=$((ours_clean + 1)) ;; esac
  else
    ours="refused: $(sed -n '1s/^rigkit export: [^:]*:\([0-9]*\): \([^;]*\).*/line \1: \2/p' "$dir/ours.log")"
  fi
  set +e
  (cd "$dir/assimp" && assimp export "$CORPUS/$file" out.glb -fglb2 > "$dir/assimp.log" 2>&1)
  status=$?
  set -e
  if [ "$status" -eq 0 ] && [ -s "$dir/assimp/out.glb" ]; then
    theirs=$(counts "$dir/assimp/out.glb")
    theirs_total=$(sum "$theirs_total" "$theirs")
    case $theirs in "0 / 0 / "*) theirs_clean=$((theirs_clean + 1)) ;; esac
  else
    theirs_failed=$((theirs_failed + 1))
    if [ "$status" -ge 128 ]; then theirs="failed: signal $((status - 128))"; else theirs="failed: exit $status"; fi
  fi
  echo "| $file | $ours | $theirs |"
done < <(cd "$CORPUS" && find . -name '*.smd' | sed 's|^\./||' | LC_ALL=C sort)
echo "| **total** ($n models) | $ours_total | $theirs_total |"
echo
echo "rigkit export: $ours_clean of $n files without errors or warnings;" \
  "assimp: $theirs_clean of $n, and $theirs_failed files not written."
