#!/usr/bin/env bash
# Runs two rigkit binaries' preview, export, check, info and fix on the same
# inputs and compares every byte they produce: the SVG, .glb, .gltf, .bin and
# fixed .smd files, standard output, standard error and exit status.
#
#   tools/compare-kit-outputs.sh OLD_RIGKIT NEW_RIGKIT
#
# Preview and export inputs: every .smd under ../shared/corpus (as stored and
# as a CR LF copy), examples/, and the benchmark generator's largest model and animation (and
# walk.smd, the model's node list over the animation's frames, as
# bench/export.sh builds it) when build-bench/bench/GenerateSmd exists. Each
# file is previewed and exported alone (.glb, .gltf, and .glb at --scale
# 2.54); each animation is also exported with every model of the same corpus
# folder (refusals are compared too). check, check --json, info, fix and
# fix --bind-from-links run over those files as stored, the test data, the
# fuzz seeds and regressions (but glTF's) and small generated files past each
# of rigport's limits, each as stored and with every line end made CR LF, LF,
# CR CR LF and CR, since check's findings hang on line ends.
# Prints the differing cases and a count; exits 1 when any differ.
# GENERATOR= names another GenerateSmd.
set -euo pipefail
OLD=$(realpath "$1")
NEW=$(realpath "$2")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/rigkit-compare.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

