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

  Point3 Apply(Point3 p) const;
  // The rotation alone, for directions such as normals.
  Point3 Turn(Point3 v) const;
};

// R = Rz(z) · Ry(y) · Rx(x).
RigidTransform TransformFromSmdPose(Point3 position, Point3 angles);
Quaternion QuaternionFromSmdAngles(Point3 angles);

// parent · child: child's frame first, then the parent's.
RigidTransform Compose(const RigidTransform& parent, const RigidTransform& child);
RigidTransform Inverse(const RigidTransform& transform);

// The parents as a tree: a parent that is negative, names no node (count
// nodes), or closes a loop becomes -1, the node a root. A loop is broken where
// the walk up from the lowest node of it meets its own chain.
std::vector<std::int32_t> TreeParents(std::span<const std::int32_t> parents, std::size_t count);

// The world transform of every node from its local one, over TreeParents, so
// any node list gives a transform for every node.
std::vector<RigidTransform> WorldTransforms(std::span<const std::int32_t> parents,
                                            std::span<const RigidTransform> locals);

}  // namespace rigport
