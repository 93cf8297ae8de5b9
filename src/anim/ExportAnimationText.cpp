#include "anim/ExportAnimationText.hpp"

#include "base/Console.hpp"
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

// "cache.dat", which only a mode-r run makes: a first-time user needs to be
// told so.
TextFile OpenSkeletonText() {
  try {
    return OpenTextFile(kSkeletonFileName, site::kAnimationCache);
  } catch (const RunError& error) {
    if (error.Number() != kErrorMissingFile) throw;
    Fail(error.Number(), error.Site(),
         error.Detail() +
             "; a mode-r run of the animation's model in this directory writes it (rigport r "
             "MODEL.smd OUTPUT), then convert the animation again");
  }
}

}  // namespace

void ExportAnimationText(PoseTable& animation, OutputFile& file, bool compareNodeCount) {
  const ScaleSettings scale = ReadScaleFile(site::kScaleFile, file.Path());
  const float positionScale = scale.positionScale;

  file.Create(site::kAnimationText);
  TextFile cache = OpenSkeletonText();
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
      PrintLine("fixed");
    }
    for (std::uint32_t n = 0; n < nodes; ++n) {
      const std::uint32_t e = frame * nodes + n;
      PutPoseLine(file, cut, n, animation.positions[e], animation.rotations[e], positionScale);
    }
  }
  file.Close();

  if (compareNodeCount && skeletonNodes != nodes) {
    Warn(std::string(kSkeletonFileName) + " lists " + std::to_string(skeletonNodes) +
         " nodes but the animation has " + std::to_string(nodes) +
         ": it may hold the skeleton of another model");
  }
  WarnCutLines(out.CutLines() + cut);
}

void ExportAnimationText(PoseTable& animation, const std::string& path, bool compareNodeCount) {
  OutputFile file(path);
  ExportAnimationText(animation, file, compareNodeCount);
}

}  // namespace rigport
