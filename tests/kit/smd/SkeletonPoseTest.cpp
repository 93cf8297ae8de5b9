#include "kit/smd/SkeletonPose.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace rigport {
namespace {

constexpr double kQuarter = std::numbers::pi / 2;

void ExpectNear(Point3 a, Point3 b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-12) << what;
  EXPECT_NEAR(a.y, b.y, 1e-12) << what;
  EXPECT_NEAR(a.z, b.z, 1e-12) << what;
}

// v turned by q: q v q*.
Point3 TurnByQuaternion(Quaternion q, Point3 v) {
  const double tx = 2 * (q.y * v.z - q.z * v.y);
  const double ty = 2 * (q.z * v.x - q.x * v.z);
  const double tz = 2 * (q.x * v.y - q.y * v.x);
  return {v.x + q.w * tx + (q.y * tz - q.z * ty), v.y + q.w * ty + (q.z * tx - q.x * tz),
          v.z + q.w * tz + (q.x * ty - q.y * tx)};
}

TEST(SkeletonPose, AnglesTurnAboutXThenYThenZ) {
  // (0, 1, 0) turned a quarter about x is (0, 0, 1), which a quarter about z
  // leaves alone; z first would give (-1, 0, 0).
  const RigidTransform t = TransformFromSmdPose({}, {kQuarter, 0, kQuarter});
  ExpectNear(t.Turn({0, 1, 0}), {0, 0, 1}, "x then z");
  // A quarter about y then about z: (0, 0, 1) -> (1, 0, 0) -> (0, 1, 0).
  ExpectNear(TransformFromSmdPose({}, {0, kQuarter, kQuarter}).Turn({0, 0, 1}), {0, 1, 0},
             "y then z");
  // About x then y: (0, 1, 0) -> (0, 0, 1) -> (1, 0, 0).
  ExpectNear(TransformFromSmdPose({}, {kQuarter, kQuarter, 0}).Turn({0, 1, 0}), {1, 0, 0},
             "x then y");
}

TEST(SkeletonPose, QuaternionTurnsAsTheMatrix) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> angle(-4, 4);
  for (int i = 0; i < 200; ++i) {
    const Point3 angles{angle(random), angle(random), angle(random)};
    const Quaternion q = QuaternionFromSmdAngles(angles);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1, 1e-12);
    const RigidTransform t = TransformFromSmdPose({}, angles);
    const Point3 v{angle(random), angle(random), angle(random)};
    const Point3 a = t.Turn(v), b = TurnByQuaternion(q, v);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
  }
}

TEST(SkeletonPose, TwoBonesByHand) {
  // The root at (1, 2, 3) turned a quarter about z; the child 2 along the
  // root's x: in the world 2 along y from the root, at (1, 4, 3). A point 1
  // along the child's own x, the child turned a quarter about x too (which
  // keeps x), lands at (1, 5, 3).
  const std::vector<std::int32_t> parents = {-1, 0};
  const std::vector<RigidTransform> locals = {TransformFromSmdPose({1, 2, 3}, {0, 0, kQuarter}),
                                              TransformFromSmdPose({2, 0, 0}, {kQuarter, 0, 0})};
  const std::vector<RigidTransform> world = WorldTransforms(parents, locals);
  ExpectNear(world[1].translation, {1, 4, 3}, "child joint");
  ExpectNear(world[1].Apply({1, 0, 0}), {1, 5, 3}, "point on the child");
  // The inverse takes the world point back into the child's frame.
  ExpectNear(Inverse(world[1]).Apply({1, 5, 3}), {1, 0, 0}, "inverse");
}

TEST(SkeletonPose, BrokenParentsMakeRootsAndEveryNodeAPose) {
  const RigidTransform shift = TransformFromSmdPose({1, 0, 0}, {});
  const struct {
    const char* what;
    std::vector<std::int32_t> parents;
    std::vector<double> xs;  // expected world x of each node
  } cases[] = {
      {"a chain given child first", {1, 2, -1}, {3, 2, 1}},
      {"a parent naming no node", {-1, 7, 0}, {1, 1, 2}},
      {"a loop", {1, 0, 1}, {2, 1, 2}},
      {"a node its own parent", {0}, {1}},
  };
  for (const auto& c : cases) {
    const std::vector<RigidTransform> locals(c.parents.size(), shift);
    const std::vector<RigidTransform> world = WorldTransforms(c.parents, locals);
    ASSERT_EQ(world.size(), c.xs.size()) << c.what;
    for (std::size_t i = 0; i < c.xs.size(); ++i) {
      EXPECT_DOUBLE_EQ(world[i].translation.x, c.xs[i]) << c.what << " node " << i;
    }
  }
}

}  // namespace
}  // namespace rigport
