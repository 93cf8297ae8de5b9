/*
 * Turns pose angles into quaternions, inverts rigid transforms, and places a skeleton's nodes in
 * world space. Parent lists may be short, out of range or looped, so they are first made into a
 * tree, then ordered with parents ahead of children, and only then composed from the roots down.
 */
#include "kit/smd/SkeletonPose.hpp"

#include <cmath>

namespace rigport {

// Half angles, in the same turning order as TransformFromSmdPose; the two must change together. A
// quarter turn about z alone gives w = z = 0.707 and x = y = 0.
Quaternion QuaternionFromSmdAngles(Point3 angles) {
  const double cx = std::cos(angles.x / 2), sx = std::sin(angles.x / 2);
  const double cy = std::cos(angles.y / 2), sy = std::sin(angles.y / 2);
  const double cz = std::cos(angles.z / 2), sz = std::sin(angles.z / 2);
  // qz · qy · qx, with qx = (sx, 0, 0, cx) and so on.
  Quaternion q;
  q.w = cz * cy * cx + sz * sy * sx;
  q.x = cz * cy * sx - sz * sy * cx;
  q.y = cz * sy * cx + sz * cy * sx;
  q.z = sz * cy * cx - cz * sy * sx;
  return q;
}

// The transpose undoes the rotation only while its rows are orthonormal, so a scaled matrix would
// come out wrong. Since p = R q + t gives q = Rᵀp - Rᵀt, the rotation must be filled before Turn
// is used on the translation.
RigidTransform Inverse(const RigidTransform& transform) {
  RigidTransform out;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out.rotation[i][j] = transform.rotation[j][i];
  }
  const Point3 back = out.Turn(transform.translation);
  out.translation = {-back.x, -back.y, -back.z};
  return out;
}

std::vector<std::int32_t> TreeParents(std::span<const std::int32_t> parents, std::size_t count) {
  std::vector<std::int32_t> tree(count, -1);
  // Nodes past the end of a shorter parent list stay roots.
  for (std::size_t i = 0; i < count && i < parents.size(); ++i) {
    if (parents[i] >= 0 && static_cast<std::size_t>(parents[i]) < count) tree[i] = parents[i];
  }
  // 0: not yet, 1: on the current walk, 2: done.
  std::vector<std::uint8_t> state(count, 0);
  std::vector<std::size_t> chain;
  for (std::size_t start = 0; start < count; ++start) {
    for (std::size_t node = start; state[node] == 0;) {
      state[node] = 1;
      chain.push_back(node);
      if (tree[node] < 0) break;
      const std::size_t parent = static_cast<std::size_t>(tree[node]);
      // Parents {1, 2, 0} walk 0, 1, 2 and meet 0 again, so node 2 becomes the root. A node that
      // is its own parent is cut here too, being marked before this test.
      if (state[parent] == 1) {
        tree[node] = -1;  // a loop closed here: this node starts from the origin
        break;
      }
      node = parent;
    }
    // Marked done, so a later walk that joins this chain stops there without taking it for a loop.
    for (std::size_t n : chain) state[n] = 2;
    chain.clear();
  }
  return tree;
}

std::vector<TreeStep> ParentsFirst(std::span<const std::int32_t> parents, std::size_t count) {
  const std::vector<std::int32_t> tree = TreeParents(parents, count);
  std::vector<TreeStep> steps;
  steps.reserve(count);
  std::vector<bool> done(count, false);
  std::vector<std::size_t> chain;
  for (std::size_t start = 0; start < count; ++start) {
    // Up to a done node or a root, then the chain from the top.
    for (std::size_t node = start; !done[node];) {
      chain.push_back(node);
      done[node] = true;
      if (tree[node] < 0) break;
      node = static_cast<std::size_t>(tree[node]);
    }
    // The chain was gathered from child to ancestor, so it is emitted backwards: parents {1, 2,
    // -1} give the steps 2, 1, 0.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      steps.push_back({static_cast<std::uint32_t>(*it), tree[*it]});
    }
    chain.clear();
  }
  return steps;
}

std::vector<RigidTransform> WorldTransforms(std::span<const std::int32_t> parents,
                                            std::span<const RigidTransform> locals) {
  std::vector<RigidTransform> world(locals.size());
  for (const TreeStep& step : ParentsFirst(parents, locals.size())) {
    const RigidTransform& local = locals[step.node];
    // Reads the parent's finished entry, which holds only because ParentsFirst has put that node
    // earlier.
    world[step.node] =
        step.parent < 0 ? local : Compose(world[static_cast<std::size_t>(step.parent)], local);
  }
  return world;
}

}  // namespace rigport
