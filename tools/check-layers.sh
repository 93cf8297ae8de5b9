#!/usr/bin/env bash
# Lists every project include per folder of src/ and fails when one runs from
# a lower layer up to a higher one, or between the two programs' tops.
#   tools/check-layers.sh [-v]      (-v prints the include table)
set -euo pipefail
cd "$(dirname "$0")/../src"
# Lowest first; run/ (rigport) and kit/ (rigkit) share the top rank.
declare -A rank=([base]=0 [text]=1 [model]=2 [smd]=3 [modelexport]=4 [anim]=5 [run]=6 [kit]=6)
bad=0
declare -A seen=()
while IFS= read -r hit; do
  file=${hit%%:*}
  from=${file%%/*}
  to=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<< "$hit")
  [[ -n ${rank[$from]+x} ]] || { echo "unknown folder: $from ($file)"; bad=1; continue; }
  [[ -n ${rank[$to]+x} ]] || { echo "unknown folder: $to ($hit)"; bad=1; continue; }
  seen["$from -> $to"]=1
  if (( rank[$to] > rank[$from] )) || { [[ $from != "$to" ]] && (( rank[$to] == rank[$from] )); }; then
    echo "upward include: $hit"
    bad=1
  fi
done < <(grep -rnE '^#include "[^/"]+/' --include='*.cpp' --include='*.hpp' .| sed 's#^\./##')
if [[ ${1:-} == -v ]]; then
  printf '%s\n' "${!seen[@]}" | sort
fi
(( bad == 0 )) && echo "layers: every include runs down or within its folder"
exit $bad
