/*
 * Turns the frames of an SMD document into glTF-style keys: a time per frame, and a translation
 * and rotation per node and frame. The times are checked first; then each frame's pose lines are
 * stored and its gaps filled before the next frame starts. That order matters, because a frame
 * reads the keys of the one before it. Input that cannot be exported goes to RefuseExport with the
 * line at fault.
 */
#include "kit/gltf/GltfAnimations.hpp"

#include <algorithm>
#include <cmath>

#include "kit/gltf/GltfSmdReading.hpp"

namespace rigport {

// pose.node indexes both doc.nodes and the scene's arrays, so the two must list the same nodes in
// the same order. The scene's base pose must already be set.
void ReadSceneAnimation(const SmdSource& source, const GltfScene& scene,
                        const GltfExportSettings& settings, GltfAnimation& animation,
                        GltfMend& carried) {
  const SmdDocument& doc = *source.document;
  if (doc.frames.empty()) RefuseExport(kNoLine, "the animation has no frames (no time line)");
  const NodeIndex index(doc.nodes);
  const std::size_t nodeCount = scene.nodes.size();
  const auto frames = static_cast<std::uint32_t>(doc.frames.size());
  animation.name = source.name;
  animation.frames = frames;
  animation.times.resize(frames);
  // Keys run node by node, not frame by frame: with 10 frames, node 1 at frame 3 is key 13, its
  // translation at 39 and its rotation at 52.
  animation.translations.resize(3 * nodeCount * frames);
  animation.rotations.resize(4 * nodeCount * frames);
  for (std::uint32_t f = 0; f < frames; ++f) {
    animation.times[f] = static_cast<float>(static_cast<double>(f) / settings.fps);
    // Times must be finite and strictly rising. At 1 fps, frame 16777217 rounds to the float of
    // frame 16777216 and is refused.
    if (!std::isfinite(animation.times[f]) ||
        (f > 0 && !(animation.times[f] > animation.times[f - 1]))) {
      RefuseExport(doc.frames[f].timeLine,
                   "too many frames for a float time at --fps " + std::to_string(settings.fps));
    }
  }
  std::vector<std::uint32_t> posedAt(nodeCount);
  LineWords words;
  PoseValues pose;
  for (std::uint32_t f = 0; f < frames; ++f) {
    const SmdFrame& frame = doc.frames[f];
    // Forgets the last frame's lines, or its poses would count as duplicates here.
    std::fill(posedAt.begin(), posedAt.end(), kNoLine);
    for (std::uint32_t line = frame.firstPose; line < frame.firstPose + frame.poseCount; ++line) {
      if (!ReadPoseLine(doc, source.asWritten, line, index, settings.scale, words, pose)) continue;
      if (posedAt[pose.node] != kNoLine) {
        RefuseExport(line, "a second pose for node " + std::to_string(doc.nodes[pose.node].number) +
                               " in this frame (the first is on line " +
                               std::to_string(posedAt[pose.node] + 1) + ")");
      }
      posedAt[pose.node] = line;
      const std::size_t key = static_cast<std::size_t>(pose.node) * frames + f;
      std::copy(pose.translation, pose.translation + 3, &animation.translations[3 * key]);
      float* r = &animation.rotations[4 * key];
      std::copy(pose.rotation, pose.rotation + 4, r);
      // q and -q are one rotation; the one nearer the last key keeps the
      // interpolation on the short way round.
      if (f > 0) {
        // The same node's key one frame back, already filled and sign-adjusted. At frame 0 this
        // would reach into another node's keys, or before the array.
        const float* last = r - 4;
        const double dot =
            static_cast<double>(r[0]) * last[0] + static_cast<double>(r[1]) * last[1] +
            static_cast<double>(r[2]) * last[2] + static_cast<double>(r[3]) * last[3];
        if (dot < 0) {
          for (int k = 0; k < 4; ++k) r[k] = -r[k];
        }
      }
    }
    // A node the frame leaves out keeps its last key (in the first frame,
    // the model's base pose).
    for (std::size_t n = 0; n < nodeCount; ++n) {
      if (posedAt[n] != kNoLine) continue;
      // A frame without a time line is reported at its first pose line.
      carried.Add(frame.timeLine != kNoLine ? frame.timeLine : frame.firstPose);
      const std::size_t key = n * frames + f;
      const float* t = f == 0 ? scene.nodes[n].translation : &animation.translations[3 * (key - 1)];
      const float* r = f == 0 ? scene.nodes[n].rotation : &animation.rotations[4 * (key - 1)];
      std::copy(t, t + 3, &animation.translations[3 * key]);
      std::copy(r, r + 4, &animation.rotations[4 * key]);
    }
  }
}

}  // namespace rigport
