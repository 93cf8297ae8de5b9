# Makes blender-arm.glb: a three-bone arm with rolled bones, a tube skinned
# with up to three influences a vertex, and two actions. Our own geometry.
#   blender -b --factory-startup --python make-blender.py -- OUT.glb
# (Debian's blender 3.4; tests/kit/import/data/README.md)
import math
import sys

import bpy

out = sys.argv[sys.argv.index("--") + 1]
bpy.ops.wm.read_factory_settings(use_empty=True)

arm_data = bpy.data.armatures.new("ArmRig")
rig = bpy.data.objects.new("Rig", arm_data)
bpy.context.scene.collection.objects.link(rig)
bpy.context.view_layer.objects.active = rig
bpy.ops.object.mode_set(mode="EDIT")
bones = []
for i, (name, roll) in enumerate([("upper", 0.0), ("lower", 0.6), ("hand", -1.1)]):
    b = arm_data.edit_bones.new(name)
    b.head = (0, 0, 2.0 * i)
    b.tail = (0.3 * i, 0, 2.0 * (i + 1))
    b.roll = roll
    if bones:
        b.parent = bones[-1]
        b.use_connect = False
    bones.append(b)
bpy.ops.object.mode_set(mode="OBJECT")

# A square tube along z in 13 rings, weights blended between neighbouring bones.
verts, faces = [], []
rings = 13
for r in range(rings):
    z = 6.0 * r / (rings - 1)
    for (x, y) in [(-0.4, -0.4), (0.4, -0.4), (0.4, 0.4), (-0.4, 0.4)]:
        verts.append((x + 0.05 * z, y, z))
for r in range(rings - 1):
    for k in range(4):
        a, b = 4 * r + k, 4 * r + (k + 1) % 4
        faces.append((a, b, b + 4, a + 4))
mesh = bpy.data.meshes.new("Tube")
mesh.from_pydata(verts, [], faces)
body = bpy.data.objects.new("Tube", mesh)
bpy.context.scene.collection.objects.link(body)
body.parent = rig
groups = {name: body.vertex_groups.new(name=name) for name in ("upper", "lower", "hand")}
for i, v in enumerate(verts):
    z = v[2]
    w = [max(0.0, 1 - abs(z - c) / 2.5) for c in (1.0, 3.0, 5.0)]
    total = sum(w) or 1
    for name, weight in zip(("upper", "lower", "hand"), w):
        if weight > 0:
            groups[name].add([i], weight / total, "REPLACE")
mod = body.modifiers.new("Armature", "ARMATURE")
mod.object = rig

rig.animation_data_create()
for action_name, angle in [("Wave", 0.7), ("Curl", -1.2)]:
    action = bpy.data.actions.new(action_name)
    rig.animation_data.action = action
    for frame, f in [(1, 0.0), (13, 1.0), (25, 0.0)]:
        for bone_name in ("lower", "hand"):
            pb = rig.pose.bones[bone_name]
            pb.rotation_mode = "QUATERNION"
            axis = (1, 0, 0) if action_name == "Wave" else (0, 1, 0)
            pb.rotation_quaternion = (math.cos(angle * f / 2), *[math.sin(angle * f / 2) * a for a in axis])
            pb.keyframe_insert("rotation_quaternion", frame=frame)
    track = rig.animation_data.nla_tracks.new()
    track.strips.new(action_name, 1, action)
rig.animation_data.action = None

bpy.ops.export_scene.gltf(filepath=out, export_format="GLB", export_animations=True,
                          export_nla_strips=True, export_apply=False)
