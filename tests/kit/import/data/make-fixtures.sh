#!/usr/bin/env bash
# Remakes the glTF files of other tools that rigkit import's tests read
# (KitImportToolsTest.cpp), all from our own geometry:
#   blender-arm.glb         Debian's blender 3.4: make-blender.py (an armature of three rolled
#                           bones, a tube of up to three influences a vertex, two actions)
#   blender-arm-packed.glb  gltfpack, default settings (quantised: KHR_mesh_quantization)
#   blender-arm-noq.glb     gltfpack -noq (not quantised)
#   lantern-assimp.glb      assimp export of examples/lantern.smd to glb2
# Needs blender, gltfpack (Debian's or npm's) and assimp on the PATH.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
blender -b --factory-startup --python make-blender.py -- "$here/blender-arm.glb" >/dev/null
gltfpack -i blender-arm.glb -o blender-arm-packed.glb >/dev/null
gltfpack -noq -i blender-arm.glb -o blender-arm-noq.glb >/dev/null
assimp export ../../../../examples/lantern.smd lantern-assimp.glb -fglb2 >/dev/null
ls -l ./*.glb
