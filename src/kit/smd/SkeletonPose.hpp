// Poses of an SMD skeleton in space, for the commands that draw or export
// it: a node's pose line gives its position and its rotation as x, y, z
// Euler angles in radians, both relative to its parent.
//
// Rotation order. The angles turn about the parent's fixed axes, x first,
// then y, then z:  R = Rz(z) · Ry(y) · Rx(x),  acting on column vectors.
// As a quaternion q = qz · qy · qx. A point p of a node maps to its parent
// as R p + t, t the node's position; world transforms compose from the root
// down: W(node) = W(parent) · T(node).
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace rigport {

struct Point3 {
  double x = 0, y = 0, z = 0;
};

struct Quaternion {
  double x = 0, y = 0, z = 0, w = 1;
};

// A rotation and a translation: p -> rotation p + translation.
struct RigidTransform {
  double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Point3 translation;

  // Inline, as the rest of this group: a preview composes every node of
  // every frame.
  Point3 Apply(Point3 p) const {
    const Point3 turned = Turn(p);
    return {turned.x + translation.x, turned.y + translation.y, turned.z + translation.z};
  }
  // The rotation alone, for directions such as normals.
  Point3 Turn(Point3 v) const {
    const auto& r = rotation;
    return {r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z,
            r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z,
            r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z};
  }
};

// R = Rz(z) · Ry(y) · Rx(x).
inline RigidTransform TransformFromSmdPose(Point3 position, Point3 angles) {
  const double cx = std::cos(angles.x), sx = std::sin(angles.x);
  const double cy = std::cos(angles.y), sy = std::sin(angles.y);
  const double cz = std::cos(angles.z), sz = std::sin(angles.z);
  RigidTransform t;
  // Rz · Ry · Rx written out.
  t.rotation[0][0] = cz * cy;
  t.rotation[0][1] = cz * sy * sx - sz * cx;
  t.rotation[0][2] = cz * sy * cx + sz * sx;
  t.rotation[1][0] = sz * cy;
  t.rotation[1][1] = sz * sy * sx + cz * cx;
  t.rotation[1][2] = sz * sy * cx - cz * sx;
  t.rotation[2][0] = -sy;
  t.rotation[2][1] = cy * sx;
  t.rotation[2][2] = cy * cx;
  t.translation = position;
  return t;
}
Quaternion QuaternionFromSmdAngles(Point3 angles);

// parent · child: child's frame first, then the parent's.
inline RigidTransform Compose(const RigidTransform& parent, const RigidTransform& child) {
  RigidTransform out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out.rotation[i][j] = parent.rotation[i][0] * child.rotation[0][j] +
                           parent.rotation[i][1] * child.rotation[1][j] +
                           parent.rotation[i][2] * child.rotation[2][j];
    }
  }
  out.translation = parent.Apply(child.translation);
  return out;
}
RigidTransform Inverse(const RigidTransform& transform);

// The parents as a tree: a parent that is negative, names no node (count
// nodes), or closes a loop becomes -1, the node a root. A loop is broken where
// the walk up from the lowest node of it meets its own chain.
std::vector<std::int32_t> TreeParents(std::span<const std::int32_t> parents, std::size_t count);

// A node and its parent in TreeParents (-1 for a root).
struct TreeStep {
  std::uint32_t node;
  std::int32_t parent;
};
// Every node once, each after the chain above it: the order in which world
// transforms are filled.
std::vector<TreeStep> ParentsFirst(std::span<const std::int32_t> parents, std::size_t count);

// The world transform of every node from its local one, over TreeParents, so
// any node list gives a transform for every node.
std::vector<RigidTransform> WorldTransforms(std::span<const std::int32_t> parents,
                                            std::span<const RigidTransform> locals);

}  // namespace rigport
