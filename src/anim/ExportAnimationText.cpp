#include "anim/ExportAnimationText.hpp"

#include "base/Console.hpp"
#include "base/Context.hpp"
#include "base/Files.hpp"
#include "base/RunError.hpp"
#include "modelexport/PoseText.hpp"
#include "modelexport/ScaleFile.hpp"
#include "text/LineOutput.hpp"

namespace rigport {
namespace {

// Copies "cache.dat" line by line (at least one line); returns the number of
// node lines in its "nodes" section.
std::uint32_t CopySkeletonText(TextFile& cache, LineWriter& out) {
  std::uint32_t nodeLines = 0;
  enum { kBefore, kInNodes, kAfter } state = kBefore;
  std::string_view line;
  do {
    ReadLine(cache, line);
    out.WriteLine(line);
    if (state == kInNodes) {
      if (line.empty() || LineIs(line, "end")) {
        state = kAfter;
      } else {
        ++nodeLines;
      }
    } else if (state == kBefore && LineIs(line, "nodes")) {
      state = kInNodes;
    }
  } while (!AtEnd(cache));
  return nodeLines;
}

}  // namespace

void ExportAnimationText(const Context& context, PoseTable& animation, const ScaleSettings& scale,
                         TextFile& cache, OutputFile& file, bool compareNodeCount) {
  const float positionScale = scale.positionScale;
  LineWriter out(file);
  out.WriteLine("action");
  out.WriteLine("name");
  out.Begin();
  out.AddReal(0.0);
  out.End();
  out.Begin();
  out.AddInteger(animation.frameCount + 1);
  out.End();
  out.Begin();
  out.AddInteger(animation.nodeCount);
  out.End();
  out.WriteLine("");
  const std::uint32_t skeletonNodes = CopySkeletonText(cache, out);

  const std::uint32_t nodes = animation.nodeCount;
  const bool fix = scale.fixSwitch > 0 && nodes > 0;
  std::size_t cut = 0;
  for (std::uint32_t frame = 0; frame < animation.frameCount; ++frame) {
    out.WriteLine("");
    out.WriteLine("frame");
    if (fix) {
      // The frame's text so far is in the file before "fixed" is told, so a
      // write that fails stops the run ahead of the next "fixed".
      file.Flush();
      animation.positions[frame * nodes].y = 0.0f;
      context.console.PrintLine("fixed");
    }
    for (std::uint32_t n = 0; n < nodes; ++n) {
      const std::uint32_t e = frame * nodes + n;
      PutPoseLine(file, cut, n, animation.positions[e], animation.rotations[e], positionScale);
    }
  }
  file.Close();

  if (compareNodeCount && skeletonNodes != nodes) {
    context.console.Warn(std::string(kSkeletonFileName) + " lists " +
                         std::to_string(skeletonNodes) + " nodes but the animation has " +
                         std::to_string(nodes) + ": it may hold the skeleton of another model");
  }
  WarnCutLines(context.console, out.CutLines() + cut);
}

}  // namespace rigport
