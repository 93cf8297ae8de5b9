#!/usr/bin/env bash
# Every relative link of the README and of the documents in docs/ names a file
# that is there: markdown links and images, [text](target) or ![alt](target),
# those without a scheme, their anchor dropped. Run on the repository or on an
# installed share/doc/rigport.
#   tools/check-doc-links.sh [DIR]      (default: the repository)
set -euo pipefail
shopt -s nullglob
dir=${1:-$(cd "$(dirname "$0")/.." && pwd)}
bad=0
links=0
for page in "$dir/README.md" "$dir"/docs/*.md; do
  [[ -f $page ]] || { echo "missing ${page#"$dir/"}"; bad=1; continue; }
  while IFS= read -r target; do
    target=${target%%#*}
    [[ -z $target || $target == *://* || $target == mailto:* ]] && continue
    links=$((links + 1))
    if [[ ! -f "$(dirname "$page")/$target" ]]; then
      echo "${page#"$dir/"} links to $target, which is not there"
      bad=1
    fi
  done < <(grep -oE '\]\([^) ]+\)' "$page" | sed -E 's/^\]\(//; s/\)$//')
done
# The README alone has seven (its four documents, two pictures, bench/README.md).
if ((links < 7)); then
  echo "only $links relative links found in $dir"
  bad=1
fi
((bad == 0)) && echo "links: $links relative links resolve in $dir"
exit $bad
