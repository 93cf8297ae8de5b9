// The joints of every frame, worked out without the angles of nodes that
// have no child, are FramePose's to the bit, and so are the poses kept
// whole; on a skeleton with leaves, broken parents and a table shorter than
// its frames.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "kit/preview/PreviewSkeleton.hpp"

namespace rigport::test {
namespace {

bool SameBits(Point3 a, Point3 b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(PreviewSkeleton, FrameJointsAreFramePosesTranslationsToTheBit) {
  // 0 root; 1, 2 under 0; 3 under 1 (a chain given child first: 4 under 5,
  // 5 under 3); 6 a leaf of 0; 7 its own parent; 8 and 9 a loop; 10 names
  // no node.
  RigportReading reading;
  reading.kind = SmdKind::Animation;
  reading.parents = {-1, 0, 0, 1, 5, 3, 0, 7, 9, 8, 40};
  reading.nodeCount = static_cast<std::uint32_t>(reading.parents.size());
  reading.frameCount = 12;
  std::mt19937_64 random(5);
  std::uniform_real_distribution<float> spread(-40, 40), turn(-3.2f, 3.2f);
  const std::size_t entries = std::size_t{reading.frameCount} * reading.nodeCount;
  for (std::size_t k = 0; k + 7 < entries; ++k) {  // the last frame short of 7 nodes
    reading.positions.push_back({spread(random), spread(random), spread(random)});
    Vector3 angles{turn(random), turn(random), turn(random)};
    if (k % 9 == 0) angles = {0.0f, -0.0f, 0.0f};
    reading.rotations.push_back(angles);
  }
  reading.positions[3] = {-0.0f, 0.0f, -0.0f};

  const std::vector<std::uint32_t> whole = {0, 5,
                                            11};  // in and out of the middle, and the short one
  std::vector<std::vector<RigidTransform>> poses(reading.frameCount);
  const std::vector<Point3> joints = FrameJoints(reading, whole, poses);
  ASSERT_EQ(joints.size(), entries);
  for (std::uint32_t f = 0; f < reading.frameCount; ++f) {
    const std::vector<RigidTransform> expected = FramePose(reading, f);
    ASSERT_EQ(expected.size(), reading.nodeCount);
    for (std::uint32_t i = 0; i < reading.nodeCount; ++i) {
      EXPECT_TRUE(SameBits(joints[std::size_t{f} * reading.nodeCount + i], expected[i].translation))
          << "frame " << f << " node " << i;
    }
    const bool kept = f == 0 || f == 5 || f == 11;
    if (!kept) {
      EXPECT_TRUE(poses[f].empty()) << f;
      continue;
    }
    ASSERT_EQ(poses[f].size(), expected.size()) << f;
    for (std::uint32_t i = 0; i < reading.nodeCount; ++i) {
      EXPECT_EQ(std::memcmp(&poses[f][i], &expected[i], sizeof expected[i]), 0)
          << "frame " << f << " node " << i;
    }
  }
}

}  // namespace
}  // namespace rigport::test
