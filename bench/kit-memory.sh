#!/usr/bin/env bash
# Peak memory of rigkit check, info and fix on a large generated model:
# the maximum resident set size (GNU time's %M) of each run, against the
# input's size.
#
#   bench/kit-memory.sh [MB] [OLD_RIGKIT]     (default 120 MB)
#
# Builds rigkit in build-bench/ (Release) and writes a model of about MB
# megabytes into a fresh temporary folder: 255 nodes, a base pose and
# triangles of six-decimal corners over 20 materials until the size is
# reached (far past rigport's 21845 triangles, which rigkit reads all the
# same), with LF line ends (fix rewrites every line end) and a CR LF copy
# (fix copies it byte for byte). With OLD_RIGKIT, the same runs of that
# binary go beside. Prints a Markdown table.
set -euo pipefail

MB=${1:-120}
OLD=${2:-}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRIGPORT_TESTS=OFF > /dev/null
cmake --build "$BUILD" -j "${RIGPORT_JOBS:-4}" --target rigkit > /dev/null
RIGKIT=$BUILD/src/rigkit
WORK=$(mktemp -d "${TMPDIR:-/tmp}/rigkit-memory.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

python3 - "$MB" <<'EOF'
import random, sys
size = int(sys.argv[1]) << 20
rng = random.Random(1)
nodes = 255
head = ["version 1", "nodes"] + ['%d "bone%03d" %d' % (i, i, i - 1) for i in range(nodes)]
head += ["end", "skeleton", "time 0"]
head += ["%d %.6f %.6f %.6f %.6f %.6f %.6f" % ((i,) + tuple(rng.uniform(-9, 9) for _ in range(6)))
         for i in range(nodes)]
head += ["end", "triangles"]
block = []
for t in range(2000):
    block.append("material_%d.bmp" % (t % 20))
    for _ in range(3):
        block.append("%d %.6f %.6f %.6f %.6f %.6f %.6f %.6f %.6f" % (
            (rng.randrange(nodes),) + tuple(rng.uniform(-50, 50) for _ in range(3)) +
            tuple(rng.uniform(-1, 1) for _ in range(3)) + (rng.random(), rng.random())))
head, block = "\n".join(head) + "\n", "\n".join(block) + "\n"
with open("big_lf.smd", "w") as out:
    out.write(head)
    written = len(head)
    while written < size:
        out.write(block)
        written += len(block)
    out.write("end\n")
EOF
sed 's/$/\r/' big_lf.smd > big_crlf.smd

# Peak RSS in KiB of one run (its status is ignored: rigport refuses a model
# this large, which check, info and fix report).
peak() {
  /usr/bin/time -f %M -o peak.txt "$@" > /dev/null 2>&1 || true
  tail -1 peak.txt
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
times() { awk -v k="$1" -v b="$2" 'BEGIN { printf "%.2f", k * 1024 / b }'; }

echo
for f in big_lf.smd big_crlf.smd; do
  echo "$f: $(stat -c %s "$f") bytes, $(wc -l < "$f") lines"
done
echo
if [ -n "$OLD" ]; then
  echo "| run | peak MiB | / input | $OLD: peak MiB | / input |"
  echo "|---|---|---|---|---|"
else
  echo "| run | peak MiB | / input |"
  echo "|---|---|---|"
fi
for f in big_lf.smd big_crlf.smd; do
  bytes=$(stat -c %s "$f")
  for run in "check $f" "check --json $f" "info $f" "fix $f out.smd"; do
    # shellcheck disable=SC2086
    k=$(peak "$RIGKIT" $run)
    row="| rigkit $run | $(mib "$k") | $(times "$k" "$bytes") |"
    if [ -n "$OLD" ]; then
      # shellcheck disable=SC2086
      o=$(peak "$OLD" $run)
      row="$row $(mib "$o") | $(times "$o" "$bytes") |"
    fi
    echo "$row"
  done
done
