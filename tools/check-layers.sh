#!/usr/bin/env bash
# Lists every project include per folder of src/ and fails when one runs from
# a lower layer up to a higher one, or between two folders of one rank (the
# two programs' tops; rigkit's rooms of one floor).
#   tools/check-layers.sh [-v]      (-v prints the include table)
set -euo pipefail
cd "$(dirname "$0")/../src"
# Lowest first; run/ (rigport) and kit/ (rigkit) share the top rank.
declare -A rank=([base]=0 [text]=1 [model]=2 [smd]=3 [modelexport]=4 [anim]=5 [api]=6 [run]=7 [kit]=7)
# Inside kit/, by room: the file rule, the lenient SMD reading, rigport's
# readers run in-process, the checks, the commands' rooms, the command line.
declare -A kitRank=([files]=0 [smd]=1 [rigport]=2 [check]=3 [gltf]=4 [preview]=4 [import]=4
                    [batch]=4 [cli]=5)
bad=0
declare -A seen=()

# The folder a path of src/ lies in: its first part, and for kit/ the room too.
folder_of() {
  local path=$1 top=${1%%/*}
  if [[ $top == kit ]]; then
    local rest=${path#kit/}
    [[ $rest == */* ]] && echo "kit/${rest%%/*}" || echo "kit/"
  else
    echo "$top"
  fi
}

# Whether the folder has a rank: a file directly in kit/, outside a room, has none.
known() {
  local folder=$1
  if [[ $folder == kit/* ]]; then
    local room=${folder#kit/}
    [[ -n $room && -n ${kitRank[$room]+x} ]]
  else
    [[ -n ${rank[$folder]+x} ]]
  fi
}

runs_up() {
  local from=$1 to=$2
  [[ $from == "$to" ]] && return 1
  local fromTop=${from%%/*} toTop=${to%%/*}
  if [[ $fromTop == kit && $toTop == kit ]]; then
    (( kitRank[${to#kit/}] >= kitRank[${from#kit/}] ))
  else
    (( rank[$toTop] >= rank[$fromTop] )) && [[ $fromTop != "$toTop" ]]
  fi
}

while IFS= read -r hit; do
  file=${hit%%:*}
  included=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<< "$hit")
  from=$(folder_of "$file")
  to=$(folder_of "$included")
  known "$from" || { echo "unknown folder: $from ($file)"; bad=1; continue; }
  known "$to" || { echo "unknown folder: $to ($hit)"; bad=1; continue; }
  seen["$from -> $to"]=1
  if runs_up "$from" "$to"; then
    echo "upward include: $hit"
    bad=1
  fi
done < <(grep -rnE '^#include "[^/"]+/' --include='*.cpp' --include='*.hpp' . | sed 's#^\./##')
if [[ ${1:-} == -v ]]; then
  printf '%s\n' "${!seen[@]}" | sort
fi
(( bad == 0 )) && echo "layers: every include runs down or within its folder"
exit $bad
