#!/bin/sh
# Fills fuzz/corpus-<target>/ (git-ignored) with seeds: the hand-made cases in
# fuzz/seeds/, the project's examples/, the public SMD files in ../shared/corpus
# when that folder exists (large ones cut down, LF-only ones also as a CR LF
# copy so the reader gets past the first line), and containers, scale files and
# skeleton texts made from them by the built program.
#   fuzz/make-seeds.sh BUILD_DIR
set -eu
export LC_ALL=C
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
shared="$repo/../shared/corpus"
rigport="$build/src/rigport"
work="$build/seed-work"

for t in SmdReference SmdAnimation ModelContainer AnimationContainer ModelExport AnimationExport TextRules KitFix KitPreview KitExport KitImport; do
  mkdir -p "$here/corpus-$t"
done
rm -rf "$work"
mkdir -p "$work/smd"

# Keeps the structure of an SMD file but at most 30 triangles and 4 time blocks.
shorten() {
  awk '
    { key = $0; sub(/\r$/, "", key); bare = key; sub(/^[ \t]+/, "", bare) }
    skipping { if (key == "end") { print; skipping = 0 } ; next }
    intri { if (key == "end") { intri = 0; print; next }
            if (++n > 120) { skipping = 1; next } ; print; next }
    key == "triangles" { intri = 1; n = 0; print; next }
    bare ~ /^time / { if (++times > 4) { skipping = 1; next } }
    { print }'
}

i=0
add_smd() {  # file
  i=$((i + 1))
  base="$work/smd/$i-$(basename "$1" .smd)"
  shorten < "$1" > "$base.smd"
  if ! grep -q "$(printf '\r')" "$base.smd"; then
    sed 's/$/\r/' "$base.smd" > "$base-crlf.smd"
  fi
}
add_smd "$repo/examples/lantern.smd"
for f in "$here"/seeds/SmdReference/* "$here"/seeds/SmdAnimation/*; do add_smd "$f"; done
if [ -d "$shared" ]; then
  find "$shared" -name '*.smd' | sort | while read -r f; do add_smd "$f"; done
  i=$(ls "$work/smd" | wc -l)
fi

# Both readers see every SMD file: each is the other's malformed input.
cp "$work"/smd/*.smd "$here/corpus-SmdReference/"
cp "$work"/smd/*.smd "$here/corpus-SmdAnimation/"
# The fixer sees them too, and the files as stored (LF ones included) matter most there.
cp "$work"/smd/*.smd "$here/corpus-KitFix/"
cp "$here"/seeds/KitFix/* "$here/corpus-KitFix/"
# info's and preview's reading sees the same, and its own seeds.
cp "$work"/smd/*.smd "$here/corpus-KitPreview/"
cp "$here"/seeds/KitPreview/* "$here/corpus-KitPreview/"
# The export reads what fix would make of them: the same files, and its own seeds.
cp "$work"/smd/*.smd "$here/corpus-KitExport/"
cp "$here"/seeds/KitExport/* "$here/corpus-KitExport/"
# The import reads glTF: its seeds and the tools' files of its tests.
cp "$here"/seeds/KitImport/* "$here/corpus-KitImport/"
cp "$repo"/tests/kit/import/data/*.glb "$here/corpus-KitImport/"
cp "$repo/examples/scale.txt" "$here/corpus-TextRules/"
for t in ModelContainer AnimationContainer ModelExport AnimationExport TextRules; do
  cp "$here/seeds/$t"/* "$here/corpus-$t/"
done
for f in "$work"/smd/*.smd; do head -c 4096 "$f" > "$here/corpus-TextRules/$(basename "$f")"; done

# One byte length and scale.txt, two bytes length and cache.dat, the container.
join_export() {  # scale cache container out
  n=$(wc -c < "$1"); c=$(wc -c < "$2")
  [ "$n" -le 255 ] && [ "$c" -le 65535 ] || return 0
  lo=$((c % 256)); hi=$((c / 256))
  {
    printf "\\$(printf %03o "$n")"; cat "$1"
    printf "\\$(printf %03o "$lo")\\$(printf %03o "$hi")"; cat "$2"
    cat "$3"
  } > "$4"
}

run_dir="$work/run"
printf '2\r\n1\r\n' > "$work/scale-fix.txt"
printf '0.5\r\n' > "$work/scale-half.txt"
: > "$work/empty"
for f in "$work"/smd/*.smd; do
  name=$(basename "$f" .smd)
  rm -rf "$run_dir"; mkdir -p "$run_dir"; cp "$f" "$run_dir/in.smd"
  # Without scale.txt each run stops in the export, leaving its container behind.
  if (cd "$run_dir" && "$rigport" r in.smd model.bin >/dev/null 2>&1); [ -s "$run_dir/model.bin" ]; then
    cp "$run_dir/model.bin" "$here/corpus-ModelContainer/$name.r"
    (cd "$run_dir" && "$rigport" o in.smd model-o.bin >/dev/null 2>&1) || true
    [ -s "$run_dir/model-o.bin" ] && cp "$run_dir/model-o.bin" "$here/corpus-ModelContainer/$name.o"
    join_export "$repo/examples/scale.txt" "$work/empty" "$run_dir/model.bin" \
      "$here/corpus-ModelExport/$name"
    join_export "$work/scale-fix.txt" "$work/empty" "$run_dir/model.bin" \
      "$here/corpus-ModelExport/$name-fix"
    # And a skeleton text for the animation seeds.
    cp "$repo/examples/scale.txt" "$run_dir/scale.txt"
    (cd "$run_dir" && "$rigport" r in.smd mesh.txt >/dev/null 2>&1) || true
    [ -f "$run_dir/cache.dat" ] && [ "$(wc -c < "$run_dir/cache.dat")" -le 4096 ] &&
      cp "$run_dir/cache.dat" "$work/cache-$name.dat"
  fi
  rm -rf "$run_dir"; mkdir -p "$run_dir"; cp "$f" "$run_dir/in.smd"
  if (cd "$run_dir" && "$rigport" s in.smd anim.bin >/dev/null 2>&1); [ -s "$run_dir/anim.bin" ]; then
    cp "$run_dir/anim.bin" "$here/corpus-AnimationContainer/$name"
    cp "$run_dir/anim.bin" "$work/anim-$name.bin"
  fi
done

# Animation exports: each container with a few skeleton texts and scale files.
caches=$(ls "$work"/cache-*.dat 2>/dev/null | head -n 4)
for a in "$work"/anim-*.bin; do
  [ -f "$a" ] || continue
  name=$(basename "$a" .bin)
  join_export "$repo/examples/scale.txt" "$work/empty" "$a" "$here/corpus-AnimationExport/$name"
  k=0
  for cache in $caches; do
    k=$((k + 1))
    join_export "$work/scale-fix.txt" "$cache" "$a" "$here/corpus-AnimationExport/$name-fix-$k"
    join_export "$work/scale-half.txt" "$cache" "$a" "$here/corpus-AnimationExport/$name-half-$k"
  done
done
rm -rf "$work"
for t in SmdReference SmdAnimation ModelContainer AnimationContainer ModelExport AnimationExport TextRules KitFix KitPreview KitExport KitImport; do
  echo "seeds for $t: $(ls "$here/corpus-$t" | wc -l)"
done
