// The skeleton as rigkit preview draws it in a panel: the world transforms of
// a frame (kit/smd/SkeletonPose.hpp), bones from parent to child, joints as
// circles (roots larger), and each joint's axes when asked.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kit/preview/PreviewProjection.hpp"
#include "kit/rigport/RigportReading.hpp"

namespace rigport {

// The world transforms of one frame's nodes: the joints and their axes.
std::vector<RigidTransform> FramePose(const RigportReading& reading, std::uint32_t frame);

// The joints of every frame, frame by frame, nodeCount each: the world
// translations FramePose gives, bit for bit (the same products in the same
// order). A node's translation needs its parent's world rotation but never
// its own, so a node without children turns no angles here, but in the
// frames in `whole`, whose poses are also kept, whole, in poses[frame]
// (poses has frameCount entries; the others are left as they are).
std::vector<Point3> FrameJoints(const RigportReading& reading, std::span<const std::uint32_t> whole,
                                std::vector<std::vector<RigidTransform>>& poses);

struct PreviewSkeletonStyle {
  double jointRadius;
  double boneWidth;
  double axisPixels;  // the length of each joint's axis ticks; 0: none
};

// Bones and joints of a skeleton in one panel, and the joints' axes when
// asked (x, y and z of each node's frame as short red, green and blue ticks).
// fills[i] is node i's joint colour.
void AddSkeleton(std::string& out, const RigportReading& reading,
                 const std::vector<RigidTransform>& pose, const std::vector<std::string>& fills,
                 const PreviewFit& fit, PreviewView view, double left, double top,
                 const PreviewSkeletonStyle& style);

}  // namespace rigport
