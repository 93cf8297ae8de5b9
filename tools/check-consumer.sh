#!/usr/bin/env bash
# Builds examples/api against an installed rigport, once through its CMake
# package and once through rigport.pc, and checks that the program's
# conversions in memory are the installed rigport's bytes: mesh.txt,
# cache.dat, animation.txt, standard output and error, exit status.
#   tools/check-consumer.sh PREFIX
set -euo pipefail
prefix=$(realpath "$1")
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/rigport-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake -S "$repo/examples/api" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
cmake --build "$work/build" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
pc=$(find "$prefix" -name rigport.pc -path '*/pkgconfig/*' | head -n 1)
[[ -n $pc ]] || { echo "no rigport.pc under $prefix"; exit 1; }
# pkg-config escapes a blank in a path with a backslash, as a shell word would.
eval "flags=($(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs rigport))"
c++ -std=c++17 -O2 -o "$work/by-pkg-config" "$repo/examples/api/convert_in_memory.cpp" "${flags[@]}"

bad=0
cases=0
# A model and its animation under two settings, and a model rigport refuses.
run_case() {  # label model animation scale-text
  local label=$1 dir=$work/case$cases
  cases=$((cases + 1))
  mkdir -p "$dir/cli" "$dir/cmake" "$dir/pc"
  for d in cli cmake pc; do
    cp "$2" "$dir/$d/model.smd"
    cp "$3" "$dir/$d/animation.smd"
    printf '%b' "$4" > "$dir/$d/scale.txt"
  done
  (
    cd "$dir/cli"
    set +e
    "$prefix/bin/rigport" r model.smd mesh.txt > out 2> err
    status=$?
    if ((status == 0)); then
      "$prefix/bin/rigport" s animation.smd animation.txt >> out 2>> err
      status=$?
    fi
    echo $status > status
  )
  for d in cmake pc; do
    local program=$work/build/convert_in_memory
    [[ $d == pc ]] && program=$work/by-pkg-config
    (
      cd "$dir/$d"
      set +e
      "$program" model.smd animation.smd scale.txt > out 2> err
      echo $? > status
    )
    for f in mesh.txt cache.dat animation.txt out err status; do
      if [[ -e $dir/cli/$f || -e $dir/$d/$f ]] && ! cmp -s "$dir/cli/$f" "$dir/$d/$f"; then
        echo "differs ($d build): $label: $f"
        bad=1
      fi
    done
  done
}
examples=$repo/examples
run_case "lantern, scale 1" "$examples/lantern.smd" "$examples/lantern_swing.smd" '1\r\n0\r\n'
run_case "lantern, scale 2.54 and fixed" "$examples/lantern.smd" "$examples/lantern_swing.smd" \
  '2.54\r\n1\r\n'
run_case "lantern, scale 2,5 and no number" "$examples/lantern.smd" \
  "$examples/lantern_swing.smd" '2,5\r\nyes\r\n'
run_case "an animation given as the model" "$examples/lantern_swing.smd" \
  "$examples/lantern_swing.smd" '1\r\n0\r\n'
((bad == 0)) && echo "consumer: $cases cases, the API's bytes are the command line's (CMake and pkg-config)"
exit $bad