mkdir "$WORK/in"
n=0
declare -a GROUP  # per input: the folder whose models its animations are exported with
add() { cp "$1" "$WORK/in/$n.smd"; GROUP[n]=$2; n=$((n + 1)); }
CORPUS=$ROOT/../shared/corpus
if [[ -d $CORPUS ]]; then
  while IFS= read -r -d '' f; do
    top=${f#"$CORPUS"/}; top=${top%%/*}
    add "$f" "$top"
    sed 's/\r$//; s/$/\r/' "$f" > "$WORK/crlf.smd"
    add "$WORK/crlf.smd" "$top-crlf"
  done < <(find "$CORPUS" -name '*.smd' -print0 | sort -z)
fi
for f in "$ROOT"/examples/*.smd; do add "$f" examples; done
GENERATOR=${GENERATOR:-$ROOT/build-bench/bench/GenerateSmd}
if [[ -x $GENERATOR ]]; then
  mkdir "$WORK/gen"
  "$GENERATOR" "$WORK/gen" 1 > /dev/null
  awk '/^end/ && !done { print; done = 1; exit } { print }' "$WORK/gen/big_ref.smd" > "$WORK/gen/walk.smd"
  awk '/^skeleton/ { on = 1 } on { print }' "$WORK/gen/big_anim.smd" >> "$WORK/gen/walk.smd"
  for f in big_ref big_anim walk; do add "$WORK/gen/$f.smd" generated; done
fi

# One command in both binaries' folders, by the same relative names.
cases=0
differ=0
run() {  # name args...
  local name=$1
  shift
  for side in old new; do
    local bin=$OLD
    [[ $side == new ]] && bin=$NEW
    (
      cd "$WORK/$side"
      mkdir -p "$name"
      set +e
      "$bin" "$@" > "$name/stdout" 2> "$name/stderr"
      echo "$?" > "$name/status"
    )
  done
  cases=$((cases + 1))
  if ! diff -r -q "$WORK/old/$name" "$WORK/new/$name" > /dev/null; then
    differ=$((differ + 1))
    echo "differs: $name: rigkit $*"
  fi
}

mkdir "$WORK/old" "$WORK/new"
ln -s ../in "$WORK/old/in"
ln -s ../in "$WORK/new/in"
grep -l '^triangles' "$WORK"/in/*.smd | xargs -n1 basename | sed 's/\.smd$//' | sort -n > "$WORK/models"
for (( i = 0; i < n; i++ )); do
  f=in/$i.smd
  run "p$i" preview "$f" -o "p$i/out.svg"
  run "g$i" export "$f" -o "g$i/out.glb"
  run "t$i" export "$f" -o "t$i/out.gltf"
  run "s$i" export --scale 2.54 "$f" -o "s$i/out.glb"
  if ! grep -qx "$i" "$WORK/models"; then
    while read -r m; do
      [[ ${GROUP[m]} == "${GROUP[i]}" ]] || continue
      run "a${m}_$i" export "in/$m.smd" "$f" -o "a${m}_$i/out.glb"
    done < "$WORK/models"
  fi
done
# check, info and fix over every file and its line-end copies.
mkdir "$WORK/ends"
e=0
ends() {  # file
  local base=$WORK/ends/$e
  cp "$1" "$base-stored.smd"
  sed 's/\r$//; s/$/\r/' "$1" > "$base-crlf.smd"
  sed 's/\r$//' "$1" > "$base-lf.smd"
  sed 's/\r$//; s/$/\r\r/' "$1" > "$base-crcrlf.smd"
  sed 's/\r$//' "$1" | tr '\n' '\r' > "$base-cr.smd"
  e=$((e + 1))
}
for (( i = 0; i < n; i++ )); do
  [[ ${GROUP[i]} == *-crlf ]] || ends "$WORK/in/$i.smd"
done
for f in "$ROOT"/tests/kit/data/*.smd "$ROOT"/fuzz/seeds/*/* "$ROOT"/fuzz/regressions/*/*; do
  [[ -f $f && $f != */KitImport/* ]] && ends "$f"
done
# Files past rigport's limits or out of its ranges, which no stored file is:
# parents and vertex nodes out of range, 256 materials, 21846 triangles,
# 65536 nodes, 65536 frames.
L=$WORK/limits
mkdir "$L"
model_top() {
  printf '%s\n' 'version 1' nodes '0 "root" -1' '1 "arm" 0' end skeleton 'time 0' \
    '0 0 0 0 0 0 0' '1 1 0 0 0 0 0' end triangles
}
tri='0 0 0 0 0 0 1 0 0\n1 1 0 0 0 0 1 1 0\n1 0 1 0 0 0 1 0 1\n'
repeat() { awk -v n="$1" -v text="$2" 'BEGIN { for (k = 0; k < n; k++) printf text, k }'; }
{ printf '%s\n' nodes '0 "a" -1' '1 "b" 300' '2 "c" -5' end skeleton 'time 0'
  repeat 3 '%d 0 0 0 0 0 0\n'; printf '%s\n' end triangles skin; repeat 1 "$tri"; echo end
} > "$L/parents.smd"
{ model_top; printf '%s\n' skin '256 1 0 0 0 0 1 1 0' '-1 1 0 0 0 0 1 1 0' '1 0 1 0 0 0 1 0 1' \
    skin; repeat 1 "$tri"; echo end; } > "$L/bones.smd"
{ model_top; repeat 256 "m%d\n$tri"; echo end; } > "$L/materials.smd"
{ model_top; repeat 21846 "skin\n$tri"; echo end; } > "$L/triangles.smd"
{ echo nodes; repeat 65536 '%d "n" -1\n'; printf '%s\n' end skeleton 'time 0' end; } \
  > "$L/nodes.smd"
{ printf '%s\n' nodes '0 "a" -1' end skeleton; repeat 65536 'time %d\n0 0 0 0 0 0 0\n'; echo end
} > "$L/frames.smd"
for f in "$L"/*.smd; do ends "$f"; done
ln -s ../ends "$WORK/old/ends"
ln -s ../ends "$WORK/new/ends"
for f in "$WORK"/ends/*.smd; do
  k=$(basename "$f" .smd)
  f=ends/$k.smd
  run "c$k" check "$f"
  run "j$k" check --json "$f"
  run "i$k" info "$f"
  run "f$k" fix "$f" "f$k/out.smd"
  run "b$k" fix --bind-from-links "$f" "b$k/out.smd"
done

written=$(find "$WORK/new" -name 'out.*' | wc -l)
echo "$cases cases ($n inputs, $e for check, info and fix in 5 line ends, $written output files written), $differ differ"
[[ $differ -eq 0 ]]
